// The Texture Convert pane: a new file of textures from PNGs, with its notes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/ui.h"
#include "viewer/viewer_state.h"

// The pane's lasting state (the AlphaColor mode is the context's alpha_color_mode, which
// the PNG import reads too).
struct ConvertPaneState {
    int32_t convert_codec = 0;       // catalogue index
    int32_t alpha_color_max = 4;     // "AlphaColorMax:"
    std::FILE* convert_notes = nullptr;  // notes of the last conversion (a temporary file)
};

// Draws the pane and runs a conversion when the user asks for one.
void convert_pane(Pane* pane, ConvertPaneState& state, const ViewerContext& ctx);

// Converts the PNGs at `paths` and, on success, makes the new file the loaded file (and
// points the viewer at it); reports its own failures. `dropped` discards the remaining
// dropped paths afterwards.
void convert_pngs(ConvertPaneState& state, const ViewerContext& ctx, const std::vector<std::string>& paths,
                  bool dropped);

// Closes the notes file (at exit).
void convert_close_notes(ConvertPaneState& state);

// The paths of a file_dialog result text: one full path, or the folder followed by names
// (the several files of dialog_open_many), each joined to the folder with the platform's
// separator, in the dialog's order.
std::vector<std::string> dialog_result_paths(const char* result);
