// Value boxes: a number in braces that the wheel and right-drags step and that a click opens
// for typing in an editor drawn in the overlay.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/context.h"
#include "ui/widgets.h"

namespace {

constexpr const char* hex_charset = "Xx0123456789ABCDEFabcdef";
constexpr const char* dec_charset = "-0123456789";

bool is_space(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Reads a number the way a %X conversion does: spaces skipped, an optional 0x or 0X prefix,
// hexadecimal digits up to the first other character. Values beyond 32 bits saturate (a
// long typed number must clamp to the maximum, not wrap to a small value). False when no
// digit can be read.
bool parse_hex(const char* s, uint32_t* out) {
    while (is_space(*s)) ++s;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hex_digit(s[2]) >= 0) s += 2;
    if (hex_digit(*s) < 0) return false;
    uint64_t v = 0;
    for (; hex_digit(*s) >= 0; ++s) {
        v = v * 16 + uint64_t(hex_digit(*s));
        if (v > UINT32_MAX) v = UINT32_MAX + uint64_t(1);  // stays above the range
    }
    *out = v > UINT32_MAX ? UINT32_MAX : uint32_t(v);
    return true;
}

// Reads a number the way a %d conversion does: spaces skipped, an optional sign, decimal
// digits. Saturates at the 32-bit range. False when no digit can be read.
bool parse_dec(const char* s, int32_t* out) {
    while (is_space(*s)) ++s;
    bool negative = false;
    if (*s == '-' || *s == '+') negative = *s++ == '-';
    if (*s < '0' || *s > '9') return false;
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (*s - '0');
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
    return true;
}

// The text a paste puts into the editor: the clipboard's number in the box's own format
// ("0x%X" for hexadecimal boxes, "%d" for decimal ones). The clipboard text, spaces around
// it dropped, must be exactly one number in the box's base (hexadecimal: an optional 0x or
// 0X prefix); anything else pastes nothing (false).
bool paste_text(bool hex, char* out, size_t out_size) {
    char* clip = ui_ctx.clipboard.get_text ? ui_ctx.clipboard.get_text() : nullptr;
    if (!clip) return false;
    const char* s = clip;
    while (is_space(*s)) ++s;
    size_t n = std::strlen(s);
    while (n > 0 && is_space(s[n - 1])) --n;
    const std::string number(s, n);
    std::free(clip);
    const char* digits = number.c_str();
    if (hex && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
    if (*digits == '-' && !hex) ++digits;
    if (*digits == '\0') return false;
    for (const char* d = digits; *d; ++d)
        if (hex ? hex_digit(*d) < 0 : (*d < '0' || *d > '9')) return false;
    if (hex) {
        uint32_t value = 0;
        if (!parse_hex(number.c_str(), &value)) return false;
        std::snprintf(out, out_size, "0x%X", value);
    } else {
        int32_t value = 0;
        if (!parse_dec(number.c_str(), &value)) return false;
        std::snprintf(out, out_size, "%d", value);
    }
    return true;
}

// Index of the caret in buf; a caret left pointing elsewhere (another buffer) counts as the end.
size_t caret_index(const char* buf, size_t len) {
    const auto caret = reinterpret_cast<uintptr_t>(ui_ctx.caret_pos);
    const auto start = reinterpret_cast<uintptr_t>(buf);
    return caret >= start && caret <= start + len ? size_t(caret - start) : len;
}

// Applies the typed text and edit keys of this frame to buf. Returns false when Enter or
// Escape closed the editor.
bool apply_typing(char* buf, size_t& len, size_t& caret, bool& changed) {
    const UiContext& c = ui_ctx;
    for (int32_t i = 0; i < c.text_input_pos; ++i) {
        const char b = c.text_input[i];
        if (b == '\0') break;
        if (b == edit_key_lead) {
            if (i + 1 >= c.text_input_pos) break;
            const auto key = static_cast<EditKey>(c.text_input[++i]);
            switch (key) {
            case EditKey::backspace:
                if (caret > 0) {
                    std::memmove(buf + caret - 1, buf + caret, len - caret + 1);
                    --caret;
                    --len;
                    changed = true;
                }
                break;
            case EditKey::left:
                if (caret > 0) --caret, changed = true;
                break;
            case EditKey::right:
                if (caret < len) ++caret, changed = true;
                break;
            case EditKey::del:
                if (caret < len) {
                    std::memmove(buf + caret, buf + caret + 1, len - caret);
                    --len;
                    changed = true;
                }
                break;
            case EditKey::home:
                caret = 0;
                changed = true;
                break;
            case EditKey::end:
                caret = len;
                changed = true;
                break;
            case EditKey::enter:
            case EditKey::escape:
                return false;
            case EditKey::paste:
                // The pasted number replaces the text; the caret goes after it.
                if (char pasted[ui_edit_text_size]; paste_text(c.edit_charset == hex_charset, pasted, sizeof pasted)) {
                    len = std::strlen(pasted);
                    std::memcpy(buf, pasted, len + 1);
                    caret = len;
                    changed = true;
                }
                break;
            default:
                break;
            }
            continue;
        }
        if (c.edit_charset && !std::strchr(c.edit_charset, b)) continue;
        if (len >= size_t(ui_edit_max_chars)) continue;
        std::memmove(buf + caret + 1, buf + caret, len - caret + 1);
        buf[caret++] = b;
        ++len;
        changed = true;
    }
    return true;
}

// Ctrl+C in an open editor puts the box's value, as the box shows it, on the clipboard.
bool copy_asked(bool editing) { return editing && ui_edit_key_count(EditKey::copy) > 0; }

void copy_text(const char* text) {
    if (ui_ctx.clipboard.set_text) ui_ctx.clipboard.set_text(text, std::strlen(text));
}

// Whether the open editor belongs to the box the current pane places next.
bool editor_is_next(const Pane* p) {
    const UiContext& c = ui_ctx;
    return c.current_pane == p && ui_overlay_is_mine(p->widget_count + 1, OverlayKind::editor);
}

// Applies this frame's typing to buf, the open editor's text. Enter or Escape close the
// editor (before the box is drawn, so this very frame shows it closed): false then.
bool take_typing(char* buf) {
    UiContext& c = ui_ctx;
    size_t len = strnlen(buf, ui_edit_max_chars);
    buf[len] = '\0';
    size_t caret = caret_index(buf, len);
    bool changed = false;
    // Enter or Escape close it even when the text input had no room left for their keys.
    const bool still_open =
        apply_typing(buf, len, caret, changed) && !(c.key_flags & (keyflag_enter | keyflag_escape));
    c.caret_pos = buf + caret;
    buf[len] = '\0';
    if (!still_open) {
        ui_overlay_close();
        return false;
    }
    if (!c.edit_started) {
        c.edit_started = true;
    } else if (changed) {
        c.caret_restart = true;
        c.overlay.scroll_x = c.overlay.w / 2 - 8 * int32_t(caret);
        ui_clamp_scroll(&c.overlay);
    }
    return true;
}

// Draws the box "{buf}" and, while its editor is open, the editor over it; a click on the
// closed box opens the editor from the next frame on.
void draw_box(char* buf) {
    UiContext& c = ui_ctx;
    Pane* p = c.current_pane;
    const size_t len = strnlen(buf, ui_edit_max_chars);
    buf[len] = '\0';
    std::snprintf(c.scratch_text, sizeof c.scratch_text, "{%s}", buf);
    const bool clicked = ui_text_button(c.scratch_text) != 0;
    const int32_t n = ++p->widget_count;

    if (ui_overlay_is_mine(n, OverlayKind::editor)) {
        if (len < size_t(ui_edit_max_chars)) {
            buf[len] = ' ';
            buf[len + 1] = '\0';
        }
        ui_save_context();
        c.row_extra = 1;
        c.row_index = 0;
        c.pad_x = 0;
        c.pad_y = 0;
        c.margin_y = 0;
        if (ui_pane_begin(&c.overlay)) {
            c.edit_open = true;
            ui_label(buf);
            ui_pane_end();
        }
        ui_restore_context();
        buf[len] = '\0';
        return;
    }
    if (clicked) {
        ui_overlay_open(n, OverlayKind::editor, c.column_width, c.hbar_h + c.margin_y, 0);
        c.caret_restart = true;
        c.caret_pos = buf;
        c.edit_started = false;
    }
}

}  // namespace

void ui_text_edit(char* buf) {
    Pane* p = ui_ctx.current_pane;
    if (!p) return;
    if (editor_is_next(p)) take_typing(buf);
    draw_box(buf);
}

int ui_hex_box(uint32_t* value, uint32_t maximum, uint32_t step) {
    UiContext& c = ui_ctx;
    Pane* p = c.current_pane;
    if (!p) return 0;
    const uint32_t old = *value;
    int changed = 0;
    const bool editing = editor_is_next(p);
    bool open = false;
    if (editing) {
        c.edit_charset = hex_charset;
        open = take_typing(c.hex_edit_text);
        c.edit_charset = nullptr;
        uint32_t typed;
        if (parse_hex(c.hex_edit_text, &typed)) *value = typed;
        if (*value > maximum) *value = maximum;
    }
    if (open) {
        draw_box(c.hex_edit_text);
    } else if (c.overlay_owner) {
        // Inert while another overlay is open: plain text, keeping the pane's widget numbers.
        // It places no area of its own, so it takes no wheel or drag either.
        std::snprintf(c.scratch_text, sizeof c.scratch_text, "{0x%X}", *value);
        ui_label(c.scratch_text);
        ++p->widget_count;
        if (*value > maximum) *value = maximum;
        return 0;
    } else {
        std::snprintf(c.hex_edit_text, sizeof c.hex_edit_text, "0x%X", *value);
        draw_box(c.hex_edit_text);
    }
    if (const int s = ui_wheel_step(); s != 0) {
        if (s < 0 && *value < step)
            *value = 0;
        else {
            const int64_t v = int64_t(*value) + int64_t(s) * int64_t(step);
            *value = v > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(v);
        }
        changed = 1;
    } else if (const int32_t d = ui_drag_step(); d != 0) {
        const uint64_t moved = uint64_t(d > 0 ? int64_t(d) : -int64_t(d)) * step;
        if (d > 0)
            *value = moved > *value ? 0 : uint32_t(*value - moved);
        else
            *value = *value + moved > UINT32_MAX ? UINT32_MAX : uint32_t(*value + moved);
        changed = 1;
    }
    if (*value > maximum) *value = maximum;
    if (copy_asked(editing)) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", *value);
        copy_text(text);
    }
    // Typed values count as a change only when they survive the clamp: a number beyond the
    // range left in the editor is no change in every frame.
    return changed || (editing && *value != old) ? 1 : 0;
}

int ui_dec_box(int32_t* value, int32_t minimum, int32_t maximum) {
    UiContext& c = ui_ctx;
    Pane* p = c.current_pane;
    if (!p) return 0;
    const int32_t old = *value;
    int changed = 0;
    const bool editing = editor_is_next(p);
    bool open = false;
    int64_t v = *value;
    if (editing) {
        c.edit_charset = dec_charset;
        open = take_typing(c.dec_edit_text);
        c.edit_charset = nullptr;
        int32_t typed;
        if (parse_dec(c.dec_edit_text, &typed)) v = typed;
        v = v < minimum ? minimum : v > maximum ? maximum : v;
        *value = int32_t(v);
    }
    if (open) {
        draw_box(c.dec_edit_text);
    } else if (c.overlay_owner) {
        std::snprintf(c.scratch_text, sizeof c.scratch_text, "{%d}", *value);
        ui_label(c.scratch_text);
        ++p->widget_count;
        if (*value < minimum) *value = minimum;
        else if (*value > maximum) *value = maximum;
        return 0;
    } else {
        std::snprintf(c.dec_edit_text, sizeof c.dec_edit_text, "%d", *value);
        draw_box(c.dec_edit_text);
    }
    if (const int s = ui_wheel_step(); s != 0) {
        v += s;
        changed = 1;
    } else if (const int32_t d = ui_drag_step(); d != 0) {
        v -= d;
        changed = 1;
    }
    if (v < minimum) v = minimum;
    else if (v > maximum) v = maximum;
    *value = int32_t(v);
    if (copy_asked(editing)) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", *value);
        copy_text(text);
    }
    return changed || (editing && *value != old) ? 1 : 0;
}
