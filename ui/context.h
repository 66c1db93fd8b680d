// The toolkit's state, panes, layout, the button entry point, the overlay and the end of a
// frame.
//
// One process-wide UiContext, `ui_ctx`, holds all toolkit state in fixed storage (nothing is
// allocated per frame; only a drop allocates its copy of the paths). Main thread only.
//
// A frame:  set ui_ctx.root_clip = {0, 0, 640, 616}, pad_x = pad_y = 8;
//           for each pane: if (ui_pane_begin(&pane)) { widgets...; ui_pane_end(); }
//           ui_end_frame(clock_ms());
// Input arrives between frames through the calls of ui/input.h, which write the input
// fields below and call ui_mouse_button; widgets react in the next frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/draw.h"

// A rectangular region of the screen. The application keeps its panes for the whole run
// (designated initializers: Pane{.x = 432, .y = 0, .w = 208, .h = 300, .bg_color = ...,
// .no_scroll = true, .wheel_widgets = true}); the toolkit owns one more, ui_ctx.overlay.
struct Pane {
    int32_t x = 0, y = 0, w = 0, h = 0;  // moved and shrunk by ui_pane_begin to fit root_clip
    uint32_t bg_color = 0;               // 0xRRGGBBAA, painted at every begin
    int32_t scroll_x = 0, scroll_y = 0;  // always 0 or negative; added to everything drawn
    int32_t content_w = 0, content_h = 0;  // grown by text drawn in the pane; never shrink
    int32_t cursor_x = 0, cursor_y = 0;  // layout cursor, relative to the scrolled origin
    int32_t widget_count = 0;            // drop-downs and value boxes placed this frame
    bool no_scroll = false;              // no key, wheel or right-drag scrolling, no bars
    bool wheel_widgets = false;          // ui_wheel_step may hand wheel steps to widgets
};

// key_flags bits (set by the key handler, cleared by ui_end_frame).
enum KeyFlag : uint8_t {
    keyflag_up = 0x01, keyflag_down = 0x02, keyflag_left = 0x04, keyflag_right = 0x08,
    keyflag_zero = 0x10,    // the text of this key began with the digit 0
    keyflag_enter = 0x20, keyflag_escape = 0x40,
    keyflag_text = 0x80,    // text was appended to text_input
};

// Editing keys reach text_input as the two bytes edit_key_lead, code, in the order pressed;
// so do Page Up and Page Down and the Control chords, which type no text: Ctrl+Z undo,
// Ctrl+Y and Ctrl+Shift+Z redo, Ctrl+C copy, Ctrl+V paste.
inline constexpr char edit_key_lead = 0x01;
enum class EditKey : uint8_t {
    backspace = 2, left = 3, right = 4, up = 5, down = 6, del = 7, home = 11, end = 12,
    enter = 13, escape = 14, page_up = 15, page_down = 16,
    undo = 17, redo = 18, copy = 19, paste = 20,
};

using FillHook = void (*)(Rect r, uint32_t color);

// What an overlay shows: a widget finds an overlay its own only when it is of its kind.
enum class OverlayKind : uint8_t { list, editor };

// The clipboard as the value boxes use it (Ctrl+C, Ctrl+V); the application installs the
// window layer's after ui_init. Either slot may be null: nothing is copied or pasted.
struct UiClipboard {
    char* (*get_text)() = nullptr;                               // a new text (std::free), or null
    int (*set_text)(const char* text, size_t length) = nullptr;  // 0 on success
};

inline constexpr int ui_text_input_size = 256;  // 255 bytes of text and a terminating 0
inline constexpr int ui_scratch_size = 256;
inline constexpr int ui_edit_text_size = 16;    // 12 characters, a display space and the 0
inline constexpr int ui_edit_max_chars = 12;

struct UiContext {
    // current pane
    Pane* current_pane = nullptr;  // the pane begun last (stays set after ui_pane_end)
    Rect pane_clip;                // its visible rectangle (minus scroll bars)
    // clipping: bounds every pane; the frame loop sets (0, 0, 640, 616) each frame
    Rect root_clip;
    // shades derived from the current pane's colour by ui_pane_begin
    uint32_t pane_color = 0, hover_color = 0, pressed_color = 0, idle_color = 0;
    bool force_pressed = false;    // next click area is drawn pressed (selected list item)
    // layout values, set freely by the application between widgets
    int32_t column_width = 0;      // widget cell width
    int32_t line_height = 0;       // layout row height
    int32_t pad_x = 0, pad_y = 0;  // cursor start in a pane; cells are column_width + pad_x apart
    int32_t row_extra = 0;         // a row holds row_extra + 1 widgets
    int32_t row_index = 0;         // widgets placed in the current row
    UiPoint last_widget_pos;       // cursor of the last label / button / box placed
    // metrics, fixed by ui_font_init (step_y is doubled once by the manual)
    int32_t step_x = 0, step_y = 0, margin_x = 0, margin_y = 0, vbar_w = 0, hbar_h = 0;
    // text
    int32_t text_clip_w = 0;       // 0 = no limit (set by ui_text_button)
    char* caret_pos = nullptr;     // the byte before which the caret is drawn
    int32_t shear_rows = 0;        // 0, or N: each further N rows of a blit move 1 pixel right
    UiImage* font_sheet = nullptr;

    // input, written between frames by the handlers (per frame: cleared by ui_end_frame)
    int32_t pointer_x = 0, pointer_y = 0;
    UiPoint outside_point{-1, -1};  // last point from on_pointer_outside; (-1, -1) when none
    bool pointer_gone = false;      // the pointer left the window while a button was held; it
                                    // stays at its last place until the release
    bool pointer_moved = false;     // per frame
    bool button_changed = false;    // per frame
    bool button_released = false;   // per frame
    int32_t wheel_x = 0, wheel_y = 0;  // per frame, whole notches, positive away from the user
    bool wheel_moved = false;       // per frame
    char text_input[ui_text_input_size] = {};  // per frame: typed text and EditKey sequences
    int32_t text_input_pos = 0;     // write position
    int32_t text_input_free = ui_text_input_size - 1;
    uint8_t key_flags = 0;          // per frame, KeyFlag bits
    char* dropped_paths = nullptr;  // owned copy of the last drop's zero-terminated paths, or null
    size_t dropped_size = 0;        // their length in bytes, the zeros included
    size_t dropped_next = 0;        // iteration position of next_dropped_path
    UiPoint drop_point{-1, -1};

    // button state, kept by ui_mouse_button (buttons 1 left, 2 middle, 3 right, 0 none)
    int32_t held_button = 0;
    UiPoint press_point, release_point;
    int32_t released_button = 0;
    UiPoint drag_origin;
    int32_t drag_last_y = 0;

    // routing
    bool pane_hovered = false;     // the current pane takes pointer input
    Rect last_area;                // the last rectangle given to ui_click_area

    // overlay: the one open drop-down list or value-box editor
    Pane overlay;
    Pane* overlay_owner = nullptr; // pane holding the widget whose overlay is open, or null
    int32_t overlay_widget = 0;    // that widget's number in its pane
    OverlayKind overlay_kind = OverlayKind::list;
    bool overlay_live = false;     // an overlay opened by a click is showing
    bool edit_open = false;        // a value-box editor is showing
    bool overlay_drawn = false;    // its widget opened or drew it in this frame
    bool frame_begun = false;      // a pane was begun since the last ui_end_frame
    bool frame_owed = false;       // an overlay closed while this frame was drawn
    bool overlay_closing = false;  // Enter or Escape close it in this frame: nothing is inert
    UiContext* saved_context = nullptr;  // room for ui_save_context (set by ui_init)

    // drop-down lists (ui/widgets.h)
    int32_t* list_selection = nullptr;
    const char** list_label = nullptr;
    int32_t item_index = 0;        // next item of a pass; after it, the item count
    bool quiet_pass = false;
    const char* first_item_text = nullptr;
    const char* last_item_text = nullptr;
    bool list_center_due = false;
    bool list_shown = false;

    // value boxes
    char hex_edit_text[ui_edit_text_size] = {};
    char dec_edit_text[ui_edit_text_size] = {};
    const char* edit_charset = nullptr;  // accepted characters; null: any
    bool edit_started = false;

    // caret blink (ui_end_frame)
    int32_t caret_phase = 0;       // 0 or 512
    int32_t caret_base_time = 0;
    bool caret_restart = false;    // set when editing starts or the text changes
    uint32_t caret_color = 0;      // 0xRRGGBBAA

    // resources
    FillHook fill_hook = nullptr;  // every rectangle of the toolkit is drawn through it
    UiClipboard clipboard;         // installed by the application after ui_init
    UiImage* image_registry = nullptr;
    char scratch_text[ui_scratch_size] = {};  // widgets compose their display text here
    Surface* framebuffer = nullptr;  // target of fills and blits
};

// The toolkit's one context.
extern UiContext ui_ctx;

// ---------------------------------------------------------------------------------------
// Start and end.

// Resets ui_ctx, makes `framebuffer` (not owned, must outlive the toolkit) the target of
// every fill and blit, sets fill_hook to ui_fill_rect and builds the font sheet with the text
// metrics (ui/text.h). Returns null, or a reason ("image ctor failed") for "init failure: %s".
const char* ui_init(Surface* framebuffer);

// Destroys the registered images, releases the dropped paths and resets ui_ctx.
void ui_shutdown();

// End of a frame, with now = clock_ms(): chooses caret_color (white in the first 512 ms
// after a restart request, then black and white alternating every 512 ms; it changes only
// here) and clears the per-frame input: text_input, key_flags, wheel, button_released,
// pointer_moved, button_changed, wheel_moved. Held button, pointer and drops survive.
// After a drawn frame (one that began a pane) an open overlay whose widget neither opened
// nor drew it in that frame is closed: its owner is gone, and nothing else could close it.
// Returns true when the screen needs one more drawn frame: an overlay closed while the frame
// was drawn, so the frame still shows it (or the hole the panes left around it).
bool ui_end_frame(int32_t now_ms);

// ---------------------------------------------------------------------------------------
// Panes.

// Begins `pane` (not null): keeps it inside root_clip (moved back, shrunk only when larger),
// puts the cursor at (pad_x, pad_y), decides whether it takes pointer input (strictly under
// the pointer and not shadowed by an open overlay), derives the shades, paints the background
// (around the open overlay), and for a hovered scrollable pane applies keys, wheel and
// right-drag scrolling and draws its scroll bars. A left click that started outside the open
// overlay closes it when its owner pane begins, and clicks nothing. Returns 1 when widgets
// may be placed (then call ui_pane_end), 0 for a pane of width or height 0 or less.
int ui_pane_begin(Pane* pane);

// Ends the pane begun last. Changes no drawing state.
void ui_pane_end();

// Next row: cursor_y + line_height, cursor_x = pad_x, row_index = 0.
void ui_newline();

// Row advance after a widget: the next cell of the row (cursor_x + pad_x + column_width), or
// the next row once row_extra + 1 widgets stand in it.
void ui_row_advance();

// Records a press (button 1, 2 or 3) or a release (0) at (x, y). Called by the input
// handlers, and with (0, 0, 0) by the toolkit to take a click so no later area sees it.
void ui_mouse_button(int32_t x, int32_t y, int32_t button);
// The same on a given context (used by the input handlers on the context they were given).
void ui_context_mouse_button(UiContext* ctx, int32_t x, int32_t y, int32_t button);

// The editing keys of this frame's text_input in the order they came: starting with
// *pos = 0, each call returns the next one and advances *pos past it; false after the last.
bool ui_next_edit_key(int32_t* pos, EditKey* key);

// How many times `key` came in this frame's text_input.
int32_t ui_edit_key_count(EditKey key);

// Keeps the pane's scroll offsets between (h - content_h - 2 pad_y, w - content_w - 2 pad_x)
// and 0, with the padding values current at the call.
void ui_clamp_scroll(Pane* pane);

// Copies the whole context into saved_context / puts back its drawing and layout state while
// keeping the input, button state, pane_hovered, the overlay Pane and its open state, the
// item counter and the edit and caret state as they are at the restore.
void ui_save_context();
void ui_restore_context();

// ---------------------------------------------------------------------------------------
// The overlay protocol (used by drop-down lists and value boxes).

// Opens the overlay of the given kind for widget `widget` of the current pane: clears ui_ctx.overlay, makes it
// black, w x h, anchored at last_widget_pos of the current pane plus `below` pixels (at
// least at the pane's own corner). A list (below > 0) that would run past the bottom of
// root_clip opens upwards, its bottom on the widget's top, when there is more room above;
// either way it is shortened to the room it has. It is drawn from the next frame on.
void ui_overlay_open(int32_t widget, OverlayKind kind, int32_t w, int32_t h, int32_t below);

// Closes the overlay: owner none, overlay_live and edit_open cleared. Closing one that was
// showing makes the end of the frame ask for one more.
void ui_overlay_close();

// Whether the open overlay is drawn over everything in this frame: the other panes paint
// around it, their text and buttons keep off it. A frame that begins with Enter or Escape
// pressed while an overlay shows is drawn as if it were closed, since its widget closes it
// in that frame: the frame that takes the key shows the widget closed. (Input is kept from
// everything outside an open overlay in that frame too.)
bool ui_overlay_covers();

// Draws the pane's vertical scroll bar over what is drawn in it, when its content is taller
// than the pane (a list shows its bar whether or not the pointer is over it).
void ui_draw_vertical_bar(const Pane* pane);

// Whether the overlay belongs to widget `widget` of the current pane, a widget of that kind
// (a widget placed under the number of one that is no longer drawn never takes its overlay).
bool ui_overlay_is_mine(int32_t widget, OverlayKind kind);
