// gp_headless_frame OUT.png [FILE]: starts the program on the headless backend exactly as
// "grainpeek [FILE]" starts, lets it draw until it is idle (nothing owed, previews decoded),
// and writes the framebuffer it shows to OUT.png (opaque RGB). The Win32 smoke test compares
// the real window's screenshot of the same start with it, pixel for pixel.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "tests/testing/test_support.h"
#include "window/headless.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: gp_headless_frame OUT.png [FILE]\n", stderr);
        return 2;
    }
    headless_reset();
    int idle_updates = 0;
    headless().script = [&](FbWindow*, const uint32_t*) {
        idle_updates = app_idle() ? idle_updates + 1 : 0;
        if (idle_updates >= 4) headless_close_window();
    };
    std::vector<char*> args = {const_cast<char*>("grainpeek")};
    if (argc == 3) args.push_back(argv[2]);
    args.push_back(nullptr);
    int status = app_main(int(args.size()) - 1, args.data());
    if (status != 0 || headless().frame_limit_hit) {
        std::fprintf(stderr, "gp_headless_frame: the program did not settle (status %d)\n", status);
        return 1;
    }
    if (const char* why = save_frame_png(argv[1], headless().frame, headless().fb_width, headless().fb_height)) {
        std::fprintf(stderr, "gp_headless_frame: %s\n", why);
        return 1;
    }
    return 0;
}
