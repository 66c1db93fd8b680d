/*
 * Turns window events into entries in a UiContext and requests for new frames. input_fill_events
 * stores both pointers in file-wide variables and puts the handlers into a WindowEvents; from then
 * on each handler first sets the frame counter, then passes on what it has to record. A key press
 * is tried as an editing key, then as a Control chord, then as a typed character, and the first
 * that applies ends it. The lookup functions keep no state and work without a window.
 */
#include "app/input.h"

#include "ui/input.h"

namespace {

// The context and frame counter the handlers write; one window, so one of each.
UiContext* input_ui = nullptr;
std::atomic<int32_t>* input_redraw = nullptr;

// Does nothing until input_fill_events has supplied a counter. The store replaces the count, so
// the latest event alone decides it.
void request_frames(int32_t n) {
    if (input_redraw) input_redraw->store(n);
}

// US-layout characters of the printable keys (codes 32..96): unshifted, shifted.
struct KeyChars {
    char plain, shifted;
};
// Letters are computed: code 67 ('C') gives 67 - 65 + 97 = 99, 'c', as the plain character. A code
// not listed, such as 33, gives two zeros, which callers take as no character.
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

// Editing keys and their EditKey.
struct EditKeyRow {
    int key;
    EditKey edit;
};
// on_key and input_edit_key both search this table, so a row added here reaches both.
constexpr EditKeyRow edit_keys[] = {
    {key_backspace, EditKey::backspace}, {key_left, EditKey::left},   {key_right, EditKey::right},
    {key_up, EditKey::up},               {key_down, EditKey::down},   {key_delete, EditKey::del},
    {key_home, EditKey::home},           {key_end, EditKey::end},     {key_enter, EditKey::enter},
    {key_kp_enter, EditKey::enter},      {key_escape, EditKey::escape},
    {key_page_up, EditKey::page_up},     {key_page_down, EditKey::page_down},
};

void on_active(FbWindow*, int) { request_frames(1); }

void on_resize(FbWindow* window, int client_width, int client_height) {
    request_frames(1);
    const PresentationRect r = input_place_framebuffer(client_width, client_height);
    int window_w = client_width, window_h = client_height;
    window_client_size(window, &window_w, &window_h);
    // The rectangle comes from the event's size but is checked against the size the window reports
    // now; when it would reach past that, the old rectangle stays.
    if (r.x + r.width <= window_w && r.y + r.height <= window_h) *window_presentation_rect(window) = r;
}

void on_key(FbWindow*, int key_code, int modifiers, int pressed) {
    request_frames(1);
    if (!pressed || !input_ui) return;
    // Searched before the Control test, whose return would otherwise swallow editing keys pressed
    // with Control held.
    for (const EditKeyRow& row : edit_keys) {
        if (row.key != key_code) continue;
        ui_input_edit_key(input_ui, row.edit);
        return;
    }
    if (modifiers & mod_control) {
        // A chord types nothing; four of them are commands.
        if (const uint8_t chord = input_chord(key_code, modifiers)) ui_input_edit_key(input_ui, EditKey(chord));
        return;
    }
    if (const char ch = input_key_char(key_code, modifiers)) ui_input_char(input_ui, ch);
}

// Typed characters already come from on_key through the key table; recording them here too would
// enter them twice.
void on_char(FbWindow*, uint32_t) { request_frames(1); }

void on_mouse_button(FbWindow*, int button, int, int pressed) {
    request_frames(2);
    if (!input_ui) return;
    // Buttons 2 and 3 change places; a number outside 1 to 3 becomes 0, the value a release sends
    // for whichever button went up.
    const int32_t gui_button = button == 1 ? 1 : button == 3 ? 2 : button == 2 ? 3 : 0;
    ui_input_button(input_ui, pressed ? gui_button : 0);
}

void on_mouse_move(FbWindow*, int x, int y) {
    request_frames(1);
    if (input_ui) ui_input_pointer(input_ui, x, y);
}

void on_wheel(FbWindow*, int, float dx, float dy) {
    request_frames(2);
    if (input_ui) ui_input_wheel(input_ui, dx, dy);
}

void on_pointer_outside(FbWindow*, int x, int y) {
    request_frames(1);
    if (input_ui) ui_input_pointer_outside(input_ui, x, y);
}

void on_drop(FbWindow*, const char* paths, int x, int y) {
    request_frames(1);
    if (input_ui) ui_input_drop(input_ui, paths, x, y);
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

// 0 doubles as the answer for no command, so a command whose EditKey value were 0 would be dropped
// by on_key.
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

// The axes are handled apart, so the picture can be squeezed in one only: a client of 1000 x 500
// gives x = (1000 - 640) / 2 = 180 and width 640, but height 500.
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

// All filled tables share these pointers: a second call with another `ui` also redirects the
// handlers installed earlier.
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
