// The manual screen: the whole manual in a scrolling pane with a table of contents built
// from its headings, and the "Back" and "Back to Top" panes.
#pragma once

#include <cstdint>

#include "ui/ui.h"

// One entry of the table of contents: "[n] HEADING" and the text pane's scroll_y that puts
// the heading 24 pixels below the pane's top edge.
struct ContentsEntry {
    char* text;              // owned (alloc_or_die)
    ContentsEntry* next;
    int32_t target;
};

// The entries, in text order; built the first time the manual is drawn, kept until exit.
extern ContentsEntry* manual_contents;

// Builds manual_contents from `text` (size bytes) when it is empty, doubling step_y once.
void manual_build_contents(const char* text, size_t size);

// Releases manual_contents (at exit).
void manual_release_contents();

// Draws the manual screen: the text pane, then the two button panes over its corners.
// "Back" and Escape clear app.manual_open; "Back to Top" sets the text pane's scroll_y to 0.
// The text pane scrolls by the wheel, right-drags and the keys of a scrolling pane (arrows,
// Page Up, Page Down, Home, End, the digit 0).
void manual_screen(Pane* text_pane, Pane* back, Pane* back_to_top);
