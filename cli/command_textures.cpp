// textures: where a file's textures lie (the texture scan).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "codec/codec.h"
#include "rom/rom.h"
#include "sys/file.h"
#include "sys/png.h"
#include "texpack/texpack.h"
#include "texscan/texscan.h"
#include "viewer/texture_image.h"

namespace {

const char* const textures_usage =
    "usage: grainpeek-cli textures FILE [--block B | --deep] [--min-score S]\n"
    "           [--png-dir DIR] [--pack-dir DIR] [--json]\n"
    "\n"
    "Lists where the textures of FILE lie, one line per region sorted by offset: its\n"
    "offset (hexadecimal), codec, size and score (0 to 1), for ci4/ci8 the palette it\n"
    "most likely uses (\"palette -\" when none was found), and the runners-up of the\n"
    "same bit depth when the data cannot decide between them, e.g.\n"
    "    00001240  rgba16  32x32  0.93\n"
    "    00001A48  ci8  32x64  0.81  palette 00001840\n"
    "    00003000  i4  64x64  0.55  also ia4\n"
    "Adjacent textures of one codec and width may be listed as one region. A ROM\n"
    "image is read in the console's order (.z64), whatever order it came in, so the\n"
    "list is the same.\n"
    "  --block B      list the textures in the decoded bytes of the compressed block\n"
    "                 (MIO0, Yay0, Yaz0) at byte B of FILE: offsets are offsets in it\n"
    "  --deep         also list the textures inside every block of FILE (see\n"
    "                 'grainpeek-cli blocks'): after those of FILE itself, offsets\n"
    "                 such as \"00A87000+00001230\" name the block and the offset\n"
    "                 inside it\n"
    "  --min-score S  list only regions scored S or more (0 to 1, default 0)\n"
    "  --png-dir DIR  also write each region as DIR/OFFSET_CODEC_WxH.png, the pixels\n"
    "                 'grainpeek-cli export' writes (ci4/ci8 through the palette\n"
    "                 listed)\n"
    "  --pack-dir DIR also write each region, as one texture of its listed size, as\n"
    "                 DIR/ROM/NAME with its texture-pack name (see 'grainpeek-cli\n"
    "                 pack-name'); the folders are made as needed\n"
    "  --json         print one JSON document instead of the lines, also when nothing\n"
    "                 is listed: {\"file\": FILE, \"byte_order\": \"z64\", \"textures\":\n"
    "                 [{\"block\": null, \"offset\": 4672, \"codec\": \"rgba16\", \"width\":\n"
    "                 32, \"height\": 32, \"score\": 0.93, \"palette_block\": null,\n"
    "                 \"palette_offset\": null, \"also\": []}, ...]}\n"
    "Exit status: 0 when something was listed, 1 when nothing was, 2 on bad arguments\n"
    "or a file that cannot be read or written.\n";

// Parses the --min-score value: a decimal number from 0 to 1.
bool parse_score(const char* text, float* out) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 0.0 && value <= 1.0)) return false;
    *out = float(value);
    return true;
}

// The textures of one buffer (the file or one block's decoded bytes).
struct Listed {
    const FileBuffer* bytes;
    const uint32_t* block_offset;  // null for the file's own
    std::vector<FoundTexture> found;
};

std::string offset_text(const Listed& listed, uint32_t offset, char joiner) {
    char text[32];
    if (listed.block_offset)
        std::snprintf(text, sizeof text, "%08" PRIX32 "%c%08" PRIX32, *listed.block_offset, joiner, offset);
    else
        std::snprintf(text, sizeof text, "%08" PRIX32, offset);
    return text;
}

std::string table_line(const Listed& listed, const FoundTexture& t) {
    char size[48];
    std::snprintf(size, sizeof size, "%" PRIu32 "x%" PRIu32 "  %.2f", t.width, t.height, double(t.score));
    std::string line = offset_text(listed, t.offset, '+') + "  " + codec_name(t.codec) + "  " + size;
    if (codec_is_ci(t.codec))
        line += "  palette " + (t.palette_offset >= 0 ? offset_text({nullptr, nullptr, {}}, uint32_t(t.palette_offset), '+')
                                                       : std::string("-"));
    if (!t.also.empty()) {
        line += "  also";
        for (int32_t codec : t.also) line += std::string(" ") + codec_name(codec);
    }
    return line + "\n";
}

// One region as a record of the document: `block` is the offset of the block it lies in
// (its offsets, the palette's too, are then in the block's decoded bytes), or null.
void json_region(JsonWriter& json, const uint32_t* block, const FoundTexture& t) {
    const uint32_t palette_offset = uint32_t(t.palette_offset);
    const bool palette = codec_is_ci(t.codec) && t.palette_offset >= 0;
    json.begin_object();
    json.number_or_null("block", block);
    json.number("offset", uint64_t(t.offset));
    json.string("codec", codec_name(t.codec));
    json.number("width", uint64_t(t.width));
    json.number("height", uint64_t(t.height));
    json.number("score", t.score);
    json.number_or_null("palette_block", palette ? block : nullptr);
    json.number_or_null("palette_offset", palette ? &palette_offset : nullptr);
    json.begin_array("also");
    for (int32_t codec : t.also) json.string(nullptr, codec_name(codec));
    json.end_array();
    json.end_object();
}

}  // namespace

int command_textures(int argc, char** argv) {
    const char* cmd = "textures";
    if (cli_wants_help(argc, argv)) {
        std::fputs(textures_usage, stdout);
        return cli_ok;
    }
    std::vector<CliOption> options = {{"--block"}, {"--deep", true}, {"--min-score"}, {"--png-dir"}, {"--pack-dir"}, {"--json", true}};
    int status = cli_ok;
    const char* path = cli_one_input(cmd, argc, argv, options, &status);
    if (!path) return status;
    const bool deep = cli_option(options, "--deep") != nullptr;
    if (deep && cli_option(options, "--block")) return cli_fail(cmd, "--deep lists every block: it takes no --block");
    float min_score = 0.0f;
    if (const char* text = cli_option(options, "--min-score"); text && !parse_score(text, &min_score))
        return cli_fail(cmd, "bad --min-score '" + std::string(text) + "' (want 0 to 1)");
    const char* png_dir = cli_option(options, "--png-dir");
    if (png_dir && (!*png_dir || !path_exists(png_dir)))
        return cli_fail(cmd, "--png-dir " + std::string(png_dir) + ": no such folder");

    // With the 256 KiB tail, so that a palette near the end reads as the export reads it.
    RomInfo rom;
    FileBuffer file = cli_load(cmd, path, false, 0x00, &status, &rom);
    if (!file) return status;
    const char* pack_dir = cli_option(options, "--pack-dir");
    const std::string rom_name = pack_rom_name({file.data(), file.size});
    const std::string pack_folder = pack_dir ? std::string(pack_dir) + "/" + rom_name : "";
    CliBlock block;
    if (!cli_block_option(cmd, options, "--block", file, path, false, 0x00, &block, &status)) return status;

    std::vector<Block> blocks;
    std::vector<FileBuffer> decoded;
    std::vector<Listed> lists;
    lists.push_back({block.given ? &block.decoded : &file, nullptr, {}});
    if (deep) {
        blocks = block_scan_parallel({file.data(), file.size});
        decoded.reserve(blocks.size());
        for (const Block& b : blocks) {
            const char* error = nullptr;
            decoded.push_back(block_decode_buffer({file.data(), file.size}, b, false, 0x00, &error));
            if (!decoded.back()) return cli_fail(cmd, std::string(path) + " block " + cli_hex(b.offset) + ": " + error);
            lists.push_back({&decoded.back(), &b.offset, {}});
        }
    }

    const bool json_wanted = cli_option(options, "--json") != nullptr;
    JsonWriter json;
    if (json_wanted) {
        cli_json_head(json, path, rom.order);
        json.begin_array("textures");
    }
    std::string table;
    std::vector<std::string> names;
    std::vector<HeapBytes> pngs;
    std::vector<CliOutput> outputs;
    for (Listed& listed : lists) {
        listed.found = texture_scan({listed.bytes->data(), listed.bytes->size});
        for (const FoundTexture& t : listed.found) {
            if (t.score < min_score) continue;
            table += table_line(listed, t);
            if (json_wanted) json_region(json, listed.block_offset || !block.given ? listed.block_offset : &block.block.offset, t);
            if (!png_dir && !pack_dir) continue;
            const uint8_t* palette =
                t.palette_offset >= 0 ? listed.bytes->data() + t.palette_offset : listed.bytes->data();
            RgbaImage image = decode_texture_image(listed.bytes->data() + t.offset, palette, t.codec,
                                                   int32_t(t.width), int32_t(t.height));
            int size = 0;
            pngs.push_back(png_encode(image.data(), image.width, image.height, &size));
            if (!pngs.back()) return cli_fail(cmd, std::string(path) + ": unable to encode a texture as PNG");
            if (png_dir) {
                char name[64];
                std::snprintf(name, sizeof name, "_%s_%" PRIu32 "x%" PRIu32 ".png", codec_name(t.codec), t.width, t.height);
                names.push_back(std::string(png_dir) + "/" + offset_text(listed, t.offset, '+') + name);
                outputs.push_back({nullptr, pngs.back().get(), size_t(size)});
            }
            if (pack_dir) {
                // Two regions of the same bytes have one name: it is written once.
                const std::span<const uint8_t> with_tail(listed.bytes->data(), size_t(listed.bytes->size) + file_tail_size);
                const size_t entries = codec_is_ci(t.codec) ? size_t(palette_entries(codec_catalogue[t.codec].bits)) * 2 : 0;
                const std::string name = pack_folder + "/" +
                    pack_file_name(pack_name_of(rom_name, with_tail, t.offset, t.codec, t.width, t.height, {palette, entries}));
                if (std::find(names.begin(), names.end(), name) != names.end()) continue;
                names.push_back(name);
                outputs.push_back({nullptr, pngs.back().get(), size_t(size)});
            }
        }
    }
    const bool none = table.empty();
    if (json_wanted) {
        json.end_array();
        json.end_object();
        table = json.finish();  // printed instead of the lines, once the files are written
    }
    if (none) {
        if (json_wanted) std::fputs(table.c_str(), stdout);
        cli_fail(cmd, std::string("no textures found in ") + (block.given ? block.label : std::string(path)));
        return cli_not_found;
    }
    std::string made;
    if (pack_dir && !cli_pack_folder(cmd, pack_dir, rom_name, path, &made, &status)) return status;
    for (size_t i = 0; i < outputs.size(); i++) outputs[i].path = names[i].c_str();
    if (!cli_write_outputs(cmd, outputs, &status, &table)) return status;
    return cli_ok;
}
