// The image action dialog ("Export PNG", "Import PNG", "Cancel") and the PNG export and
// import it runs, also used for PNGs dropped on a preview.
#pragma once

#include "codec/codec.h"
#include "ui/context.h"
#include "viewer/image_target.h"
#include "viewer/viewer_state.h"

// Opens the dialog for `target` (copied into `dialog`) as a 128 x 100 pane
// whose corner lies 16 pixels left of and above the pointer, and records a button release
// at the pointer, inside the new dialog, so the opening click does not close it.
void open_image_dialog(ImageDialogState& dialog, const ImageActionTarget& target);

// The dialog screen: `pane` (the dialog's Pane record) takes image_dialog_rect, kept inside
// the framebuffer, and shows the three buttons. Either action closes it, as do "Cancel" and
// a click released outside it.
void image_dialog(Pane* pane, const ViewerContext& ctx);

// Asks for a file name ("png" filter; ".png" is added unless the name has it in any case)
// and writes the target's width x height pixels there as a PNG, texel for texel, i4 / i8
// fully opaque. The pixels are converted in place, so both previews are decoded again.
// A cancelled dialog or a file that cannot be written changes nothing and shows nothing.
void export_png(const ViewerContext& ctx, const ImageActionTarget& target);

// Writes what `target` shows (a texture, not the palette) as a PNG under its texture-pack
// name (texpack/texpack.h) into PACK/ROM NAME/, making the folders as needed: PACK is the
// folder chosen with the folder dialog the first time (kept for the session), the ROM name
// is the loaded file's, also while a block of it is shown. The status bar then says where it
// went. A header without a usable ROM name, a folder that cannot be made or a failed write is
// shown with show_error; a cancelled folder dialog does nothing.
void export_for_texture_pack(const ViewerContext& ctx, const ImageActionTarget& target);

// Before textures are written to a texture pack: the loaded file's ROM name (into
// *rom_name), the pack folder (asked for with the folder dialog the first time, then kept in
// ImageDialogState::pack_folder for the session) and its ROM folder made. False, with the
// reason shown by show_error, for a header without a usable ROM name or a folder that cannot
// be made; false and nothing shown when the folder dialog is cancelled.
bool choose_pack_folder(const ViewerContext& ctx, std::string* rom_name);

// Writes the pixels `target` shows to `path` as the PNG "Export PNG" writes (converted in
// place, so the previews decode again); null, or why it was not written.
const char* save_target_png(const ViewerContext& ctx, const ImageActionTarget& target, const char* path);

// Converts `image` (consumed; none does nothing) into the current codec and writes it over
// the target: see viewer/texture_import.h. The bytes written over go into the loaded file's
// undo history. An image of another size than the target shows the "PNG dimensions ...
// don't match ..." warning and changes nothing; an encoder that refuses the data changes
// nothing either. Both previews are decoded again.
void import_png(const ViewerContext& ctx, RgbaImage image, const ImageActionTarget& target);

// Ctrl+Z takes back the last import (its texture and palette bytes together), Ctrl+Y and
// Ctrl+Shift+Z do it again, in the order pressed this frame, through the loaded file's
// history. Nothing happens while a value-box editor is open.
void undo_keys(const ViewerContext& ctx);

// A PNG dropped on a preview: asks "Are you sure?" (OK / Cancel, Cancel by default); after
// OK reads the next dropped path and imports it. A PNG that cannot be read shows "Failed to
// load image" with the reason. Cancel leaves the dropped path unread.
void import_dropped_png(const ViewerContext& ctx, const ImageActionTarget& target);

// The open dialog with the "png" filter, then png_load; a PNG that cannot be read shows the
// "Failed to load image" box. Returns no image when cancelled or failed.
RgbaImage choose_png();
