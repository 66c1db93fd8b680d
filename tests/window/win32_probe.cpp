// gp_win32_probe: what the Win32 smoke test needs to know about the running grainpeek window,
// printed for the script (screen coordinates):
//   gp_win32_probe client   "X Y W H" of the client area
//   gp_win32_probe close    "X Y" of a point on the caption's close button
//   gp_win32_probe dialog   "X Y" of the file name box of an open file dialog (class #32770),
//                           or of the dialog's centre when it has no such box, once the
//                           dialog is on top (the foreground window) and drawn (neither it
//                           nor the box has anything left to paint)
//   gp_win32_probe focused  exit 0 when that name box has the keyboard focus
//   gp_win32_probe typed    the text in that name box
//   gp_win32_probe hold     keeps one hidden window on the desktop until it is ended, so
//                           that wine's desktop stays up between the test programs (without
//                           it each program that opens a window waits, at its end, for the
//                           desktop to close: 7 to 20 s)
// Exit status 0, or 1 when the window (or dialog) is not there.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    if (std::wcscmp(argv[1], L"hold") == 0) {
        HWND keeper = CreateWindowExW(0, L"STATIC", L"gp_win32_probe hold", WS_POPUP, 0, 0, 1, 1, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!keeper) return 1;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        return 0;
    }
    if (std::wcscmp(argv[1], L"dialog") == 0 || std::wcscmp(argv[1], L"typed") == 0 || std::wcscmp(argv[1], L"focused") == 0) {
        HWND dialog = FindWindowW(L"#32770", nullptr);
        if (!dialog || !IsWindowVisible(dialog)) return 1;
        HWND name_box = GetDlgItem(dialog, 0x47C);            // cmb13, the Explorer style's box
        if (!name_box) name_box = GetDlgItem(dialog, 0x480);  // edt1
        if (name_box && !IsWindowVisible(name_box)) return 1; // not laid out yet
        if (std::wcscmp(argv[1], L"focused") == 0) {
            GUITHREADINFO thread{};
            thread.cbSize = sizeof thread;
            if (!name_box || !GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread)) return 1;
            return thread.hwndFocus && (thread.hwndFocus == name_box || IsChild(name_box, thread.hwndFocus)) ? 0 : 1;
        }
        if (std::wcscmp(argv[1], L"dialog") == 0) {
            if (GetForegroundWindow() != dialog) return 1;
            if (GetUpdateRect(dialog, nullptr, FALSE) || (name_box && GetUpdateRect(name_box, nullptr, FALSE))) return 1;
        }
        if (std::wcscmp(argv[1], L"typed") == 0) {
            wchar_t text[512] = {};
            if (!name_box) return 1;
            SendMessageW(name_box, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
            std::printf("%ls\n", text);
            return 0;
        }
        RECT rect{};
        if (!GetWindowRect(name_box ? name_box : dialog, &rect)) return 1;
        std::printf("%ld %ld\n", (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        return 0;
    }
    HWND window = FindWindowW(L"grainpeek", L"grainpeek");
    if (!window) return 1;
    if (std::wcscmp(argv[1], L"client") == 0) {
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        std::printf("%ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
        return 0;
    }
    if (std::wcscmp(argv[1], L"close") == 0) {
        RECT outer{};
        POINT origin{0, 0};
        GetWindowRect(window, &outer);
        ClientToScreen(window, &origin);
        int y = (outer.top + origin.y) / 2;   // the middle of the caption
        int first = -1, last = -1;   // the button's extent along the caption, from the right
        for (int x = outer.right - 1; x > outer.left; x--) {
            bool on_button = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE;
            if (on_button && first < 0) first = x;
            if (on_button) last = x;
            if (!on_button && first >= 0) break;
        }
        if (first < 0) return 1;
        std::printf("%d %d\n", (first + last) / 2, y);
        return 0;
    }
    return 2;
}
