// The parts of the platform layer that need no display: key translation, the file dialog's
// filter and result texts, clipboard_from_file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fnmatch.h>
#endif

#include <cstdio>
#include <set>
#include <string>

#include "tests/testing/test_support.h"
#include "window/clipboard.h"
#include "window/dialog_text.h"
#include "window/headless.h"
#include "window/keymap.h"

TEST(KeyMap, EvdevCodesGiveTheirKeyCodes) {
    struct Case {
        int evdev;
        int key;
        const char* name;
    };
    // The last row holds the inputs that must give 0, meaning no key: codes without a key, and
    // values on both sides of the range 0 to 255.
    constexpr Case cases[] = {
        {30, 'A', "A"}, {44, 'Z', "Z"}, {50, 'M', "M"}, {2, '1', "1"}, {11, '0', "0"}, {57, key_space, "space"},
        {12, '-', "minus"}, {41, '`', "grave"}, {43, '\\', "backslash"}, {86, key_world_1, "ISO extra key"},
        {1, key_escape, "Escape"}, {28, key_enter, "Enter"}, {15, key_tab, "Tab"}, {14, key_backspace, "Backspace"},
        {103, key_up, "Up"}, {108, key_down, "Down"}, {105, key_left, "Left"}, {106, key_right, "Right"},
        {110, key_insert, "Insert"}, {111, key_delete, "Delete"}, {102, key_home, "Home"}, {107, key_end, "End"},
        {104, key_page_up, "Page Up"}, {109, key_page_down, "Page Down"},
        {59, key_f1, "F1"}, {68, 299, "F10"}, {87, 300, "F11"}, {88, key_f12, "F12"}, {183, key_f13, "F13"},
        {194, key_f24, "F24"},
        {82, key_kp_0, "KP 0"}, {79, 321, "KP 1"}, {73, key_kp_9, "KP 9"}, {83, key_kp_decimal, "KP ."},
        {98, key_kp_divide, "KP /"}, {55, key_kp_multiply, "KP *"}, {74, key_kp_subtract, "KP -"},
        {78, key_kp_add, "KP +"}, {96, key_kp_enter, "KP Enter"},
        {69, key_num_lock, "Num Lock"}, {119, key_pause, "Pause"}, {70, key_scroll_lock, "Scroll Lock"},
        {58, key_caps_lock, "Caps Lock"}, {99, key_print_screen, "Print"},
        {42, key_left_shift, "left Shift"}, {54, key_right_shift, "right Shift"}, {29, key_left_control, "left Ctrl"},
        {97, key_right_control, "right Ctrl"}, {56, key_left_alt, "left Alt"}, {100, key_right_alt, "right Alt (AltGr)"},
        {125, key_left_super, "left Super"}, {126, key_right_super, "right Super"}, {127, key_menu, "Menu"},
        {113, 0, "Mute (no code)"}, {84, 0, "unused 84"}, {255, 0, "255"}, {256, 0, "256"}, {-8, 0, "negative"},
    };
    for (const Case& c : cases) EXPECT_EQ(key_from_evdev(c.evdev), c.key) << c.name << " (evdev " << c.evdev << ")";
}

// Sweeps both translations against each other, so a key added to the scan table without an evdev
// code fails here.
TEST(KeyMap, EveryKeyOfTheScanTableIsReachableFromEvdev) {
    std::set<int> reached;
    for (int evdev = 0; evdev < 256; evdev++)
        if (int key = key_from_evdev(evdev)) {
            // insert reports false for a value already in the set, which is how two evdev codes
            // sharing one key are caught. Scan codes are only looked up below, so several of them
            // may share a key.
            EXPECT_TRUE(reached.insert(key).second) << "two evdev codes give key " << key;
        }
    for (int scan = 0; scan < 512; scan++)
        if (int key = key_from_scan_code(scan)) {
            EXPECT_TRUE(reached.count(key)) << "scan code 0x" << std::hex << scan << " unreachable";
        }
    EXPECT_EQ(key_from_scan_code(0x146), key_pause);
    EXPECT_EQ(key_from_scan_code(512), 0);
    EXPECT_EQ(key_from_scan_code(-1), 0);
}

// A comma adds a pattern to the current filter and a semicolon starts the next one. Empty pieces
// vanish, so ",png,;;" leaves the single filter "*.png".
TEST(FileFilters, FilterTextBecomesCaseBlindPatterns) {
    struct Case {
        const char* text;
        std::string names;   // names of the filters, "|" between them
        std::string patterns;
    };
    // Letters become two-case brackets and digits stay bare, so "n64" gives "*.[nN]64".
    const Case cases[] = {
        {nullptr, "", ""},
        {"", "", ""},
        {"png", "*.png", "*.[pP][nN][gG]"},
        {"png,bmp", "*.png;*.bmp", "*.[pP][nN][gG] *.[bB][mM][pP]"},
        {"png;bmp", "*.png|*.bmp", "*.[pP][nN][gG] *.[bB][mM][pP]"},
        {",png,;;", "*.png", "*.[pP][nN][gG]"},
        {"tar.gz", "*.tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
        {"n64", "*.n64", "*.[nN]64"},
        {"a*?", "*.a*?", "*.[aA][*][?]"},
    };
    for (const Case& c : cases) {
        std::string names, patterns;
        for (const FileFilter& filter : parse_file_filters(c.text)) {
            names += (names.empty() ? "" : "|") + filter.name;
            // Patterns of all filters run together here, so "png,bmp" and "png;bmp" give the same
            // text; only the names show where one filter ends.
            for (const std::string& p : filter.patterns) patterns += (patterns.empty() ? "" : " ") + p;
        }
        EXPECT_EQ(names, c.names) << (c.text ? c.text : "(null)");
        EXPECT_EQ(patterns, c.patterns) << (c.text ? c.text : "(null)");
    }
#ifndef _WIN32  // fnmatch is POSIX; the Win32 dialogs use the names, not the globs
    // The patterns, read as globs, take upper-case names and nothing but the extension.
    std::string png = parse_file_filters("png")[0].patterns[0];
    for (const char* name : {"a.png", "IMAGE.PNG", "x.Png", ".png"}) EXPECT_EQ(fnmatch(png.c_str(), name, 0), 0) << name;
    for (const char* name : {"a.pngx", "png", "a.jpg", "a.pn"}) EXPECT_NE(fnmatch(png.c_str(), name, 0), 0) << name;
    // The typed star becomes "[*]", a literal star, so "*.[aA][*]" takes "x.A*" but not "x.abc".
    std::string odd = parse_file_filters("a*")[0].patterns[0];
    EXPECT_EQ(fnmatch(odd.c_str(), "x.A*", 0), 0);
    EXPECT_NE(fnmatch(odd.c_str(), "x.abc", 0), 0);
#endif
}

// A single path stays whole. Several are split into their deepest common folder and names relative
// to it, so "/home/u/x/a.png" with "/home/u/b.png" gives "/home/u", "x/a.png", "b.png". The folder
// ends at a slash: "/ab" and "/a" share only "/".
TEST(FileDialogResult, OnePathOrFolderThenNames) {
    using namespace std::string_literals;
    struct Case {
        std::vector<std::string> paths;
        std::string text;
    };
    // The s suffix keeps the embedded zero bytes; a plain literal would end at the first one. A
    // zero closes each entry and one more closes the list.
    const Case cases[] = {
        {{"/home/u/a.png"}, "/home/u/a.png\0\0"s},
        {{"/home/u/a.png", "/home/u/b.png", "/home/u/c d.png"}, "/home/u\0a.png\0b.png\0c d.png\0\0"s},
        {{"/a.png", "/b.png"}, "/\0a.png\0b.png\0\0"s},
        {{"/home/u/x/a.png", "/home/u/b.png"}, "/home/u\0x/a.png\0b.png\0\0"s},
        {{"/ab/x.png", "/a/y.png"}, "/\0ab/x.png\0a/y.png\0\0"s},
    };
    for (const Case& c : cases) EXPECT_EQ(file_dialog_result(c.paths), c.text) << c.paths[0];
}

TEST(ClipboardFromFile, PutsTheWholeFileOnTheClipboard) {
    headless_reset();
    TempDir dir;
    // The line ends and the lone byte 0xe9, which is not valid UTF-8, must come through unchanged.
    std::string table = "offset\tcodec\r\n0x1000\tci4\r\n\xe9\r\n";
    write_text(dir.file("table.txt"), table);
    write_text(dir.file("empty.txt"), "");

    std::FILE* file = std::fopen(dir.file("table.txt").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fgetc(file);   // wherever the caller left the position, the whole file is taken
    EXPECT_EQ(clipboard_from_file(file), 0);
    EXPECT_EQ(headless().clipboard, table);
    std::fclose(file);

    file = std::fopen(dir.file("empty.txt").c_str(), "rb");
    EXPECT_EQ(clipboard_from_file(file), 0);
    EXPECT_EQ(headless().clipboard, "");
    // Counted since the reset: the empty file was a real set, not a skipped one.
    EXPECT_EQ(headless().clipboard_sets, 2);
    std::fclose(file);

    EXPECT_EQ(clipboard_from_file(nullptr), 1);
    file = std::fopen(dir.file("table.txt").c_str(), "rb");
    headless().clipboard_fails = true;
    EXPECT_EQ(clipboard_from_file(file), 1);
    std::fclose(file);
    // A stream that cannot be read (opened for writing only) is a failure, not an empty text.
    headless().clipboard_fails = false;
    // Append mode leaves the table's text in place, whereas "wb" would empty the file and blur the
    // difference between unreadable and empty.
    file = std::fopen(dir.file("table.txt").c_str(), "ab");
    EXPECT_EQ(clipboard_from_file(file), 1);
    std::fclose(file);
    // Still the empty file's text, so none of the failed calls changed the clipboard.
    EXPECT_EQ(headless().clipboard, "");
    headless_reset();
}
