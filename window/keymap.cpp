/*
 * Translates keyboard codes by table lookup, in two steps that can be used apart or chained: evdev
 * code to scan code, then scan code to KeyCode. Two short lists of pairs are expanded at compile
 * time into arrays indexed directly by code, so a lookup is a range check and one read. 0 means
 * "no key" throughout: slots no list fills stay 0, and codes out of range give 0 as well. The
 * tables are constant, so no set-up call is needed and lookups share no changing state.
 */
#include "window/keymap.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "window/window.h"

namespace {

// `scan` is an index into a 512-entry table, with extended keys at 0x100 + code. Several scan
// codes may share one key, as 0x45 and 0x146 do.
struct ScanKey {
    int16_t scan;
    int16_t key;
};

// The one table of keys: set-1 scan code and KeyCode.
constexpr ScanKey scan_keys[] = {
    {0x39, 32}, {0x28, 39}, {0x33, 44}, {0x0C, 45}, {0x34, 46}, {0x35, 47}, {0x0B, 48},
    {0x02, 49}, {0x03, 50}, {0x04, 51}, {0x05, 52}, {0x06, 53}, {0x07, 54}, {0x08, 55}, {0x09, 56}, {0x0A, 57},
    {0x27, 59}, {0x0D, 61},
    {0x1E, 65}, {0x30, 66}, {0x2E, 67}, {0x20, 68}, {0x12, 69}, {0x21, 70}, {0x22, 71}, {0x23, 72},
    {0x17, 73}, {0x24, 74}, {0x25, 75}, {0x26, 76}, {0x32, 77}, {0x31, 78}, {0x18, 79}, {0x19, 80},
    {0x10, 81}, {0x13, 82}, {0x1F, 83}, {0x14, 84}, {0x16, 85}, {0x2F, 86}, {0x11, 87}, {0x2D, 88},
    {0x15, 89}, {0x2C, 90},
    {0x1A, 91}, {0x2B, 92}, {0x1B, 93}, {0x29, 96}, {0x56, key_world_1},
    {0x01, key_escape}, {0x1C, key_enter}, {0x0F, key_tab}, {0x0E, key_backspace},
    {0x152, key_insert}, {0x153, key_delete},
    {0x14D, key_right}, {0x14B, key_left}, {0x150, key_down}, {0x148, key_up},
    {0x149, key_page_up}, {0x151, key_page_down}, {0x147, key_home}, {0x14F, key_end},
    {0x3A, key_caps_lock}, {0x46, key_scroll_lock}, {0x145, key_num_lock}, {0x137, key_print_screen},
    {0x45, key_pause}, {0x146, key_pause},
    {0x3B, 290}, {0x3C, 291}, {0x3D, 292}, {0x3E, 293}, {0x3F, 294}, {0x40, 295}, {0x41, 296}, {0x42, 297},
    {0x43, 298}, {0x44, 299}, {0x57, 300}, {0x58, key_f12},
    {0x64, key_f13}, {0x65, 303}, {0x66, 304}, {0x67, 305}, {0x68, 306}, {0x69, 307}, {0x6A, 308},
    {0x6B, 309}, {0x6C, 310}, {0x6D, 311}, {0x6E, 312}, {0x76, key_f24},
    {0x52, key_kp_0}, {0x4F, 321}, {0x50, 322}, {0x51, 323}, {0x4B, 324}, {0x4C, 325}, {0x4D, 326},
    {0x47, 327}, {0x48, 328}, {0x49, key_kp_9},
    {0x53, key_kp_decimal}, {0x135, key_kp_divide}, {0x37, key_kp_multiply}, {0x4A, key_kp_subtract},
    {0x4E, key_kp_add}, {0x11C, key_kp_enter},
    {0x2A, key_left_shift}, {0x1D, key_left_control}, {0x38, key_left_alt}, {0x15B, key_left_super},
    {0x36, key_right_shift}, {0x11D, key_right_control}, {0x138, key_right_alt}, {0x15C, key_right_super},
    {0x15D, key_menu},
};

// An exception or addition to the rule that an evdev code equals its scan code. `evdev` must stay
// below evdev_count.
struct EvdevScan {
    int16_t evdev;
    int16_t scan;
};

// evdev codes 1..88 are the set-1 codes of the same keys, except Num Lock (69), which the
// scan table lists as the extended 0x145 (0x45 is Pause there). The keys above 88:
constexpr EvdevScan evdev_extra[] = {
    {69, 0x145},                                                   // Num Lock
    {96, 0x11C}, {97, 0x11D}, {98, 0x135}, {99, 0x137}, {100, 0x138},  // KP Enter, RCtrl, KP /, SysRq, RAlt
    {102, 0x147}, {103, 0x148}, {104, 0x149}, {105, 0x14B}, {106, 0x14D}, {107, 0x14F},
    {108, 0x150}, {109, 0x151}, {110, 0x152}, {111, 0x153},
    {119, 0x45},                                                   // Pause
    {125, 0x15B}, {126, 0x15C}, {127, 0x15D},                      // Super, Super, Menu
    {183, 0x64}, {184, 0x65}, {185, 0x66}, {186, 0x67}, {187, 0x68}, {188, 0x69},
    {189, 0x6A}, {190, 0x6B}, {191, 0x6C}, {192, 0x6D}, {193, 0x6E}, {194, 0x76},  // F13..F24
};

// The highest code listed is 194, so slots 195 to 255 hold 0.
constexpr int evdev_count = 256;

constexpr std::array<int16_t, 512> make_scan_key_table() {
    std::array<int16_t, 512> table{};
    // If a scan code were listed twice, the later entry would win. One outside the table would
    // stop the build, since this runs at compile time.
    for (ScanKey entry : scan_keys) table[static_cast<size_t>(entry.scan)] = entry.key;
    return table;
}

constexpr std::array<int16_t, evdev_count> make_evdev_table() {
    std::array<int16_t, evdev_count> table{};
    // Codes are copied even where scan_keys has no entry: 84 gives scan code 0x54, which then
    // gives key 0.
    for (int code = 1; code <= 88; code++) table[static_cast<size_t>(code)] = static_cast<int16_t>(code);
    // Must follow the loop above, because it replaces slot 69: that first holds 0x45 (Pause) and
    // then becomes 0x145 (Num Lock).
    for (EvdevScan entry : evdev_extra) table[static_cast<size_t>(entry.evdev)] = entry.scan;
    return table;
}

constexpr std::array<int16_t, 512> scan_key_table = make_scan_key_table();
constexpr std::array<int16_t, evdev_count> evdev_scan_table = make_evdev_table();

}  // namespace

int key_from_scan_code(int scan_code) {
    // Checked before the cast, which would turn a negative code into a huge index.
    if (scan_code < 0 || scan_code >= 512) return 0;
    return scan_key_table[static_cast<size_t>(scan_code)];
}

int scan_code_from_evdev(int evdev_code) {
    if (evdev_code < 0 || evdev_code >= evdev_count) return 0;
    return evdev_scan_table[static_cast<size_t>(evdev_code)];
}

// Evdev 103 gives 0x148 and then key_up. An unknown code such as 200 gives scan code 0, and that
// gives key 0 because scan_keys has no entry for 0; keep it so.
int key_from_evdev(int evdev_code) { return key_from_scan_code(scan_code_from_evdev(evdev_code)); }
