#include "cli/cli.h"

#ifdef _WIN32
#include "sys/utf16.h"

// The arguments arrive as UTF-16 and go on as UTF-8.
int wmain(int argc, wchar_t** argv) { return cli_main(argc, utf8_arguments(argc, argv)); }
#else
int main(int argc, char** argv) { return cli_main(argc, argv); }
#endif
