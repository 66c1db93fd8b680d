// The Win32 backend: key translation with the AltGr rule, message box and dialog flags, and
// the real window under wine: its size and style, the messages it turns into events, the
// drop of files, presentation and closing, the clipboard. Runs in the Windows build.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sys/message.h"
#include "sys/utf16.h"
#include "tests/testing/test_support.h"
#include "window/platform.h"
#include "window/win32_internal.h"
#include "window/window.h"

namespace {

LPARAM key_lparam(int scan, bool extended, bool released) {
    return LPARAM((scan & 0xFF) << 16) | (extended ? LPARAM(1) << 24 : 0) | (released ? LPARAM(1) << 31 : 0) | 1;
}

MSG queued(UINT message, WPARAM wparam, LPARAM lparam, DWORD time) {
    MSG msg{};
    msg.message = message;
    msg.wParam = wparam;
    msg.lParam = lparam;
    msg.time = time;
    return msg;
}

// What the handlers of the window under test received.
struct Received {
    std::vector<std::vector<int>> keys;            // key, modifiers, pressed
    std::vector<uint32_t> chars;
    std::vector<std::vector<int>> buttons;          // button, pressed
    std::vector<std::pair<int, int>> moves, outside;
    std::vector<float> wheel;
    std::vector<std::pair<int, int>> resizes;
    std::string drop_text;
    std::pair<int, int> drop_point{-9, -9};
    int drops = 0;
};
Received received;

void install_recorders(FbWindow* window) {
    WindowEvents* events = window_events(window);
    events->on_key = [](FbWindow*, int key, int modifiers, int pressed) { received.keys.push_back({key, modifiers, pressed}); };
    events->on_char = [](FbWindow*, uint32_t code) { received.chars.push_back(code); };
    events->on_mouse_button = [](FbWindow*, int button, int, int pressed) { received.buttons.push_back({button, pressed}); };
    events->on_mouse_move = [](FbWindow*, int x, int y) { received.moves.push_back({x, y}); };
    events->on_pointer_outside = [](FbWindow*, int x, int y) { received.outside.push_back({x, y}); };
    events->on_wheel = [](FbWindow*, int, float dx, float dy) {
        EXPECT_EQ(dx, 0.0f);
        received.wheel.push_back(dy);
    };
    events->on_resize = [](FbWindow*, int w, int h) { received.resizes.push_back({w, h}); };
    events->on_drop = [](FbWindow*, const char* paths, int x, int y) {
        received.drop_text = drop_list_bytes(paths);
        received.drop_point = {x, y};
        received.drops++;
    };
}

// An HDROP as the shell builds it: DROPFILES, then the wide paths, each zero-terminated,
// and one more zero. WM_DROPFILES hands it over; DragFinish releases it.
HDROP make_drop(const std::vector<std::wstring>& paths, POINT point) {
    size_t units = 1;
    for (const std::wstring& path : paths) units += path.size() + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + units * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
    drop->pFiles = sizeof(DROPFILES);
    drop->pt = point;
    drop->fWide = TRUE;
    auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
    for (const std::wstring& path : paths) {
        std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        out += path.size() + 1;
    }
    GlobalUnlock(block);
    return static_cast<HDROP>(block);
}

class Win32Window : public testing::Test {
protected:
    void SetUp() override {
        received = Received{};
        window = window_open(640, 616);
        ASSERT_NE(window, nullptr) << "no window could be created";
        handle = win32_window_handle();
        ASSERT_NE(handle, nullptr);
        pixels.assign(640 * 616, 0xFF000000u);
        EXPECT_EQ(window_update(window, pixels.data()), 0);
    }
    void TearDown() override {
        if (!window) return;
        SendMessageW(handle, WM_CLOSE, 0, 0);
        EXPECT_EQ(window_update(window, pixels.data()), -1);
    }
    LRESULT send(UINT message, WPARAM wparam, LPARAM lparam) { return SendMessageW(handle, message, wparam, lparam); }

    FbWindow* window = nullptr;
    HWND handle = nullptr;
    std::vector<uint32_t> pixels;
};

// Answers the next modal dialog or message box (class #32770) of this process from another
// thread, as a user would: `answer` runs with the box's handle once it is shown and drawn (or
// after 5 s), and again every half second while the box stays open (a busy machine may not
// have been ready).
class DialogAnswerer {
public:
    explicit DialogAnswerer(std::function<void(HWND)> answer)
        : worker([this, answer] {
              for (int i = 0; i < 3000 && !stop; i++) {
                  if (HWND box = find_box()) {
                      for (int wait = 0; wait < 500 && IsWindow(box) && !(IsWindowVisible(box) && !GetUpdateRect(box, nullptr, FALSE)); wait++)
                          Sleep(10);
                      for (int tries = 0; tries < 60 && IsWindow(box) && !stop; tries++) {
                          answer(box);
                          Sleep(500);
                      }
                      return;
                  }
                  Sleep(10);
              }
          }) {}
    ~DialogAnswerer() {
        stop = true;
        worker.join();
    }

private:
    static HWND find_box() {
        HWND found = nullptr;
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                wchar_t name[16] = {};
                GetClassNameW(window, name, 16);
                if (process != GetCurrentProcessId() || std::wcscmp(name, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
                *reinterpret_cast<HWND*>(data) = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }
    std::atomic<bool> stop{false};
    std::thread worker;
};

std::wstring window_text(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

// Types `name` into a file dialog's name box and presses its OK button.
void choose_in_dialog(HWND dialog, const std::wstring& name) {
    HWND box = GetDlgItem(dialog, 0x47C);   // cmb13
    if (!box) box = GetDlgItem(dialog, 0x480);
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

// The zero-separated strings of a file_dialog result, without the final empty one.
std::vector<std::string> result_strings(const char* text) {
    std::vector<std::string> strings;
    for (const char* p = text; *p; p += std::strlen(p) + 1) strings.push_back(p);
    return strings;
}

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

TEST(Win32Keys, ScanCodesAltGrAndIgnoredKeys) {
    const MSG right_alt = queued(WM_KEYDOWN, VK_MENU, key_lparam(0x38, true, false), 500);
    const MSG right_alt_later = queued(WM_KEYDOWN, VK_MENU, key_lparam(0x38, true, false), 501);
    const MSG left_alt = queued(WM_SYSKEYDOWN, VK_MENU, key_lparam(0x38, false, false), 500);
    const MSG right_alt_char = queued(WM_CHAR, VK_MENU, key_lparam(0x38, true, false), 500);
    struct Case {
        const char* name;
        WPARAM vk;
        LPARAM lparam;
        const MSG* next;
        int expected;
    };
    const Case cases[] = {
        {"A", 'A', key_lparam(0x1E, false, false), nullptr, 'A'},
        {"Z released", 'Z', key_lparam(0x2C, false, true), nullptr, 'Z'},
        {"Escape", VK_ESCAPE, key_lparam(0x01, false, false), nullptr, key_escape},
        {"Up (extended)", VK_UP, key_lparam(0x48, true, false), nullptr, key_up},
        {"keypad 8 (not extended)", VK_UP, key_lparam(0x48, false, false), nullptr, 328},
        {"keypad Enter", VK_RETURN, key_lparam(0x1C, true, false), nullptr, key_kp_enter},
        {"F4", VK_F4, key_lparam(0x3E, false, false), nullptr, 293},
        {"right Alt", VK_MENU, key_lparam(0x38, true, false), nullptr, key_right_alt},
        {"unlisted scan code", 0xE9, key_lparam(0x7F, false, false), nullptr, 0},
        {"right Control", VK_CONTROL, key_lparam(0x1D, true, false), &right_alt, key_right_control},
        {"left Control alone", VK_CONTROL, key_lparam(0x1D, false, false), nullptr, key_left_control},
        {"left Control before AltGr", VK_CONTROL, key_lparam(0x1D, false, false), &right_alt, key_ignored},
        {"left Control, AltGr a moment later", VK_CONTROL, key_lparam(0x1D, false, false), &right_alt_later, key_left_control},
        {"left Control before left Alt", VK_CONTROL, key_lparam(0x1D, false, false), &left_alt, key_left_control},
        {"left Control before a character message", VK_CONTROL, key_lparam(0x1D, false, false), &right_alt_char, key_left_control},
        {"input method key", VK_PROCESSKEY, key_lparam(0x1E, false, false), nullptr, key_ignored},
    };
    for (const Case& c : cases) EXPECT_EQ(translate_key_message(c.vk, c.lparam, c.next, 500), c.expected) << c.name;
}

TEST(Win32MessageBox, FlagsAndChoices) {
    struct Case { int icon, buttons, default_choice; UINT flags; };
    const Case cases[] = {
        {msg_icon_error, msg_buttons_ok, msg_choice_ok, MB_ICONERROR | MB_OK},
        {msg_icon_warning, 4, msg_choice_ok, MB_ICONWARNING | MB_OK},
        {msg_icon_information, msg_buttons_yes_no, msg_choice_no, MB_ICONINFORMATION | MB_YESNO | MB_DEFBUTTON2},
        {msg_icon_question, msg_buttons_ok_cancel, msg_choice_cancel, MB_ICONQUESTION | MB_OKCANCEL | MB_DEFBUTTON2},
        {msg_icon_question, msg_buttons_yes_no_cancel, msg_choice_cancel, MB_ICONQUESTION | MB_YESNOCANCEL | MB_DEFBUTTON3},
        {9, msg_buttons_yes_no_cancel, msg_choice_no, MB_YESNOCANCEL | MB_DEFBUTTON2},
        {-1, 6, 7, MB_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(message_box_flags(c.icon, c.buttons, c.default_choice), c.flags) << c.icon << " " << c.buttons << " " << c.default_choice;
    struct Result { int result, choice; };
    const Result results[] = {{IDOK, 1}, {IDYES, 1}, {IDNO, 2}, {IDCANCEL, 4}, {IDABORT, 0}, {IDRETRY, 0}, {IDIGNORE, 0}, {0, 0}};
    for (Result r : results) EXPECT_EQ(message_box_choice(r.result), r.choice) << r.result;
}

TEST(Win32FileDialog, FilterListAndFlags) {
    EXPECT_EQ(dialog_filter_list("png"), std::string("*.png\0*.png\0\0", 13));
    EXPECT_EQ(dialog_filter_list("png,bmp;jpg"), std::string("*.png;*.bmp\0*.png;*.bmp\0*.jpg\0*.jpg\0\0", 37));
    EXPECT_EQ(dialog_filter_list(nullptr), "");
    EXPECT_EQ(dialog_filter_list(""), "");
    EXPECT_EQ(file_dialog_flags(dialog_open), 0x81804u);
    EXPECT_EQ(file_dialog_flags(dialog_open_many), 0x81A04u);
    // Saving asks before overwriting, and accepts names of files that do not exist yet.
    EXPECT_EQ(file_dialog_flags(dialog_save), 0x80806u);
}

TEST_F(Win32Window, ClassStyleSizeAndPlace) {
    wchar_t name[64] = {};
    GetClassNameW(handle, name, 64);
    EXPECT_STREQ(name, L"grainpeek");
    GetWindowTextW(handle, name, 64);
    EXPECT_STREQ(name, L"grainpeek");
    EXPECT_EQ(GetClassLongW(handle, GCL_STYLE) & (CS_OWNDC | CS_HREDRAW | CS_VREDRAW), UINT(CS_OWNDC | CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(GetWindowLongW(handle, GWL_STYLE) & 0x00CF0000, 0x00CA0000) << "caption, system menu, minimize; no sizing, no maximize";
    EXPECT_TRUE(GetWindowLongW(handle, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    EXPECT_TRUE(IsWindowVisible(handle));

    int width = 0, height = 0;
    window_client_size(window, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 616);
    RECT adjusted{0, 0, 640, 616};
    AdjustWindowRect(&adjusted, 0x00CA0000, FALSE);
    RECT outer{};
    GetWindowRect(handle, &outer);
    const int outer_width = adjusted.right - adjusted.left, outer_height = adjusted.bottom - adjusted.top;
    EXPECT_EQ(outer.right - outer.left, outer_width);
    EXPECT_EQ(outer.bottom - outer.top, outer_height);
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - outer_width) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - outer_height + adjusted.top) / 2) << "half a caption above centre";
}

TEST_F(Win32Window, MessagesBecomeEvents) {
    install_recorders(window);
    send(WM_KEYDOWN, 'S', key_lparam(0x1F, false, false));
    send(WM_KEYUP, 'S', key_lparam(0x1F, false, true));
    send(WM_SYSKEYDOWN, VK_F4, key_lparam(0x3E, false, false) | (LPARAM(1) << 29));   // Alt+F4
    send(WM_CHAR, 0x00E9, 0);
    EXPECT_EQ(send(WM_UNICHAR, UNICODE_NOCHAR, 0), 1) << "announces WM_UNICHAR support";
    send(WM_UNICHAR, 0x1F3AE, 0);
    send(WM_MOUSEMOVE, 0, MAKELPARAM(-5, 700));
    send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    send(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    send(WM_RBUTTONDOWN, MK_RBUTTON, 0);
    send(WM_MBUTTONUP, 0, 0);
    send(WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), 0);
    send(WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), 0);
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(-60)), 0);   // a touchpad's half notch
    send(WM_MOUSELEAVE, 0, 0);
    send(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));

    const std::vector<std::vector<int>> keys = {{'S', key_modifiers(), 1}, {'S', key_modifiers(), 0}, {293, key_modifiers(), 1}};
    EXPECT_EQ(received.keys, keys);
    EXPECT_EQ(received.chars, (std::vector<uint32_t>{0xE9, 0x1F3AE}));
    ASSERT_FALSE(received.moves.empty());   // the real pointer may add moves of its own later
    EXPECT_EQ(received.moves.front(), std::make_pair(-5, 700)) << "signed 16-bit coordinates";
    const std::vector<std::vector<int>> buttons = {{1, 1}, {1, 0}, {2, 1}, {3, 0}, {5, 1}, {6, 0}};
    EXPECT_EQ(received.buttons, buttons);
    EXPECT_EQ(received.wheel, (std::vector<float>{1.0f, -0.5f}));
    ASSERT_FALSE(received.outside.empty());
    EXPECT_EQ(received.outside.back(), std::make_pair(-1, -1));
    EXPECT_EQ(received.resizes, (std::vector<std::pair<int, int>>{{0, 0}}));
    PresentationRect* rect = window_presentation_rect(window);
    EXPECT_EQ(rect->width, 0);
    EXPECT_EQ(rect->height, 0);

    // Alt+F4 went to on_key only: the window stays open.
    EXPECT_EQ(window_update(window, pixels.data()), 0);
    EXPECT_TRUE(IsWindow(handle));
}

// The frame loop's pause ends when a message arrives; the next update dispatches it.
TEST_F(Win32Window, AWaitEndsWhenAMessageArrives) {
    install_recorders(window);
    EXPECT_EQ(window_update(window, pixels.data()), 0);   // what was queued is taken
    // The message is posted once the wait is about to begin (it then waits for 30 s).
    std::atomic<bool> waiting{false};
    std::thread poster([this, &waiting] {
        while (!waiting) Sleep(1);
        PostMessageW(handle, WM_KEYDOWN, 'S', key_lparam(0x1F, false, false));
    });
    waiting = true;
    const DWORD start = GetTickCount();
    window_wait(window, 30000);
    const DWORD waited = GetTickCount() - start;
    poster.join();
    EXPECT_LT(waited, 20000u) << "the wait ran on after the message arrived";
    EXPECT_EQ(window_update(window, pixels.data()), 0);
    ASSERT_FALSE(received.keys.empty());
    EXPECT_EQ(received.keys.back()[0], 'S');
}

TEST_F(Win32Window, LeftDragOutsideKeepsReportingThePointer) {
    install_recorders(window);
    POINT origin{0, 0};
    ClientToScreen(handle, &origin);
    send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, 20));   // tracked from here
    // The left button held (as the thread's input state says), the pointer gone past the
    // left edge: every message, the presentation's WM_PAINT among them, reports where it is.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_LBUTTON] = 0x80;
    SetKeyboardState(keys);
    // The desktop's pointer moves when the display has taken the move: wait for it.
    const POINT target{origin.x - 30, origin.y + 50};
    POINT now{};
    for (int attempt = 0; attempt < 100; ++attempt) {
        SetCursorPos(target.x, target.y);
        if (GetCursorPos(&now) && now.x == target.x && now.y == target.y) break;
        Sleep(20);
    }
    ASSERT_EQ(std::make_pair(now.x, now.y), std::make_pair(target.x, target.y)) << "the pointer did not move";
    send(WM_MOUSELEAVE, 0, 0);
    received.outside.clear();
    EXPECT_EQ(window_update(window, pixels.data()), 0);
    ASSERT_FALSE(received.outside.empty());
    EXPECT_EQ(received.outside.back(), std::make_pair(-30, 50));
    // A frame promised unchanged is not painted, and still reports the drag.
    received.outside.clear();
    window_frame_unchanged(window);
    EXPECT_EQ(window_update(window, pixels.data()), 0);
    keys[VK_LBUTTON] = 0;
    SetKeyboardState(keys);
    ASSERT_FALSE(received.outside.empty());
    EXPECT_EQ(received.outside.back(), std::make_pair(-30, 50));

    // Released: nothing more is reported.
    received.outside.clear();
    EXPECT_EQ(window_update(window, pixels.data()), 0);
    EXPECT_TRUE(received.outside.empty());
}

// A button down captures the mouse until the last button is up, so a release outside the
// window reaches it; a capture taken away while a button is held counts as its release.
TEST_F(Win32Window, ButtonsCaptureTheMouseUntilTheLastIsReleased) {
    install_recorders(window);
    EXPECT_EQ(GetCapture(), nullptr);
    send(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
    EXPECT_EQ(GetCapture(), handle) << "captured on button down";
    send(WM_LBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(20, 20));
    send(WM_LBUTTONUP, MK_RBUTTON, MAKELPARAM(20, 20));
    EXPECT_EQ(GetCapture(), handle) << "the right button is still held";
    send(WM_RBUTTONUP, 0, MAKELPARAM(-40, 900));
    EXPECT_EQ(GetCapture(), nullptr) << "released with the last button";
    EXPECT_EQ(received.buttons, (std::vector<std::vector<int>>{{2, 1}, {1, 1}, {1, 0}, {2, 0}}));

    // Another window takes the capture while the left button is held: it counts as released.
    received.buttons.clear();
    send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetCapture(other);
    EXPECT_EQ(received.buttons, (std::vector<std::vector<int>>{{1, 1}, {1, 0}}));
    ReleaseCapture();
    DestroyWindow(other);

    // Real input: pressed inside, moved out, released outside; the release is seen.
    received.buttons.clear();
    POINT inside{100, 100};
    ClientToScreen(handle, &inside);
    POINT outside{inside.x - 150, inside.y};
    SetForegroundWindow(handle);
    auto move_to = [](POINT p) {
        POINT now{};
        for (int attempt = 0; attempt < 100; ++attempt) {
            SetCursorPos(p.x, p.y);
            if (GetCursorPos(&now) && now.x == p.x && now.y == p.y) return true;
            Sleep(20);
        }
        return false;
    };
    ASSERT_TRUE(move_to(inside)) << "the pointer did not move";
    auto click = [](DWORD flags) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        SendInput(1, &input, sizeof input);
    };
    // Waits until the window has received `count` button events, pumping its messages.
    auto wait_for_buttons = [&](size_t count) {
        for (int attempt = 0; attempt < 250 && received.buttons.size() < count; ++attempt) {
            window_update(window, pixels.data());
            Sleep(20);
        }
        return received.buttons.size() >= count;
    };
    click(MOUSEEVENTF_LEFTDOWN);
    ASSERT_TRUE(wait_for_buttons(1)) << "the press inside did not arrive";
    ASSERT_TRUE(move_to(outside)) << "the pointer did not move";
    click(MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(wait_for_buttons(2)) << "the release outside did not arrive";
    EXPECT_EQ(received.buttons, (std::vector<std::vector<int>>{{1, 1}, {1, 0}}));
    EXPECT_EQ(GetCapture(), nullptr);
}

// A frame promised unchanged is left as it is on screen, except after a resize has cleared
// the window to black.
TEST_F(Win32Window, APromisedFrameIsNotPaintedUnlessAResizeClearedTheWindow) {
    HDC dc = GetDC(handle);
    ASSERT_NE(dc, nullptr);
    auto shown = [&] { return GetPixel(dc, 10, 10) & 0xFFFFFF; };
    pixels.assign(pixels.size(), 0xFF3366CCu);
    EXPECT_EQ(window_update(window, pixels.data()), 0);
    EXPECT_EQ(shown(), RGB(0x33, 0x66, 0xCC));

    pixels.assign(pixels.size(), 0xFF00FF00u);   // drawn behind the promise's back
    window_frame_unchanged(window);
    EXPECT_EQ(window_update(window, pixels.data()), 0);
    EXPECT_EQ(shown(), RGB(0x33, 0x66, 0xCC)) << "a promised frame is not painted";

    send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 616));
    EXPECT_EQ(shown(), 0u) << "a resize clears the window";
    window_frame_unchanged(window);
    EXPECT_EQ(window_update(window, pixels.data()), 0);
    EXPECT_EQ(shown(), RGB(0x00, 0xFF, 0x00)) << "after a resize even a promised frame is painted";
    ReleaseDC(handle, dc);
}

// A paint outside window_update (a message box's or file dialog's loop, opened while the
// next frame is being drawn) shows the frame presented last, not the half-drawn buffer.
TEST_F(Win32Window, APaintBetweenFramesShowsTheFramePresentedLast) {
    HDC dc = GetDC(handle);
    ASSERT_NE(dc, nullptr);
    pixels.assign(pixels.size(), 0xFF3366CCu);
    EXPECT_EQ(window_update(window, pixels.data()), 0);
    std::fill(pixels.begin(), pixels.begin() + pixels.size() / 2, 0xFF00FF00u);   // half drawn
    InvalidateRect(handle, nullptr, FALSE);
    send(WM_PAINT, 0, 0);
    EXPECT_EQ(GetPixel(dc, 10, 10) & 0xFFFFFF, RGB(0x33, 0x66, 0xCC));
    EXPECT_EQ(GetPixel(dc, 10, 600) & 0xFFFFFF, RGB(0x33, 0x66, 0xCC));
    EXPECT_EQ(window_update(window, pixels.data()), 0);   // and the finished frame is shown
    EXPECT_EQ(GetPixel(dc, 10, 10) & 0xFFFFFF, RGB(0x00, 0xFF, 0x00));
    ReleaseDC(handle, dc);
}

TEST_F(Win32Window, DropDeliversUtf8PathsAndThePoint) {
    install_recorders(window);
    const std::wstring long_path = L"C:\\" + std::wstring(300, L'd') + L"\\rom.z64";
    HDROP drop = make_drop({L"C:\\roms\\a.z64", L"C:\\\u65E5\u672C\\\u30C6.png", long_path}, POINT{30, 40});
    send(WM_DROPFILES, WPARAM(drop), 0);
    EXPECT_EQ(received.drops, 1);
    EXPECT_EQ(received.drop_text, drop_list({"C:\\roms\\a.z64", "C:\\\xE6\x97\xA5\xE6\x9C\xAC\\\xE3\x83\x86.png",
                                             "C:\\" + std::string(300, 'd') + "\\rom.z64"}));
    EXPECT_EQ(received.drop_point, std::make_pair(30, 40));
    ASSERT_FALSE(received.outside.empty());
    EXPECT_EQ(received.outside.back(), std::make_pair(-1, -1)) << "the pointer counts as gone after a drop";

    // A second drop replaces the first.
    send(WM_DROPFILES, WPARAM(make_drop({L"D:\\b.bin"}, POINT{1, 2})), 0);
    EXPECT_EQ(received.drop_text, drop_list({"D:\\b.bin"}));
}

TEST_F(Win32Window, UpdateResultsAndClosing) {
    // What reaches the screen is compared pixel for pixel by the smoke test of the program
    // (win32_smoke.sh); other test programs' windows may cover this one here.
    EXPECT_EQ(window_update(window, nullptr), -3);
    EXPECT_EQ(window_update(nullptr, pixels.data()), -2);
    // Escape closes through the built-in handler until the application replaces it.
    send(WM_KEYDOWN, VK_ESCAPE, key_lparam(0x01, false, false));
    EXPECT_TRUE(IsWindow(handle)) << "closing waits for the next update";
    EXPECT_EQ(window_update(window, pixels.data()), -1);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window_update(window, pixels.data()), -1) << "and stays closed";
    EXPECT_EQ(win32_window_handle(), nullptr);
    window = nullptr;

    // The next window opens anew, with the class registered before.
    FbWindow* again = window_open(640, 616);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(window_open(640, 616), nullptr) << "one window at a time";
    EXPECT_EQ(window_update(again, pixels.data()), 0);
    PostMessageW(win32_window_handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window_update(again, pixels.data()), 0) << "the close is dispatched by this update";
    EXPECT_EQ(window_update(again, pixels.data()), -1);
}

// With an on_close handler the close button only asks: the window stays until the program
// closes it with window_close.
int close_requests = 0;
TEST_F(Win32Window, CloseButtonAsksTheHandlerWhichClosesWithWindowClose) {
    close_requests = 0;
    window_events(window)->on_close = [](FbWindow*) { close_requests++; };
    EXPECT_EQ(window_update(window, pixels.data()), 0);
    PostMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_EQ(window_update(window, pixels.data()), 0);
    EXPECT_EQ(close_requests, 1);
    EXPECT_EQ(window_update(window, pixels.data()), 0) << "the window stays open";
    EXPECT_TRUE(IsWindow(handle));
    window_close(window);
    EXPECT_EQ(window_update(window, pixels.data()), -1);
    EXPECT_FALSE(IsWindow(handle));
    window = nullptr;
}

TEST(Win32Clipboard, TextGoesOnAsUnicodeTextWithCfTextMadeFromIt) {
    struct Case { std::string text; std::wstring wide; };
    const Case cases[] = {
        {"offset\tcodec\r\n0x14C0\trgba16\r\n", L"offset\tcodec\r\n0x14C0\trgba16\r\n"},
        {"00000000 : \xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9t\xC3\xA9.png\r\n", L"00000000 : \u65E5\u672C \u00E9t\u00E9.png\r\n"},
        {"", L""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(clipboard_set_text(c.text.data(), c.text.size()), 0);
        ASSERT_TRUE(OpenClipboard(nullptr));
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        ASSERT_NE(data, nullptr);
        const auto* wide = static_cast<const wchar_t*>(GlobalLock(data));
        EXPECT_EQ(std::wstring(wide), c.wide) << c.text;
        GlobalUnlock(data);
        EXPECT_NE(GetClipboardData(CF_TEXT), nullptr) << "programs that ask for CF_TEXT get it too";
        CloseClipboard();
        char* back = clipboard_get_text();  // read back for a paste
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(back), c.text);
        std::free(back);
    }
    EXPECT_EQ(clipboard_set_text(nullptr, 3), 1);
}

TEST(Win32Platform, ClockSleepAndMessageBoxBackend) {
    int32_t before = clock_ms();
    sleep_ms(30);
    int32_t after = clock_ms();
    // At least the time asked for; a sleep that never ends meets the test's time limit, so
    // no bound that a busy machine could overrun is needed here.
    EXPECT_GE(after - before, 25);
    MessageBoxBackend previous = set_message_box_backend(nullptr);
    EXPECT_TRUE(platform_init(nullptr, nullptr));
    EXPECT_EQ(set_message_box_backend(previous), &win32_message_box);
}

TEST(Win32MessageBoxShown, DefaultButtonCaptionAndChoice) {
    struct Case {
        int icon, buttons, default_choice;
        int default_id;   // the button Enter presses
        int choice;       // what message_box returns for it
    };
    const Case cases[] = {
        {msg_icon_question, msg_buttons_ok_cancel, msg_choice_cancel, IDCANCEL, msg_choice_cancel},
        {msg_icon_warning, msg_buttons_ok, msg_choice_ok, IDOK, msg_choice_ok},
        {msg_icon_information, msg_buttons_yes_no, msg_choice_no, IDNO, msg_choice_no},
        {msg_icon_question, msg_buttons_yes_no_cancel, msg_choice_cancel, IDCANCEL, msg_choice_cancel},
        {msg_icon_error, msg_buttons_yes_no_cancel, msg_choice_ok, IDYES, msg_choice_ok},
    };
    for (const Case& c : cases) {
        int default_id = -1;
        std::wstring caption;
        {
            DialogAnswerer press_enter([&](HWND box) {
                caption = window_text(box);
                // Enter presses the button that has the focus, the default one.
                GUITHREADINFO info{};
                info.cbSize = sizeof(info);
                if (GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &info) && info.hwndFocus)
                    default_id = GetDlgCtrlID(info.hwndFocus);
                if (default_id > 0) PostMessageW(box, WM_COMMAND, MAKEWPARAM(default_id, BN_CLICKED), 0);
            });
            EXPECT_EQ(win32_message_box(c.icon, c.buttons, c.default_choice, "S\xC3\xBCre? \xE6\x97\xA5", "Overwrite?"), c.choice);
        }
        EXPECT_EQ(default_id, c.default_id) << c.buttons << " " << c.default_choice;
        EXPECT_EQ(caption, L"S\u00FCre? \u65E5") << "the caption keeps its characters";
    }
}

TEST(Win32FileDialogShown, ResultsAsPathOrFolderThenNames) {
    TempDir dir;
    for (const char* name : {"a.png", "b.png", "c.png", "notes.txt"}) write_bytes(dir.file(name), {1});
    wchar_t* folder = utf8_to_utf16(dir.path.c_str());
    ASSERT_TRUE(SetCurrentDirectoryW(folder));   // the dialogs start in the current folder
    std::free(folder);

    struct Case {
        const char* name;
        int mode;
        const char* filter;
        std::wstring typed;
        std::vector<std::string> expected;   // with the folder as "" standing for dir.path
    };
    const Case cases[] = {
        {"one file", dialog_open, "png", L"b.png", {"\\b.png"}},
        {"three files", dialog_open_many, "png", L"\"c.png\" \"a.png\" \"b.png\"", {"", "c.png", "a.png", "b.png"}},
        {"one file in the multi-select dialog", dialog_open_many, nullptr, L"notes.txt", {"\\notes.txt"}},
        {"save under a new name", dialog_save, "png", L"new.png", {"\\new.png"}},
    };
    for (const Case& c : cases) {
        char* result = nullptr;
        int types = -1;
        std::wstring first_type;
        {
            DialogAnswerer answer([&](HWND dialog) {
                HWND type_list = GetDlgItem(dialog, 0x470);   // cmb1, the file types
                types = int(SendMessageW(type_list, CB_GETCOUNT, 0, 0));
                wchar_t text[64] = {};
                if (types > 0 && SendMessageW(type_list, CB_GETLBTEXTLEN, 0, 0) < 64) SendMessageW(type_list, CB_GETLBTEXT, 0, LPARAM(text));
                first_type = text;
                choose_in_dialog(dialog, c.typed);
            });
            ASSERT_EQ(file_dialog(c.filter, c.mode, &result), 1) << c.name;
        }
        std::vector<std::string> expected;
        for (const std::string& e : c.expected) expected.push_back(lower(e.empty() ? dir.path : e[0] == '\\' ? dir.path + e : e));
        std::vector<std::string> got;
        for (const std::string& r : result_strings(result)) got.push_back(lower(r));
        EXPECT_EQ(got, expected) << c.name;
        if (c.filter) {
            EXPECT_EQ(types, 1) << c.name << ": the one type of the filter";
            EXPECT_EQ(first_type, L"*.png") << c.name;
        } else {
            EXPECT_EQ(types, 0) << c.name << ": no filter lists every file";
        }
        std::free(result);
    }

    // Cancel.
    char* result = reinterpret_cast<char*>(1);
    {
        DialogAnswerer cancel([](HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); });
        EXPECT_EQ(file_dialog("png", dialog_open, &result), 2);
    }
    EXPECT_EQ(result, nullptr);
    SetCurrentDirectoryW(L"C:\\");
}
