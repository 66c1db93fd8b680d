#include "ui/input.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sys/memory.h"

namespace {

// The context and frame counter the handlers write; one window, so one of each.
UiContext* input_ui = nullptr;
std::atomic<int32_t>* input_redraw = nullptr;

void request_frames(int32_t n) {
    if (input_redraw) input_redraw->store(n);
}

// US-layout characters of the printable keys (codes 32..96): unshifted, shifted.
struct KeyChars {
    char plain, shifted;
};
constexpr KeyChars printable_chars(int code) {
    switch (code) {
    case 32: return {' ', ' '};
    case 39: return {'\'', '"'};
    case 44: return {',', '<'};
    case 45: return {'-', '_'};
    case 46: return {'.', '>'};
    case 47: return {'/', '?'};
    case 48: return {'0', ')'};
    case 49: return {'1', '!'};
    case 50: return {'2', '@'};
    case 51: return {'3', '#'};
    case 52: return {'4', '$'};
    case 53: return {'5', '%'};
    case 54: return {'6', '^'};
    case 55: return {'7', '&'};
    case 56: return {'8', '*'};
    case 57: return {'9', '('};
    case 59: return {';', ':'};
    case 61: return {'=', '+'};
    case 91: return {'[', '{'};
    case 92: return {'\\', '|'};
    case 93: return {']', '}'};
    case 96: return {'`', '~'};
    default: break;
    }
    if (code >= 'A' && code <= 'Z') return {char(code - 'A' + 'a'), char(code)};
    return {0, 0};
}

// Editing keys: their EditKey and the key_flags bit they also set.
struct EditKeyRow {
    int key;
    EditKey edit;
    uint8_t flag;
};
constexpr EditKeyRow edit_keys[] = {
    {key_backspace, EditKey::backspace, 0},  {key_left, EditKey::left, keyflag_left},
    {key_right, EditKey::right, keyflag_right}, {key_up, EditKey::up, keyflag_up},
    {key_down, EditKey::down, keyflag_down},    {key_delete, EditKey::del, 0},
    {key_home, EditKey::home, 0},               {key_end, EditKey::end, 0},
    {key_enter, EditKey::enter, keyflag_enter}, {key_kp_enter, EditKey::enter, keyflag_enter},
    {key_escape, EditKey::escape, keyflag_escape},
    {key_page_up, EditKey::page_up, 0},         {key_page_down, EditKey::page_down, 0},
};

void append_text(UiContext& c, const char* bytes, int32_t n) {
    c.key_flags = uint8_t(c.key_flags | keyflag_text);
    if (bytes[0] == '0') c.key_flags = uint8_t(c.key_flags | keyflag_zero);
    std::memcpy(c.text_input + c.text_input_pos, bytes, size_t(n));
    c.text_input_pos += n;
    c.text_input_free -= n;
    c.text_input[c.text_input_pos] = '\0';
}

void on_active(FbWindow*, int) { request_frames(1); }

void on_resize(FbWindow* window, int client_width, int client_height) {
    request_frames(1);
    const PresentationRect r = input_place_framebuffer(client_width, client_height);
    int window_w = client_width, window_h = client_height;
    window_client_size(window, &window_w, &window_h);
    if (r.x + r.width <= window_w && r.y + r.height <= window_h) *window_presentation_rect(window) = r;
}

void append_edit_key(UiContext& c, EditKey key) {
    if (c.text_input_free < 2) return;
    const char seq[2] = {edit_key_lead, char(key)};
    append_text(c, seq, 2);
}

void on_key(FbWindow*, int key_code, int modifiers, int pressed) {
    request_frames(1);
    if (!pressed || !input_ui) return;
    UiContext& c = *input_ui;
    for (const EditKeyRow& row : edit_keys) {
        if (row.key != key_code) continue;
        c.key_flags = uint8_t(c.key_flags | row.flag);
        append_edit_key(c, row.edit);
        return;
    }
    if (modifiers & mod_control) {
        // A chord types nothing; four of them are commands.
        if (const uint8_t chord = input_chord(key_code, modifiers)) append_edit_key(c, EditKey(chord));
        return;
    }
    const char ch = input_key_char(key_code, modifiers);
    if (ch != 0 && c.text_input_free >= 1) append_text(c, &ch, 1);
}

void on_char(FbWindow*, uint32_t) { request_frames(1); }

void on_mouse_button(FbWindow*, int button, int, int pressed) {
    request_frames(2);
    if (!input_ui) return;
    UiContext& c = *input_ui;
    const int32_t gui_button = button == 1 ? 1 : button == 3 ? 2 : button == 2 ? 3 : 0;
    if (!pressed && c.pointer_gone) {
        // Let go outside the window: the release is outside every area, and the pointer is
        // no longer over the place where it was last seen.
        c.pointer_gone = false;
        c.pointer_x = c.pointer_y = -1;
    }
    ui_context_mouse_button(&c, c.pointer_x, c.pointer_y, pressed ? gui_button : 0);
}

void on_mouse_move(FbWindow*, int x, int y) {
    request_frames(1);
    if (!input_ui) return;
    input_ui->pointer_x = x;
    input_ui->pointer_y = y;
    input_ui->pointer_moved = true;
    input_ui->pointer_gone = false;
}

// Whole notches, truncated toward zero; out-of-range or NaN deltas count as no movement.
int32_t notches(float delta) {
    if (!(std::fabs(delta) < 1e9f)) return 0;
    return int32_t(std::trunc(delta));
}

void on_wheel(FbWindow*, int, float dx, float dy) {
    request_frames(2);
    if (!input_ui) return;
    input_ui->wheel_x = notches(dx);
    input_ui->wheel_y = notches(dy);
    input_ui->wheel_moved = true;
}

// The pointer left the window (-1, -1) or is reported outside it. While a button is held a
// drag goes on from where the pointer was last seen: the pointer stays there (or follows
// the real position where the window reports one), so a drag measured from its start does
// not jump to (-1, -1).
void on_pointer_outside(FbWindow*, int x, int y) {
    request_frames(1);
    if (!input_ui) return;
    UiContext& c = *input_ui;
    const bool gone = x == -1 && y == -1;
    if (gone && c.held_button != 0) {
        c.pointer_gone = true;
    } else {
        c.pointer_x = x;
        c.pointer_y = y;
        c.pointer_gone = false;
    }
    c.outside_point = UiPoint{x, y};
    c.pointer_moved = true;
}

void on_drop(FbWindow*, const char* paths, int x, int y) {
    request_frames(1);
    if (!input_ui) return;
    UiContext& c = *input_ui;
    std::free(c.dropped_paths);
    // The list's length: zero-terminated paths up to the empty string that ends it.
    size_t n = 0;
    if (paths)
        while (paths[n]) n += std::strlen(paths + n) + 1;
    c.dropped_paths = static_cast<char*>(alloc_or_die(n + 1));
    if (n) std::memcpy(c.dropped_paths, paths, n);
    c.dropped_paths[n] = '\0';
    c.dropped_size = n;
    c.dropped_next = 0;
    c.drop_point = UiPoint{x, y};
}

}  // namespace

char input_key_char(int key_code, int modifiers) {
    const bool shift = (modifiers & mod_shift) != 0;
    if (key_code >= 32 && key_code <= 96) {
        const KeyChars k = printable_chars(key_code);
        return shift ? k.shifted : k.plain;
    }
    if (key_code >= key_kp_0 && key_code <= key_kp_9) return char('0' + (key_code - key_kp_0));
    switch (key_code) {
    case key_kp_decimal: return '.';
    case key_kp_divide: return '/';
    case key_kp_multiply: return '*';
    case key_kp_subtract: return '-';
    case key_kp_add: return '+';
    default: return 0;
    }
}

uint8_t input_chord(int key_code, int modifiers) {
    if (!(modifiers & mod_control)) return 0;
    const bool shift = (modifiers & mod_shift) != 0;
    switch (key_code) {
    case 'Z': return uint8_t(shift ? EditKey::redo : EditKey::undo);
    case 'Y': return uint8_t(EditKey::redo);
    case 'C': return uint8_t(EditKey::copy);
    case 'V': return uint8_t(EditKey::paste);
    default: return 0;
    }
}

uint8_t input_edit_key(int key_code) {
    for (const EditKeyRow& row : edit_keys)
        if (row.key == key_code) return uint8_t(row.edit);
    return 0;
}

PresentationRect input_place_framebuffer(int32_t client_width, int32_t client_height) {
    constexpr int32_t fb_w = 640, fb_h = 616;
    PresentationRect r;
    if (client_width > fb_w) {
        r.x = (client_width - fb_w) / 2;
        r.width = fb_w;
    } else {
        r.width = client_width;
    }
    if (client_height > fb_h) {
        r.y = (client_height - fb_h) / 2;
        r.height = fb_h;
    } else {
        r.height = client_height;
    }
    return r;
}

void input_fill_events(WindowEvents* events, UiContext* ui, std::atomic<int32_t>* redraw_frames) {
    input_ui = ui;
    input_redraw = redraw_frames;
    events->on_active = on_active;
    events->on_resize = on_resize;
    events->on_key = on_key;
    events->on_char = on_char;
    events->on_mouse_button = on_mouse_button;
    events->on_mouse_move = on_mouse_move;
    events->on_wheel = on_wheel;
    events->on_pointer_outside = on_pointer_outside;
    events->on_drop = on_drop;
}

void input_install_handlers(FbWindow* window, UiContext* ui, std::atomic<int32_t>* redraw_frames) {
    input_fill_events(window_events(window), ui, redraw_frames);
}
