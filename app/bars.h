// The top bar (title, blend, "manual", "Open", "Save As...", codec and scale) and the
// status bar (file name, or what lies under the pointer; "N textures", "N blocks" and the
// "EOF=00" / "EOF=FF" toggle) of the main screen.
#pragma once

#include <cstdint>
#include <string>

#include "ui/draw.h"

// The title label, within its 26-character cell.
inline constexpr const char* app_title = "grainpeek rev 1 <gp.test>";

// Draws the top bar inside the sidebar pane (begun by the caller, drawn after the
// previews) and ends that pane.
void top_bar();

// Draws the status bar as a pane of its own. Its text is what the previews or the palette
// pane describe under the pointer (a texel or a palette entry) when there is something, else
// the file's name (or the fallback text) with a "*" after it while the loaded file differs
// from what its file holds.
void status_bar();

// Where a background job's progress bar stands: in the status bar, where the blocks item is.
Rect status_bar_job_rect();

// The text the status bar showed in the frame drawn last.
const char* status_bar_text();
