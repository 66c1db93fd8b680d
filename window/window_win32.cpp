// The Win32 backend of window/window.h, with the clock, sleep, clipboard and start-up of
// window/platform.h (the dialogs and message boxes are in dialogs_win32.cpp).
//
// One window of a class with its own DC; each window_update copies the application's pixels
// and sends WM_PAINT synchronously, which stretches the copy to the window with StretchDIBits,
// then dispatches the window's pending messages. A WM_PAINT dispatched by a message box or
// file dialog opened in the middle of a frame so paints the last whole frame, not the
// half-drawn buffer. A frame promised unchanged
// (window_frame_unchanged) is not painted again; the check for a drag outside the window that
// the WM_PAINT would have run is made all the same. Every key message is consumed, so the
// system's keyboard shortcuts (Alt+F4, Alt+Space) do nothing on the window.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "sys/message.h"
#include "sys/utf16.h"
#include "window/keymap.h"
#include "window/platform.h"
#include "window/win32_internal.h"
#include "window/window.h"

struct FbWindow {
    HWND handle = nullptr;
    WNDCLASSW window_class{};
    HDC dc = nullptr;
    BITMAPINFO* bitmap_info = nullptr;        // header and the three colour masks
    WindowEvents events{};
    int32_t width = 0, height = 0;            // outer size at creation, client size after a resize
    PresentationRect presentation;
    const uint32_t* pixels = nullptr;         // last presented, not owned
    std::vector<uint32_t> shown;              // a copy of the frame last presented, what WM_PAINT paints
    int fb_width = 0, fb_height = 0, fb_stride = 0;
    bool close_requested = false;
    bool next_unchanged = false;              // window_frame_unchanged promised the next frame
    bool cleared = false;                     // blackened by a resize since the last paint
    bool pointer_tracked = false;
    unsigned buttons_held = 0;                // bit (1 << button) per button down, the mouse captured
    std::string drop_text;                    // the paths of one drop
};

static FbWindow* window_record = nullptr;     // the one window; a closed one is freed by the next open

static constexpr DWORD window_style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;   // 0x00CA0000
static constexpr const char* program_name = "grainpeek";

// ---- start-up, clock, sleep

bool platform_init(int*, char***) {
    set_message_box_backend(win32_message_box);
    return true;
}

int32_t clock_ms() {
    static LARGE_INTEGER frequency{}, origin{};
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&origin);
    }
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    int64_t ticks = now.QuadPart - origin.QuadPart;
    int64_t ms = ticks / frequency.QuadPart * 1000 + ticks % frequency.QuadPart * 1000 / frequency.QuadPart;
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

void sleep_ms(uint32_t ms) {
    if (ms > 0) Sleep(ms);
}

// ---- keys and modifiers

int key_modifiers() {
    int bits = 0;
    if (GetKeyState(VK_SHIFT) & 0x8000) bits |= mod_shift;
    if (GetKeyState(VK_CONTROL) & 0x8000) bits |= mod_control;
    if (GetKeyState(VK_MENU) & 0x8000) bits |= mod_alt;
    if ((GetKeyState(VK_LWIN) | GetKeyState(VK_RWIN)) & 0x8000) bits |= mod_super;
    if (GetKeyState(VK_CAPITAL) & 1) bits |= mod_caps_lock;
    if (GetKeyState(VK_NUMLOCK) & 1) bits |= mod_num_lock;
    return bits;
}

static bool is_key_message(UINT message) {
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

int translate_key_message(WPARAM wparam, LPARAM lparam, const MSG* next, LONG time) {
    bool extended = (lparam >> 24) & 1;
    if (wparam == VK_CONTROL) {
        if (extended) return key_right_control;
        bool altgr_follows = next && is_key_message(next->message) && next->wParam == VK_MENU &&
                             ((next->lParam >> 24) & 1) && static_cast<LONG>(next->time) == time;
        return altgr_follows ? key_ignored : key_left_control;
    }
    if (wparam == VK_PROCESSKEY) return key_ignored;
    return key_from_scan_code(static_cast<int>((lparam >> 16) & 0x1FF));
}

// ---- the window procedure

// Reports the pointer while a left-button drag is held outside the client area.
static void report_drag_outside(FbWindow* window, HWND handle) {
    if (window->pointer_tracked || !(GetKeyState(VK_LBUTTON) & 0x8000)) return;
    POINT point{};
    if (GetCursorPos(&point) && ScreenToClient(handle, &point) && window->events.on_pointer_outside)
        window->events.on_pointer_outside(window, point.x, point.y);
}

// The mouse is captured from the first button down to the last button up, so a button
// released outside the window is seen as released.
static void mouse_button(FbWindow* window, int button, int pressed) {
    const unsigned bit = 1u << button;
    if (pressed) {
        if (window->buttons_held == 0) SetCapture(window->handle);
        window->buttons_held |= bit;
    } else {
        window->buttons_held &= ~bit;
        if (window->buttons_held == 0 && GetCapture() == window->handle) ReleaseCapture();
    }
    if (window->events.on_mouse_button) window->events.on_mouse_button(window, button, key_modifiers(), pressed);
}

// The capture taken away while buttons are held (another window took it, a dialog opened):
// their releases will not come here, so they count as released now.
static void capture_lost(FbWindow* window) {
    const unsigned held = window->buttons_held;
    window->buttons_held = 0;
    for (int button = 0; button < 32; button++)
        if ((held & (1u << button)) && window->events.on_mouse_button)
            window->events.on_mouse_button(window, button, key_modifiers(), 0);
}

static void drop_files(FbWindow* window, HDROP drop) {
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    POINT point{};
    DragQueryPoint(drop, &point);
    window->drop_text.clear();
    std::wstring path;
    for (UINT i = 0; i < count; i++) {
        // Sized by the path's own length, so a long path is not cut at 260 characters.
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        path.assign(size_t(length) + 1, L'\0');
        if (DragQueryFileW(drop, i, path.data(), length + 1) == 0) continue;
        char* utf8 = utf16_to_utf8(path.c_str());
        if (!utf8) continue;
        window->drop_text += utf8;
        window->drop_text += '\0';  // c_str() adds the empty string that ends the list
        std::free(utf8);
    }
    if (window->events.on_drop) window->events.on_drop(window, window->drop_text.c_str(), point.x, point.y);
    if (window->events.on_pointer_outside) window->events.on_pointer_outside(window, -1, -1);
    DragFinish(drop);
}

void window_close(FbWindow* window) {
    if (window) window->close_requested = true;
}

// Handles one message for an attached window. Returns false when the message must skip the
// drag check (an ignored key, the UNICODE_NOCHAR probe); *result is the procedure's result.
static bool handle_message(FbWindow* window, HWND handle, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    WindowEvents& events = window->events;
    *result = 0;
    switch (message) {
    case WM_CLOSE:
        if (events.on_close) {
            events.on_close(window);   // the application decides
            return true;
        }
        window->close_requested = true;
        return true;
    case WM_DESTROY:
        window->close_requested = true;
        return true;
    case WM_SIZE: {
        int width = LOWORD(lparam), height = HIWORD(lparam);
        window->presentation = {0, 0, width, height};
        window->width = width;
        window->height = height;
        if (window->dc) BitBlt(window->dc, 0, 0, width, height, nullptr, 0, 0, BLACKNESS);
        window->cleared = true;
        if (events.on_resize) events.on_resize(window, width, height);
        return true;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (events.on_active) events.on_active(window, message == WM_SETFOCUS ? 1 : 0);
        return true;
    case WM_PAINT:
        if (window->pixels && window->dc && window->bitmap_info) {   // a frame was presented
            const PresentationRect& to = window->presentation;
            StretchDIBits(window->dc, to.x, to.y, to.width, to.height, 0, 0, window->fb_width, window->fb_height,
                          window->shown.data(), window->bitmap_info, DIB_RGB_COLORS, SRCCOPY);
            ValidateRect(handle, nullptr);
        }
        return true;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
        MSG next{};
        bool has_next = PeekMessageW(&next, nullptr, 0, 0, PM_NOREMOVE) != 0;
        int key = translate_key_message(wparam, lparam, has_next ? &next : nullptr, GetMessageTime());
        int pressed = ((lparam >> 31) & 1) == 0 ? 1 : 0;
        int modifiers = key_modifiers();
        if (key == key_ignored) return false;
        if (events.on_key) events.on_key(window, key, modifiers, pressed);
        return true;
    }
    case WM_CHAR:
    case WM_SYSCHAR:
        if (events.on_char) events.on_char(window, static_cast<uint32_t>(wparam));
        return true;
    case WM_UNICHAR:
        if (wparam == UNICODE_NOCHAR) {
            *result = 1;
            return false;
        }
        if (events.on_char) events.on_char(window, static_cast<uint32_t>(wparam));
        return true;
    case WM_MOUSEMOVE:
        if (!window->pointer_tracked) {
            window->pointer_tracked = true;
            TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, handle, 0};
            TrackMouseEvent(&track);
        }
        if (events.on_mouse_move)
            events.on_mouse_move(window, static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam)));
        return true;
    case WM_LBUTTONDOWN: mouse_button(window, 1, 1); return true;
    case WM_LBUTTONUP: mouse_button(window, 1, 0); return true;
    case WM_RBUTTONDOWN: mouse_button(window, 2, 1); return true;
    case WM_RBUTTONUP: mouse_button(window, 2, 0); return true;
    case WM_MBUTTONDOWN: mouse_button(window, 3, 1); return true;
    case WM_MBUTTONUP: mouse_button(window, 3, 0); return true;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
        mouse_button(window, HIWORD(wparam) == XBUTTON1 ? 5 : 6, message == WM_XBUTTONDOWN ? 1 : 0);
        return true;
    case WM_MOUSEWHEEL:
        if (events.on_wheel)
            events.on_wheel(window, key_modifiers(), 0.0f, static_cast<float>(static_cast<int16_t>(HIWORD(wparam))) / 120.0f);
        return true;
    case WM_MOUSELEAVE:
        window->pointer_tracked = false;
        if (events.on_pointer_outside) events.on_pointer_outside(window, -1, -1);
        return true;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lparam) != handle) capture_lost(window);
        return true;
    case WM_DROPFILES:
        drop_files(window, reinterpret_cast<HDROP>(wparam));
        return true;
    default:
        *result = DefWindowProcW(handle, message, wparam, lparam);
        return true;
    }
}

// Messages the window handles itself, also before its FbWindow is attached.
static bool handled_message(UINT message) {
    switch (message) {
    case WM_SIZE: case WM_DESTROY: case WM_SETFOCUS: case WM_KILLFOCUS: case WM_PAINT: case WM_CLOSE:
    case WM_KEYDOWN: case WM_KEYUP: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
    case WM_CHAR: case WM_SYSCHAR: case WM_UNICHAR:
    case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN: case WM_RBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_XBUTTONDOWN: case WM_XBUTTONUP: case WM_MOUSEWHEEL:
    case WM_MOUSELEAVE: case WM_CAPTURECHANGED:
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK framebuffer_window_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* window = reinterpret_cast<FbWindow*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    if (!window) return handled_message(message) ? 0 : DefWindowProcW(handle, message, wparam, lparam);
    LRESULT result = 0;
    if (handle_message(window, handle, message, wparam, lparam, &result)) report_drag_outside(window, handle);
    return result;
}

// ---- opening, presenting, closing

static void close_on_escape(FbWindow* window, int key_code, int, int pressed) {
    if (key_code == key_escape && pressed) window->close_requested = true;
}

// Big (32x32) and small (16x16) window icons from the executable's icon resource 1, when it
// has one (the test programs have none).
static void set_icons(HWND handle) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    struct Size { WPARAM which; int pixels; };
    for (Size size : {Size{ICON_BIG, 32}, Size{ICON_SMALL, 16}}) {
        HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size.pixels, size.pixels, LR_DEFAULTCOLOR);
        if (icon) SendMessageW(handle, WM_SETICON, size.which, reinterpret_cast<LPARAM>(icon));
    }
}

static BITMAPINFO* make_bitmap_info(int fb_width, int fb_height) {
    // The header and three DWORD masks: BITMAPINFO itself holds room for one.
    auto* info = static_cast<BITMAPINFO*>(std::calloc(1, sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD)));
    if (!info) return nullptr;
    BITMAPINFOHEADER& header = info->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = fb_width;
    header.biHeight = -fb_height;             // rows top to bottom
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_BITFIELDS;
    auto* masks = reinterpret_cast<DWORD*>(info->bmiColors);
    masks[0] = 0x00FF0000;
    masks[1] = 0x0000FF00;
    masks[2] = 0x000000FF;
    return info;
}

static void destroy_window(FbWindow* window) {
    window->pixels = nullptr;
    std::free(window->bitmap_info);
    window->bitmap_info = nullptr;
    if (window->handle && window->dc) {
        ReleaseDC(window->handle, window->dc);
        DestroyWindow(window->handle);
    }
    window->handle = nullptr;
    window->dc = nullptr;
}

FbWindow* window_open(int fb_width, int fb_height) {
    if (fb_width <= 0 || fb_height <= 0) return nullptr;
    if (window_record && window_record->handle) return nullptr;   // one window at a time
    delete window_record;
    window_record = nullptr;

    wchar_t* name = utf8_to_utf16(program_name);
    if (!name) return nullptr;
    auto* window = new FbWindow;
    window->fb_width = fb_width;
    window->fb_height = fb_height;
    window->fb_stride = fb_width * 4;
    window->shown.assign(static_cast<size_t>(fb_width) * static_cast<size_t>(fb_height), 0);
    window->presentation = {0, 0, fb_width, fb_height};

    WNDCLASSW& window_class = window->window_class;
    window_class.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = framebuffer_window_proc;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.lpszClassName = name;
    // Registered by the first window_open; later ones find it there.
    if (!RegisterClassW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        std::free(name);
        delete window;
        return nullptr;
    }

    RECT rect{0, 0, fb_width, fb_height};
    AdjustWindowRect(&rect, window_style, FALSE);
    window->width = rect.right - rect.left;
    window->height = rect.bottom - rect.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - window->width) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - window->height + rect.top) / 2;
    window->handle = CreateWindowExW(0, name, name, window_style, x, y, window->width, window->height, nullptr,
                                     nullptr, nullptr, nullptr);
    std::free(name);
    window_class.lpszClassName = nullptr;     // the text is released; the class keeps its own copy
    if (!window->handle) {
        delete window;
        return nullptr;
    }
    SetWindowLongPtrW(window->handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    window->bitmap_info = make_bitmap_info(fb_width, fb_height);
    window->dc = GetDC(window->handle);
    window->events.on_key = close_on_escape;
    window_record = window;
    ShowWindow(window->handle, SW_SHOWNORMAL);
    DragAcceptFiles(window->handle, TRUE);
    set_icons(window->handle);
    return window;
}

WindowEvents* window_events(FbWindow* window) { return window ? &window->events : nullptr; }

PresentationRect* window_presentation_rect(FbWindow* window) { return window ? &window->presentation : nullptr; }

void window_client_size(FbWindow* window, int* width, int* height) {
    RECT client{};
    if (window && window->handle) GetClientRect(window->handle, &client);
    if (width) *width = client.right - client.left;
    if (height) *height = client.bottom - client.top;
}

HWND win32_window_handle() { return window_record ? window_record->handle : nullptr; }

void window_frame_unchanged(FbWindow* window) {
    if (window) window->next_unchanged = true;
}

// Wakes on messages that arrived since window_update last looked at the queue; those it left
// for other windows do not end the wait again.
void window_wait(FbWindow*, uint32_t ms) {
    if (ms > 0) MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, 0);
}

WindowUpdate window_update(FbWindow* window, const uint32_t* pixels) {
    if (!window) return window_missing;
    if (window->close_requested) {
        destroy_window(window);
        return window_closed;
    }
    if (!pixels) return window_no_pixels;
    const bool promised = window->next_unchanged && pixels == window->pixels && !window->cleared;
    window->next_unchanged = false;
    window->pixels = pixels;
    if (promised) {
        report_drag_outside(window, window->handle);
    } else {
        window->cleared = false;
        std::memcpy(window->shown.data(), pixels, window->shown.size() * 4);
        InvalidateRect(window->handle, nullptr, FALSE);
        SendMessageW(window->handle, WM_PAINT, 0, 0);
    }
    MSG message;
    while (!window->close_requested && PeekMessageW(&message, window->handle, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return window_presented;
}

// ---- clipboard

// The text goes on as CF_UNICODETEXT (the UTF-8 bytes as UTF-16), so names in any script
// arrive whole; the system makes CF_TEXT from it for programs that ask for that.
int clipboard_set_text(const char* text, size_t length) {
    if (!text && length > 0) return 1;
    wchar_t* wide = length > 0 ? utf8_to_utf16_length(text, length) : nullptr;
    if (length > 0 && !wide) return 1;
    const size_t units = wide ? std::wcslen(wide) : 0;   // the text has no inner zeros
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, (units + 1) * sizeof(wchar_t));
    auto* stored = block ? static_cast<wchar_t*>(GlobalLock(block)) : nullptr;
    if (!stored) {
        if (block) GlobalFree(block);
        std::free(wide);
        return 1;
    }
    if (units > 0) std::memcpy(stored, wide, units * sizeof(wchar_t));
    stored[units] = 0;
    GlobalUnlock(block);
    std::free(wide);

    // The window owns the clipboard when there is one (with no owner, SetClipboardData may
    // refuse after EmptyClipboard). Another program may hold the clipboard for a moment: try
    // again a few times before giving up.
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; attempt++) {
        opened = OpenClipboard(win32_window_handle()) != 0;
        if (!opened) Sleep(10);
    }
    if (!opened) {
        GlobalFree(block);
        return 1;
    }
    if (!EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, block)) {
        GlobalFree(block);
        CloseClipboard();
        return 1;
    }
    return CloseClipboard() ? 0 : 1;
}

char* clipboard_get_text() {
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; attempt++) {
        opened = OpenClipboard(win32_window_handle()) != 0;
        if (!opened) Sleep(10);
    }
    if (!opened) return nullptr;
    char* text = nullptr;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = utf16_to_utf8_length(units, wcsnlen(units, GlobalSize(data) / sizeof(wchar_t)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}
