// import and import-palette: the bytes the viewer's "Import PNG" writes, saved to a file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "codec/codec.h"
#include "palette/alpha_colors.h"
#include "sys/file.h"
#include "sys/png.h"
#include "viewer/texture_image.h"
#include "viewer/texture_import.h"

namespace {

const char* const import_usage =
    "usage: grainpeek-cli import FILE PNG --codec C [--offset N] [--block B]\n"
    "           [--palette-offset N] [--palette-file P] [--palette-block PB]\n"
    "           [--colors N] [--palette-override] [--alpha-color MODE]\n"
    "           [--eof 00|ff] [--keep-checksum] -o OUT [--palette-out P2]\n"
    "\n"
    "Converts PNG into codec C and writes it over the texture at byte N of FILE\n"
    "(default 0), as the viewer's \"Import PNG\" does, then writes the whole file to\n"
    "OUT (which may be FILE itself: it is replaced in one step). The texture has the\n"
    "PNG's size.\n"
    "  ci4/ci8: each pixel takes the nearest of the first --colors entries (default\n"
    "    256; ci4 reaches 16) of the palette at --palette-offset, in --palette-file\n"
    "    when given, else in FILE. With --palette-override a new palette is generated\n"
    "    from the PNG and written over that one; when it lives in --palette-file,\n"
    "    --palette-out P2 names where the changed palette file goes (it may be P\n"
    "    itself, not OUT).\n"
    "  other codecs: invisible pixels get their colours by --alpha-color MODE: edge\n"
    "    (the default), average, white, black or image.\n"
    "Only the file's own bytes are written: a texture that runs past the end of FILE\n"
    "loses the part in the end-of-file fill (--eof, default 00), with a warning; one\n"
    "that starts at the end (N the size of FILE) would write nothing and is an error.\n"
    "  --block B    the texture lies in the compressed block (MIO0, Yay0, Yaz0) at\n"
    "    byte B of FILE: N is an offset in its decoded bytes (the palette's too,\n"
    "    unless --palette-block PB names the block of FILE, or of P, it lies in). A\n"
    "    changed block is packed again in its format and must fit in its room (its\n"
    "    packed size and the zero padding up to the next 16 bytes), or nothing is\n"
    "    written.\n"
    "A ROM image (.z64, .v64, .n64) is written in the byte order it came in, its\n"
    "header checksum recomputed when it was correct (one line on standard error says\n"
    "what happened); --keep-checksum leaves the header as it was.\n";

const char* const import_palette_usage =
    "usage: grainpeek-cli import-palette FILE PNG [--palette-offset N] [--colors N]\n"
    "           [--block B] [--eof 00|ff] [--keep-checksum] -o OUT\n"
    "\n"
    "Writes the first --colors pixels of PNG (default 256), row by row, as rgba16\n"
    "palette entries at --palette-offset of FILE (default 0; before the end of FILE),\n"
    "as an import over the palette preview does, then writes the whole file to OUT\n"
    "(which may be FILE itself). The PNG must be the preview's grid: 4x4 for up to\n"
    "16 colours, else 16x16. With --block B the palette lies in the decoded bytes of\n"
    "the compressed block at byte B of FILE, which is packed again (see 'import\n"
    "--help'); a ROM image's checksum and byte order are kept as import does.\n";

// The warning for `size` bytes written at `offset` that reach past the `file_size` bytes
// that are saved, added to `warnings`.
void note_past_end(std::vector<std::string>& warnings, const char* what, uint32_t offset, int64_t size,
                   uint32_t file_size, const char* path) {
    // Signed 64-bit arithmetic keeps a high offset from wrapping and lets the result go negative
    // when everything fits. With offset 4000, size 200 and a file of 4096 bytes, 104 bytes are
    // lost.
    const int64_t lost = int64_t(offset) + size - file_size;
    if (lost > 0)
        warnings.push_back("the last " + std::to_string(lost) + " bytes of the " + what + " lie past the end of " +
                           path + " and are not written");
}

// Whether an import at `offset` of the `size` bytes of `path` writes anything; prints "OPTION
// 0x40 is the end of PATH: not one byte of the WHAT would be written" when not, as an offset
// past the end is refused.
bool lands(const char* cmd, const char* option, uint32_t offset, uint32_t size, const std::string& path,
           const char* what, int* status) {
    if (offset < size) return true;
    *status = cli_fail(cmd, std::string(option) + " " + cli_hex(offset) + " is the end of " + path +
                                ": not one byte of the " + what + " would be written");
    return false;
}

// Writes the outputs, then (once they are written) the lines about ROM checksums and the
// warnings.
int write_and_warn(const char* cmd, const std::vector<CliOutput>& outputs, const std::vector<std::string>& warnings,
                   const std::vector<std::string>& checksum_lines) {
    int status = cli_ok;
    // A failed write returns before the lines below, so no checksum or warning is reported for a
    // file that was not saved.
    if (!cli_write_outputs(cmd, outputs, &status)) return status;
    // cli_prepare_rom returns an empty line for a file that is no ROM image; without the test it
    // would print as a blank line.
    for (const std::string& line : checksum_lines)
        if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
    for (const std::string& warning : warnings) cli_warn(cmd, warning);
    return cli_ok;
}

// On failure the error is already printed and `status` set, so callers test the image and return
// `status`.
RgbaImage load_png(const char* cmd, const char* path, int* status) {
    RgbaImage image = png_load(path);
    if (!image) *status = cli_fail(cmd, std::string(path) + ": " + png_failure_reason());
    return image;
}

}  // namespace

int command_import(int argc, char** argv) {
    const char* cmd = "import";
    if (cli_wants_help(argc, argv)) {
        std::fputs(import_usage, stdout);
        return cli_ok;
    }
    std::vector<CliOption> options = {{"--codec"},        {"--offset"},          {"--palette-offset"},
                                      {"--palette-file"}, {"--colors"},          {"--palette-override", true},
                                      {"--alpha-color"},  {"--eof"},             {"-o"},
                                      {"--palette-out"},  {"--block"},           {"--palette-block"},
                                      {"--keep-checksum", true}};
    std::vector<const char*> positionals;
    int status = cli_ok;
    if (!cli_two_inputs(cmd, argc, argv, options, "PNG", nullptr, positionals, &status)) return status;
    const char* path = positionals[0];
    const char* png_path = positionals[1];

    const int codec = cli_codec_option(cmd, options, &status);
    if (codec < 0) return status;
    const CodecInfo& info = codec_catalogue[codec];
    const bool ci = info.format == TexFormat::ci;
    const bool override = cli_option(options, "--palette-override") != nullptr;
    const bool external = cli_option(options, "--palette-file") != nullptr;
    const char* palette_out = cli_option(options, "--palette-out");

    uint32_t offset = 0, colors = 256;
    int alpha_mode = 0;
    uint8_t tail_fill = 0;
    if (!cli_number_option(cmd, options, "--offset", 0, UINT32_MAX, &offset, &status)) return status;
    if (ci) {
        uint32_t unused = 0;
        if (!cli_number_option(cmd, options, "--colors", 1, 256, &colors, &status)) return status;
        if (!cli_number_option(cmd, options, "--palette-offset", 0, UINT32_MAX, &unused, &status)) return status;
        if (cli_option(options, "--alpha-color"))
            return cli_fail(cmd, std::string("--alpha-color does not apply to ") + info.name +
                                     ": its pixels take the palette's colours");
        if (palette_out && !(override && external))
            return cli_fail(cmd, "--palette-out needs --palette-override and --palette-file");
        if (override && external && !palette_out)
            return cli_fail(cmd, "--palette-out P2 is required: --palette-override rewrites the palette in --palette-file");
    } else {
        if (!cli_refuse_palette_options(cmd, options, info, &status)) return status;
        if (!cli_alpha_option(cmd, options, &alpha_mode, &status)) return status;
    }
    if (!cli_eof_option(cmd, options, &tail_fill, &status)) return status;
    const char* out_path = cli_option(options, "-o");
    if (!out_path) return cli_fail(cmd, "-o OUT is required");

    const bool keep_checksum = cli_option(options, "--keep-checksum") != nullptr;
    RomInfo rom;
    FileBuffer file = cli_load(cmd, path, false, tail_fill, &status, &rom);
    if (!file) return status;
    CliBlock block;
    if (!cli_block_option(cmd, options, "--block", file, path, false, tail_fill, &block, &status)) return status;
    FileBuffer& bytes = block.given ? block.decoded : file;
    const std::string label = block.given ? block.label : path;
    RgbaImage image = load_png(cmd, png_path, &status);
    if (!image) return status;
    const std::string what = "the " + std::to_string(image.width) + "x" + std::to_string(image.height) + " " +
                             info.name + " texture of " + png_path;
    const int64_t read = texture_read_size(image.width, image.height, info.bits);
    if (!cli_texture_fits(cmd, bytes, label.c_str(), offset, read, what, &status)) return status;
    if (!lands(cmd, "--offset", offset, bytes.size, label, "texture", &status)) return status;
    CliPalette palette;
    if (ci && !cli_palette_source(cmd, options, file, path, &block, tail_fill, &palette, &status)) return status;
    if (ci && override && !lands(cmd, "--palette-offset", palette.offset, palette.size, palette.path, "new palette", &status))
        return status;

    uint8_t palette_buffer[256 * 4];
    ImportRequest request;
    request.kind = ImportKind::texture;
    request.width = image.width;
    request.height = image.height;
    request.codec = codec;
    request.palette = palette.first;
    request.palette_colors = int32_t(colors);
    request.palette_override = override;
    request.alpha_mode = AlphaColorMode(alpha_mode);
    request.palette_buffer = palette_buffer;
    const TextureImport result = texture_import_encode(image, request);
    if (!result.ok) return cli_fail(cmd, std::string(png_path) + ": cannot be encoded as " + info.name);
    texture_import_apply(result, bytes.data() + offset, palette.first);

    std::vector<std::string> warnings;
    note_past_end(warnings, "texture", offset, result.size + (result.odd_nibble ? 1 : 0), bytes.size, label.c_str());
    if (result.palette_size > 0)
        note_past_end(warnings, "new palette", palette.offset, result.palette_size, palette.size, palette.path.c_str());
    // Changed blocks are packed again first: one that does not fit stops everything.
    if (block.given && !cli_write_back(cmd, file, block, &status)) return status;
    if (result.palette_size > 0 && palette.block && palette.block != &block &&
        !cli_write_back(cmd, *palette.holder, *palette.block, &status))
        return status;
    std::vector<CliOutput> outputs = {{out_path, file.data(), file.size}};
    std::vector<std::string> checksum_lines = {cli_prepare_rom(file, rom, keep_checksum, out_path)};
    if (result.palette_size > 0 && external) {
        outputs.push_back({palette_out, palette.external.data(), palette.external.size});
        checksum_lines.push_back(cli_prepare_rom(palette.external, palette.external_rom, keep_checksum, palette_out));
    }
    return write_and_warn(cmd, outputs, warnings, checksum_lines);
}

int command_import_palette(int argc, char** argv) {
    const char* cmd = "import-palette";
    if (cli_wants_help(argc, argv)) {
        std::fputs(import_palette_usage, stdout);
        return cli_ok;
    }
    std::vector<CliOption> options = {{"--palette-offset"}, {"--colors"}, {"--eof"}, {"-o"}, {"--block"},
                                      {"--keep-checksum", true}};
    std::vector<const char*> positionals;
    int status = cli_ok;
    if (!cli_two_inputs(cmd, argc, argv, options, "PNG", nullptr, positionals, &status)) return status;
    const char* path = positionals[0];
    const char* png_path = positionals[1];

    uint32_t colors = 256, offset = 0;
    uint8_t tail_fill = 0;
    if (!cli_number_option(cmd, options, "--colors", 1, 256, &colors, &status)) return status;
    if (!cli_number_option(cmd, options, "--palette-offset", 0, UINT32_MAX, &offset, &status)) return status;
    if (!cli_eof_option(cmd, options, &tail_fill, &status)) return status;
    const char* out_path = cli_option(options, "-o");
    if (!out_path) return cli_fail(cmd, "-o OUT is required");

    RomInfo rom;
    FileBuffer file = cli_load(cmd, path, false, tail_fill, &status, &rom);
    if (!file) return status;
    CliBlock block;
    if (!cli_block_option(cmd, options, "--block", file, path, false, tail_fill, &block, &status)) return status;
    FileBuffer& bytes = block.given ? block.decoded : file;
    const std::string label = block.given ? block.label : path;
    if (offset > bytes.size) return cli_fail(cmd, "--palette-offset " + cli_hex(offset) + " is past the end of " + label);
    if (!lands(cmd, "--palette-offset", offset, bytes.size, label, "palette", &status)) return status;
    RgbaImage image = load_png(cmd, png_path, &status);
    if (!image) return status;
    const int32_t side = palette_grid_side(int32_t(colors));
    if (image.width != side || image.height != side) {
        char text[132];
        std::snprintf(text, sizeof text, import_size_mismatch_format, image.width, image.height, side, side);
        return cli_fail(cmd, std::string(png_path) + ": " + text);
    }

    ImportRequest request;
    request.kind = ImportKind::palette;
    request.width = side;
    request.height = side;
    request.palette_colors = int32_t(colors);
    const TextureImport result = texture_import_encode(image, request);
    if (!result.ok) return cli_fail(cmd, std::string(png_path) + ": cannot be encoded as palette entries");
    texture_import_apply(result, bytes.data() + offset, nullptr);
    std::vector<std::string> warnings;
    note_past_end(warnings, "palette", offset, result.size, bytes.size, label.c_str());
    if (block.given && !cli_write_back(cmd, file, block, &status)) return status;
    const std::string checksum_line = cli_prepare_rom(file, rom, cli_option(options, "--keep-checksum") != nullptr, out_path);
    return write_and_warn(cmd, {{out_path, file.data(), file.size}}, warnings, {checksum_line});
}
