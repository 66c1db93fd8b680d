// The flows that open, replace and save files from the window: dialogs, dropped paths and
// the command line. Every failure is shown with show_error and changes nothing; a cancelled
// dialog changes nothing and shows nothing.
#pragma once

#include <cstdint>
#include <string>

#include "app/app_state.h"

// Makes `file` the loaded file (nothing happens when it holds no buffer): the previous one is
// released, offsets past the new size go back to 0 (an offset equal to the size stays), the
// previews and the palette decode again, the search results are cleared and the search's
// expanded copy is made again when needed. display_name is not touched. An offset inside a
// compressed block means nothing in the new file: while a block is shown the texture offset
// is the whole file's (as when going back to it), and while the palette reads a block its
// offset starts at 0.
// Asks first when the loaded file holds unsaved changes (may_discard_changes) and returns
// false, changing nothing, when it is to stay; true once `file` is the loaded file.
bool adopt_main_file(FileBuffer file);

// Before the loaded file is replaced or the window closed: when it holds unsaved changes
// (loaded_file_changed), asks "Save changes to NAME?" with Yes (the default), No and Cancel;
// Yes runs save_main_file_as. True when the caller may go on: no changes, No, or Yes and the
// file saved; false for Cancel, a box closed without a choice, or a save cancelled or failed.
bool may_discard_changes();

// Loads `path` (UTF-8) as the loaded file and shows its name; on failure the previous file
// and name stay. For the command line and for a file dropped on "Open" or the sidebar.
void open_main_file(const char* path);

// "Open" and a click on the left sidebar.
void open_main_file_with_dialog();

// "Load External Palette" (`path` null: the open dialog for one file) and a file dropped on
// it: loads the file as the external palette (without the search's room), a ROM image put
// into the console's order as the loaded file is; its name heads the palette pane. The loaded
// file's name stays. A failure is shown and a cancelled dialog changes nothing.
void open_external_palette(const char* path);

// "Save Extern File As...": the save dialog, then the external palette written whole or not
// at all, in the byte order its file came in with its header checksum updated when it was
// correct on load (as grainpeek-cli import --palette-out writes it). On success the palette
// takes the saved file's name (the loaded file keeps its own) and returns true; a cancelled
// or failed save changes nothing.
bool save_external_palette_as();

// Before the external palette is closed or replaced, or the window closed: when it holds
// unsaved changes (an import with "Palette Override" wrote into it), asks "Save changes to
// NAME?" with the palette file's name, Yes (the default), No and Cancel; Yes runs
// save_external_palette_as. True when the caller may go on, as may_discard_changes.
bool may_discard_palette_changes();

// "Save As..." of the loaded file. The bytes to write are made on a copy: every changed block
// packed into it within its room (one that does not fit stops the save with its message,
// before the dialog, and nothing is written), then the save dialog, and the copy written in
// the byte order the file came in with its header checksum updated when it was correct on
// load. Only a save that completes changes what the program holds: the copy becomes the
// loaded file's bytes, its name the saved file's, and the status bar notes the checksum; a
// cancelled or failed save changes nothing. True when the file was written.
bool save_main_file_as();

// The flows above as the table handed to the panes.
extern const FileFlows app_file_flows;
