#include "cli/cli.h"

#ifdef _WIN32
#include <windows.h>

#include "sys/utf16.h"

// The arguments arrive as UTF-16 and go on as UTF-8. Messages are UTF-8 bytes: a console
// shows them as such while the command runs (its own code page is put back afterwards);
// a pipe or file gets the bytes unchanged.
int wmain(int argc, wchar_t** argv) {
    const UINT console_page = GetConsoleOutputCP();
    if (console_page != 0) SetConsoleOutputCP(CP_UTF8);
    int status = cli_main(argc, utf8_arguments(argc, argv));
    if (console_page != 0) SetConsoleOutputCP(console_page);
    return status;
}
#else
int main(int argc, char** argv) { return cli_main(argc, argv); }
#endif
