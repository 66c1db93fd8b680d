// export and export-palette: the PNGs of the viewer's "Export PNG".
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "codec/codec.h"
#include "sys/file.h"
#include "texpack/texpack.h"
#include "sys/png.h"
#include "viewer/texture_image.h"

namespace {

const char* const export_usage =
    "usage: grainpeek-cli export FILE --codec C --size WxH [--offset N] [--block B]\n"
    "           [--palette-offset N] [--palette-file P] [--palette-block PB]\n"
    "           [--eof 00|ff] (-o OUT.png | --pack-dir DIR)\n"
    "\n"
    "Decodes the WxH texture at byte N of FILE (default 0) in codec C and writes it\n"
    "as an 8-bit RGBA PNG, exactly as the viewer exports it: ci4/ci8 through the\n"
    "palette at --palette-offset (in --palette-file when given, else in FILE;\n"
    "default 0); i4/i8 opaque. A texture that runs past the end of the file reads\n"
    "the 256 KiB end-of-file fill, 0x00 or 0xFF as --eof chooses (default 00).\n"
    "  --block B    the texture lies in the compressed block (MIO0, Yay0, Yaz0) at\n"
    "               byte B of FILE: N is an offset in its decoded bytes, and so is\n"
    "               the palette's, unless --palette-block PB names the block it\n"
    "               lies in (in P when given).\n"
    "  --pack-dir DIR  write the PNG as DIR/ROM/NAME instead of -o: ROM is the ROM\n"
    "               name of FILE's header, NAME the texture-pack name pack-name\n"
    "               prints; the folders are made as needed, and the path written\n"
    "               is printed.\n";

const char* const pack_name_usage =
    "usage: grainpeek-cli pack-name FILE --codec C --size WxH [--offset N]\n"
    "           [--block B] [--palette-offset P] [--palette-file PF]\n"
    "           [--palette-block PB] [--eof 00|ff]\n"
    "\n"
    "Prints the file name under which emulators' hi-res texture packs hold the\n"
    "texture that export writes for the same arguments:\n"
    "  ROM#CRC#F#S_all.png, or ROM#CRC#F#S#PCRC_ciByRGBA.png for ci4/ci8,\n"
    "with ROM the ROM name of FILE's header (whatever its byte order, also for a\n"
    "texture in a block), CRC the texture's CRC, F and S its format and texel size\n"
    "numbers and PCRC the CRC of the palette entries up to the largest index the\n"
    "texture uses.\n";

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
    // The bool result can be dropped: a failed write sets `status`, and a good one leaves it at
    // cli_ok.
    cli_write_outputs(cmd, {{out_path, png.get(), size_t(size)}}, &status);
    return status;
}

// A texture named by the export options (--codec, --size, --offset, --block and the palette
// options), loaded and checked, as export and pack-name take it.
struct NamedTexture {
    FileBuffer file;
    CliBlock block;
    CliPalette palette;
    int codec = 0;
    int32_t width = 0, height = 0;
    uint32_t offset = 0;
    const FileBuffer* bytes = nullptr;  // the file, or the block's decoded bytes
};

// Reads the texture options of `options` (parsed by cli_one_input) for the file at `path`;
// false after printing the error, with *status set.
// With `needs_output`, -o or --pack-dir must be among them.
bool load_named_texture(const char* cmd, const char* path, const std::vector<CliOption>& options,
                        bool needs_output, NamedTexture* texture, int* status) {
    texture->codec = cli_codec_option(cmd, options, status);
    if (texture->codec < 0) return false;
    const CodecInfo& info = codec_catalogue[texture->codec];

    const char* size_text = cli_option(options, "--size");
    if (!size_text) {
        *status = cli_fail(cmd, "--size WxH is required");
        return false;
    }
    if (!cli_parse_size(size_text, &texture->width, &texture->height)) {
        *status = cli_fail(cmd, "bad --size '" + std::string(size_text) + "' (want WxH, each 1 to 65535)");
        return false;
    }
    if (int64_t(texture->width) * texture->height * 4 > INT32_MAX) {
        *status = cli_fail(cmd, "--size " + std::string(size_text) + " is too large for a PNG");
        return false;
    }
    uint8_t tail_fill = 0;
    if (!cli_number_option(cmd, options, "--offset", 0, UINT32_MAX, &texture->offset, status)) return false;
    if (info.format == TexFormat::ci) {
        uint32_t unused = 0;
        if (!cli_number_option(cmd, options, "--palette-offset", 0, UINT32_MAX, &unused, status)) return false;
    } else if (!cli_refuse_palette_options(cmd, options, info, status)) {
        return false;
    }
    if (!cli_eof_option(cmd, options, &tail_fill, status)) return false;
    if (needs_output && !cli_option(options, "-o") && !cli_option(options, "--pack-dir")) {
        *status = cli_fail(cmd, "-o OUT.png or --pack-dir DIR is required");
        return false;
    }

    texture->file = cli_load(cmd, path, false, tail_fill, status);
    if (!texture->file) return false;
    if (!cli_block_option(cmd, options, "--block", texture->file, path, false, tail_fill, &texture->block, status))
        return false;
    texture->bytes = texture->block.given ? &texture->block.decoded : &texture->file;
    const std::string label = texture->block.given ? texture->block.label : path;
    const std::string what = "a " + std::string(size_text) + " " + info.name + " texture";
    if (!cli_texture_fits(cmd, *texture->bytes, label.c_str(), texture->offset,
                          texture_read_size(texture->width, texture->height, info.bits), what, status))
        return false;
    return info.format != TexFormat::ci ||
           cli_palette_source(cmd, options, texture->file, path, &texture->block, tail_fill, &texture->palette, status);
}

// The pack name of a loaded texture: the ROM name from the header of FILE (the whole file,
// also for a texture inside a block).
PackName named_texture_pack_name(const NamedTexture& texture) {
    const FileBuffer& bytes = *texture.bytes;
    const std::span<const uint8_t> with_tail(bytes.data(), size_t(bytes.size) + file_tail_size);
    std::span<const uint8_t> palette;
    if (codec_is_ci(texture.codec))
        palette = {texture.palette.first, size_t(palette_entries(codec_catalogue[texture.codec].bits)) * 2};
    return pack_name_of(pack_rom_name({texture.file.data(), texture.file.size}), with_tail, texture.offset,
                        texture.codec, uint32_t(texture.width), uint32_t(texture.height), palette);
}

std::vector<CliOption> texture_options() {
    return {{"--codec"}, {"--size"}, {"--offset"}, {"--palette-offset"}, {"--palette-file"},
            {"--block"}, {"--palette-block"}, {"--eof"}};
}

}  // namespace

int command_export(int argc, char** argv) {
    const char* cmd = "export";
    if (cli_wants_help(argc, argv)) {
        std::fputs(export_usage, stdout);
        return cli_ok;
    }
    std::vector<CliOption> options = texture_options();
    options.push_back({"-o"});
    options.push_back({"--pack-dir"});
    int status = cli_ok;
    const char* path = cli_one_input(cmd, argc, argv, options, &status);
    if (!path) return status;
    const char* out_path = cli_option(options, "-o");
    const char* pack_dir = cli_option(options, "--pack-dir");
    if (out_path && pack_dir) return cli_fail(cmd, "give -o OUT.png or --pack-dir DIR, not both");

    NamedTexture texture;
    if (!load_named_texture(cmd, path, options, true, &texture, &status)) return status;
    RgbaImage image = decode_texture_image(texture.bytes->data() + texture.offset, texture.palette.first,
                                           texture.codec, texture.width, texture.height);
    if (!pack_dir) return write_png(cmd, out_path, image);

    const PackName name = named_texture_pack_name(texture);
    std::string folder;
    if (!cli_pack_folder(cmd, pack_dir, name.rom_name, path, &folder, &status)) return status;
    const std::string out = folder + "/" + pack_file_name(name);
    status = write_png(cmd, out.c_str(), image);
    if (status == cli_ok) std::printf("%s\n", out.c_str());
    return status;
}

int command_pack_name(int argc, char** argv) {
    const char* cmd = "pack-name";
    if (cli_wants_help(argc, argv)) {
        std::fputs(pack_name_usage, stdout);
        return cli_ok;
    }
    std::vector<CliOption> options = texture_options();
    int status = cli_ok;
    const char* path = cli_one_input(cmd, argc, argv, options, &status);
    if (!path) return status;
    NamedTexture texture;
    if (!load_named_texture(cmd, path, options, false, &texture, &status)) return status;
    const PackName name = named_texture_pack_name(texture);
    if (name.rom_name.empty()) cli_warn(cmd, std::string(path) + ": the header holds no ROM name");
    std::printf("%s\n", pack_file_name(name).c_str());
    return cli_ok;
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
    // There is no texture block here, hence the null, and "--block" names the palette's own block.
    // An offset equal to the file's size still works: 256 rgba16 entries take 512 bytes, well
    // inside the 256 KiB tail.
    if (!cli_palette_source(cmd, options, file, path, nullptr, tail_fill, &palette, &status, "--block")) return status;

    RgbaImage image = palette_grid_image(palette.first, int32_t(colors));
    return write_png(cmd, out_path, image);
}
