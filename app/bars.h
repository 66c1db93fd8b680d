// The top bar (title, blend, "manual", "Open", "Save As...", codec and scale) and the
// status bar (file name, the "EOF=00" / "EOF=FF" toggle) of the main screen.
#pragma once

// The title label, within its 26-character cell.
inline constexpr const char* app_title = "grainpeek rev 1 <gp.test>";

// Draws the top bar inside the sidebar pane (begun by the caller, drawn after the
// previews) and ends that pane.
void top_bar();

// Draws the status bar as a pane of its own.
void status_bar();
