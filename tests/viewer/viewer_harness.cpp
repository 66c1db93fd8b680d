#include "tests/viewer/viewer_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_state.h"
#include "sys/png.h"
#include "tests/testing/test_support.h"

int run_steps(const std::vector<std::string>& args, const std::vector<Step>& steps) {
    std::vector<std::string> storage = {"grainpeek"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken once storage is complete, since growing it could move the strings.
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    headless_reset();
    size_t next = 0;
    headless().script = [&steps, &next](FbWindow*, const uint32_t*) {
        if (!app_idle()) return;
        if (next < steps.size())
            steps[next++]();
        else
            headless_close_window();
    };
    const int status = app_main(int(storage.size()), argv.data());
    headless().script = nullptr;
    EXPECT_EQ(next, steps.size()) << "the program stopped before every step had run";
    EXPECT_FALSE(headless().frame_limit_hit) << "the frames never settled";
    return status;
}

std::vector<uint8_t> fixture_bytes(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < 256 && 2 * i + 1 < size; i++) {
        // i * 257 repeats i in both bytes: entry 5 is 0x0505 ^ 0x1234 = 0x1731.
        const auto entry = uint16_t((i * 257) ^ 0x1234);
        bytes[2 * i] = uint8_t(entry >> 8);
        bytes[2 * i + 1] = uint8_t(entry);
    }
    // The seed must not be zero, or the shifts and xors below would give only zeros.
    uint32_t state = 0x9E3779B9u;
    for (uint32_t i = 512; i < size; i++) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = uint8_t(state >> 11);
    }
    return bytes;
}

// Each frame is 8 pixels larger each way than the texture as drawn: the sidebar at its own size,
// the others doubled, so 64 x 64 gives 136 x 136.
const ViewBox fixed_views[9] = {
    {{12, 68, 136, 516}, 128, 508}, {{156, 68, 136, 136}, 64, 64}, {{300, 68, 72, 136}, 32, 64},
    {{380, 68, 40, 72}, 16, 32},    {{380, 164, 40, 40}, 16, 16},  {{156, 224, 136, 72}, 64, 32},
    {{300, 224, 72, 72}, 32, 32},   {{380, 224, 24, 40}, 8, 16},   {{380, 272, 24, 24}, 8, 8},
};

// The dialog's corner is 16 pixels left of and above the opening click; its buttons stand one
// per 20-pixel row from its corner + 8.
static UiPoint dialog_button(UiPoint opened_at, int row) {
    return UiPoint{opened_at.x - 16 + 8 + 40, opened_at.y - 16 + 8 + 20 * row + 8};
}
UiPoint dialog_export_button(UiPoint opened_at) { return dialog_button(opened_at, 0); }
UiPoint dialog_import_button(UiPoint opened_at) { return dialog_button(opened_at, 1); }
UiPoint dialog_cancel_button(UiPoint opened_at) { return dialog_button(opened_at, 2); }
UiPoint dialog_pack_button(UiPoint opened_at) { return dialog_button(opened_at, 3); }

void save_screenshot(const std::string& name) { save_screenshot_png(name, headless().frame, fb_width, fb_height); }
