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
// expanded copy is made again when needed. display_name is not touched.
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

// The open dialog for one file, then load_file. Returns no buffer when cancelled or failed.
// On success applies `rule` to display_name and sets `*name` (when not null) to the file's
// base name.
FileBuffer open_file_with_dialog(bool with_room, NameRule rule, std::string* name);

// "Open" and a click on the left sidebar.
void open_main_file_with_dialog();

// "Save As...": the save dialog (which asks before overwriting), then the `size` bytes of
// `data` written so that the chosen file is either the whole new content or left as it was.
// On success applies `rule` to display_name (and for the external palette's bytes, makes the
// file its name) and returns true.
bool save_file_as(const uint8_t* data, uint32_t size, NameRule rule);

// Before the external palette is closed or replaced, or the window closed: when it holds
// unsaved changes (an import with "Palette Override" wrote into it), asks "Save changes to
// NAME?" with the palette file's name, Yes (the default), No and Cancel; Yes runs
// save_file_as for it. True when the caller may go on, as may_discard_changes.
bool may_discard_palette_changes();

// "Save As..." of the loaded file: every changed block is written back in place first (one
// that no longer fits stops the save with its message, before the dialog, and nothing is
// written); then the save dialog, and the file written in the byte order it came in with its
// header checksum updated when it was correct on load. The status bar notes the checksum.
// True when the file was written.
bool save_main_file_as();

// The flows above as the table handed to the panes.
extern const FileFlows app_file_flows;
