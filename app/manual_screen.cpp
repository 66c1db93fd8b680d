/*
 * Draws the manual and its contents list in one pane and jumps between them by setting that pane's
 * scroll_y. The first call of manual_screen builds the list from the text's headings and later
 * calls reuse it. Each call sets the layout fields of ui_ctx anew, draws the text, goes back to
 * the pane's top to draw the entries there, and then draws the two button panes.
 */
#include "app/manual_screen.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "app/app_state.h"
#include "sys/memory.h"
#include "ui/manual_text.h"

ContentsEntry* manual_contents = nullptr;

// Only a line that follows a newline can be a heading, so the text's first line never is one.
// `target` drops by 16 per newline, after the entry is made: a heading behind the third newline
// gets -32.
void manual_build_contents(const char* text, size_t size) {
    if (manual_contents) return;
    // From now on text and scrolling step by 32 pixels, everywhere.
    ui_ctx.step_y *= 2;
    ContentsEntry** tail = &manual_contents;
    int32_t target = 0;
    int count = 0;
    for (size_t i = 0; i < size; i++) {
        if (text[i] != '\n') continue;
        if (i + 1 < size && std::isalnum(static_cast<unsigned char>(text[i + 1]))) {
            size_t end = i + 1;
            while (end < size && text[end] != '\n') end++;
            int length = int(end - (i + 1));
            // This first call only measures. The precision stops it at the heading's end, which is
            // a newline and not a null byte.
            int needed = std::snprintf(nullptr, 0, "[%d] %.*s", count, length, text + i + 1);
            auto* entry = static_cast<ContentsEntry*>(calloc_or_die(1, sizeof(ContentsEntry)));
            entry->text = static_cast<char*>(alloc_or_die(size_t(needed) + 1));
            std::snprintf(entry->text, size_t(needed) + 1, "[%d] %.*s", count, length, text + i + 1);
            entry->target = target;
            *tail = entry;
            tail = &entry->next;
            count++;
        }
        target -= 16;
    }
}

void manual_release_contents() {
    while (manual_contents) {
        // Read before the free, since the entry is gone after it.
        ContentsEntry* next = manual_contents->next;
        std::free(manual_contents->text);
        std::free(manual_contents);
        manual_contents = next;
    }
}

void manual_screen(Pane* text_pane, Pane* back, Pane* back_to_top) {
    back_to_top->x = 632 - back_to_top->w;
    ui_ctx.pad_x = 24;
    ui_ctx.row_extra = 0;
    ui_ctx.row_index = 0;
    manual_build_contents(manual_text, manual_text_size);

    if (ui_pane_begin(text_pane)) {
        ui_label(manual_text);
        // The text alone is too short for its last headings to scroll to the top; make room
        // so that every jump of the contents lands where it aims.
        int32_t deepest = 0;
        for (ContentsEntry* entry = manual_contents; entry; entry = entry->next)
            if (entry->target < deepest) deepest = entry->target;
        // With h 600, pad_y 8 and deepest -3200 this is 600 - 16 + 3200 = 3784. It uses pad_y as
        // it stands before the assignment of 8 below.
        int32_t needed = text_pane->h - 2 * ui_ctx.pad_y - deepest;
        if (text_pane->content_h < needed) text_pane->content_h = needed;
        ui_ctx.column_width = 264;
        ui_ctx.pad_x = 24;
        ui_ctx.pad_y = 8;
        text_pane->cursor_x = 24;
        text_pane->cursor_y = 8;
        for (int i = 0; i < 4; i++) ui_newline();
        ui_ctx.pad_x = 48;
        ui_label("TABLE OF CONTENTS");
        ui_newline();
        for (ContentsEntry* entry = manual_contents; entry; entry = entry->next)
            if (ui_text_button(entry->text)) text_pane->scroll_y = entry->target;
        ui_pane_end();
    }
    if (ui_pane_button(back, "Back")) app.manual_open = false;
    if (ui_pane_begin(back_to_top)) {
        ui_ctx.column_width = back_to_top->w;
        if (ui_button("Back to Top")) text_pane->scroll_y = 0;
        ui_pane_end();
    }
    // Escape goes back as "Back" does, unless a list is open to take it.
    if ((ui_ctx.key_flags & keyflag_escape) && !ui_ctx.overlay_owner) app.manual_open = false;
}
