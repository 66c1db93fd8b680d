// export and export-palette: the PNGs of the viewer's "Export PNG".
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "codec/codec.h"
#include "sys/file.h"
#include "sys/png.h"
#include "viewer/texture_image.h"

namespace {

const char* const export_usage =
    "usage: grainpeek-cli export FILE --codec C --size WxH [--offset N] [--block B]\n"
    "           [--palette-offset N] [--palette-file P] [--palette-block PB]\n"
    "           [--eof 00|ff] -o OUT.png\n"
    "\n"
    "Decodes the WxH texture at byte N of FILE (default 0) in codec C and writes it\n"
    "as an 8-bit RGBA PNG, exactly as the viewer exports it: ci4/ci8 through the\n"
    "palette at --palette-offset (in --palette-file when given, else in FILE;\n"
    "default 0); i4/i8 opaque. A texture that runs past the end of the file reads\n"
    "the 256 KiB end-of-file fill, 0x00 or 0xFF as --eof chooses (default 00).\n"
    "  --block B    the texture lies in the compressed block (MIO0, Yay0, Yaz0) at\n"
    "               byte B of FILE: N is an offset in its decoded bytes, and so is\n"
    "               the palette's, unless --palette-block PB names the block it\n"
    "               lies in (in P when given).\n";

const char* const export_palette_usage =
    "usage: grainpeek-cli export-palette FILE [--palette-offset N] [--palette-file P]\n"
    "           [--block B] [--colors N] [--eof 00|ff] -o OUT.png\n"
    "\n"
    "Writes the palette at --palette-offset (default 0) of FILE, or of --palette-file\n"
    "when given, as the palette preview exports it: a 4x4 PNG for up to 16 colours,\n"
    "else 16x16, whose first N pixels, row by row, are the palette's rgba16 entries\n"
    "and whose other pixels are transparent black. --colors is the \"Colors\" count,\n"
    "0 to 256 (default 256). A palette that runs past the end of its file reads the\n"
    "end-of-file fill (--eof). With --block B the palette lies in the decoded bytes\n"
    "of the compressed block at byte B of FILE (or of P), and N is an offset in them.\n";

// Encodes the image and writes it to `out_path` (standard output for "-"); the exit status.
int write_png(const char* cmd, const char* out_path, const RgbaImage& image) {
    int size = 0;
    HeapBytes png = png_encode(image.data(), image.width, image.height, &size);
    if (!png) return cli_fail(cmd, std::string(out_path) + ": unable to encode the image as PNG");
    int status = cli_ok;
    cli_write_outputs(cmd, {{out_path, png.get(), size_t(size)}}, &status);
    return status;
}

}  // namespace

int command_export(int argc, char** argv) {
    const char* cmd = "export";
    if (cli_wants_help(argc, argv)) {
        std::fputs(export_usage, stdout);
        return cli_ok;
    }
    std::vector<CliOption> options = {{"--codec"}, {"--size"},          {"--offset"}, {"--palette-offset"},
                                      {"--palette-file"}, {"--block"}, {"--palette-block"}, {"--eof"}, {"-o"}};
    int status = cli_ok;
    const char* path = cli_one_input(cmd, argc, argv, options, &status);
    if (!path) return status;

    const int codec = cli_codec_option(cmd, options, &status);
    if (codec < 0) return status;
    const CodecInfo& info = codec_catalogue[codec];

    const char* size_text = cli_option(options, "--size");
    int32_t width = 0, height = 0;
    if (!size_text) return cli_fail(cmd, "--size WxH is required");
    if (!cli_parse_size(size_text, &width, &height))
        return cli_fail(cmd, "bad --size '" + std::string(size_text) + "' (want WxH, each 1 to 65535)");
    if (int64_t(width) * height * 4 > INT32_MAX)
        return cli_fail(cmd, "--size " + std::string(size_text) + " is too large for a PNG");

    uint32_t offset = 0;
    uint8_t tail_fill = 0;
    if (!cli_number_option(cmd, options, "--offset", 0, UINT32_MAX, &offset, &status)) return status;
    if (info.format == TexFormat::ci) {
        uint32_t unused = 0;
        if (!cli_number_option(cmd, options, "--palette-offset", 0, UINT32_MAX, &unused, &status)) return status;
    } else if (!cli_refuse_palette_options(cmd, options, info, &status)) {
        return status;
    }
    if (!cli_eof_option(cmd, options, &tail_fill, &status)) return status;
    const char* out_path = cli_option(options, "-o");
    if (!out_path) return cli_fail(cmd, "-o OUT.png is required");

    FileBuffer file = cli_load(cmd, path, false, tail_fill, &status);
    if (!file) return status;
    CliBlock block;
    if (!cli_block_option(cmd, options, "--block", file, path, false, tail_fill, &block, &status)) return status;
    const FileBuffer& bytes = block.given ? block.decoded : file;
    const std::string label = block.given ? block.label : path;
    const std::string what = "a " + std::string(size_text) + " " + info.name + " texture";
    if (!cli_texture_fits(cmd, bytes, label.c_str(), offset, texture_read_size(width, height, info.bits), what, &status))
        return status;

    CliPalette palette;
    if (info.format == TexFormat::ci &&
        !cli_palette_source(cmd, options, file, path, &block, tail_fill, &palette, &status))
        return status;

    RgbaImage image = decode_texture_image(bytes.data() + offset, palette.first, codec, width, height);
    return write_png(cmd, out_path, image);
}

int command_export_palette(int argc, char** argv) {
    const char* cmd = "export-palette";
    if (cli_wants_help(argc, argv)) {
        std::fputs(export_palette_usage, stdout);
        return cli_ok;
    }
    std::vector<CliOption> options = {{"--palette-offset"}, {"--palette-file"}, {"--block"}, {"--colors"}, {"--eof"}, {"-o"}};
    int status = cli_ok;
    const char* path = cli_one_input(cmd, argc, argv, options, &status);
    if (!path) return status;

    uint32_t colors = 256, unused = 0;
    uint8_t tail_fill = 0;
    if (!cli_number_option(cmd, options, "--colors", 0, 256, &colors, &status)) return status;
    if (!cli_number_option(cmd, options, "--palette-offset", 0, UINT32_MAX, &unused, &status)) return status;
    if (!cli_eof_option(cmd, options, &tail_fill, &status)) return status;
    const char* out_path = cli_option(options, "-o");
    if (!out_path) return cli_fail(cmd, "-o OUT.png is required");

    FileBuffer file = cli_load(cmd, path, false, tail_fill, &status);
    if (!file) return status;
    CliPalette palette;
    if (!cli_palette_source(cmd, options, file, path, nullptr, tail_fill, &palette, &status, "--block")) return status;

    RgbaImage image = palette_grid_image(palette.first, int32_t(colors));
    return write_png(cmd, out_path, image);
}
