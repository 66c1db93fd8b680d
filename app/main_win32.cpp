// The Windows entry of grainpeek: the arguments arrive as UTF-16 and go on as UTF-8.
#include <windows.h>

#include <cstdio>

#include "app/app.h"
#include "sys/utf16.h"

int wmain(int argc, wchar_t** argv) {
    // A GUI program started from a console gets no standard output of its own: what an
    // option prints (--help, --version) goes to that console. Only then, since a program
    // attached to a console ends when the console is closed.
    if (argc > 1 && argv[1][0] == L'-' && !GetStdHandle(STD_OUTPUT_HANDLE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
    return app_main(argc, utf8_arguments(argc, argv));
}
