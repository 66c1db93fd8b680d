// The Windows entry of grainpeek: the arguments arrive as UTF-16 and go on as UTF-8.
#include "app/app.h"
#include "sys/utf16.h"

int wmain(int argc, wchar_t** argv) { return app_main(argc, utf8_arguments(argc, argv)); }
