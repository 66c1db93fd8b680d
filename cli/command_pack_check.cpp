// pack-check: which names of a texture pack the textures of a ROM give.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "codec/codec.h"
#include "rom/rom.h"
#include "texpack/texpack.h"
#include "texscan/texscan.h"

namespace {

const char* const pack_check_usage =
    "usage: grainpeek-cli pack-check FILE PACKDIR [--json]\n"
    "\n"
    "Reads the names of the PNGs under PACKDIR (at any depth: the pack's own folder\n"
    "or the folder holding it) and looks for each name of FILE's ROM among the\n"
    "textures of FILE, inside its compressed blocks too: each region that\n"
    "'grainpeek-cli textures' lists, whole and in the textures that tile it, at\n"
    "every width the scan tries. Prints, sorted by name, one line per name:\n"
    "    matched  OFFSET  CODEC  WxH  NAME\n"
    "    no texture  NAME\n"
    "(OFFSET as 'textures --deep' writes it), then\n"
    "'N of M pack textures found in FILE'. A PNG whose name is not of the pack form\n"
    "is skipped with one line on standard error; other ROMs' names are left out.\n"
    "  --json  print one JSON document instead of the lines: {\"file\": FILE,\n"
    "          \"byte_order\": \"z64\", \"pack_dir\": PACKDIR, \"rom_name\": NAME,\n"
    "          \"names\": [{\"name\": NAME, \"found\": true, \"block\": null, \"offset\":\n"
    "          4672, \"codec\": \"rgba16\", \"width\": 32, \"height\": 32}, ...],\n"
    "          \"matched\": N, \"total\": M} (a name not found: \"found\": false and null\n"
    "          for the others)\n"
    "Exit status: 0 when every name was found, 1 when some were not (or the pack\n"
    "holds no name of this ROM), 2 on bad arguments or a file that cannot be read.\n";

std::filesystem::path fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Where a name's texture was found: in the file (block -1) or in block `block`.
struct Found {
    PackHit hit;
    int64_t block = -1;
};

}  // namespace

int command_pack_check(int argc, char** argv) {
    const char* cmd = "pack-check";
    if (cli_wants_help(argc, argv)) {
        std::fputs(pack_check_usage, stdout);
        return cli_ok;
    }
    std::vector<CliOption> options = {{"--json", true}};
    std::vector<const char*> positionals;
    std::string error;
    if (!cli_parse_options(argc, argv, options, positionals, error)) return cli_fail(cmd, error);
    if (positionals.size() != 2) return cli_fail(cmd, "want FILE and PACKDIR");
    const char* path = positionals[0];
    const std::string pack_dir = positionals[1];

    std::error_code fs_error;
    if (!std::filesystem::is_directory(fs_path(pack_dir), fs_error))
        return cli_fail(cmd, pack_dir + ": no such folder");
    int status = cli_ok;
    RomInfo rom;
    FileBuffer file = cli_load(cmd, path, false, 0x00, &status, &rom);
    if (!file) return status;
    const std::span<const uint8_t> bytes(file.data(), file.size);
    const std::string rom_name = pack_rom_name(bytes);
    if (rom_name.empty()) return cli_fail(cmd, std::string(path) + ": the header holds no ROM name");

    // The pack's names of this ROM, each once, in order.
    std::set<std::string> names_of_rom;
    std::vector<std::string> skipped;
    auto entries = std::filesystem::recursive_directory_iterator(
        fs_path(pack_dir), std::filesystem::directory_options::skip_permission_denied, fs_error);
    if (fs_error) return cli_fail(cmd, pack_dir + ": " + fs_error.message());
    for (auto it = entries; it != std::filesystem::recursive_directory_iterator(); it.increment(fs_error)) {
        if (fs_error) return cli_fail(cmd, pack_dir + ": " + fs_error.message());
        if (!it->is_regular_file(fs_error)) continue;
        const std::string name = utf8_of(it->path().filename());
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (!lower.ends_with(".png")) continue;
        PackName parsed;
        if (!pack_parse_name(name, &parsed))
            skipped.push_back(utf8_of(it->path()));
        else if (parsed.rom_name == rom_name)
            names_of_rom.insert(name);
    }
    std::sort(skipped.begin(), skipped.end());
    for (const std::string& s : skipped) cli_warn(cmd, s + ": not a texture-pack name, skipped");

    const std::vector<std::string> names(names_of_rom.begin(), names_of_rom.end());
    std::vector<PackName> parsed(names.size());
    for (size_t i = 0; i < names.size(); ++i) pack_parse_name(names[i], &parsed[i]);

    // The file's own textures, then those of each block in order: the first hit is kept.
    std::vector<Found> found(names.size());
    auto look_in = [&](std::span<const uint8_t> buffer, int64_t block) {
        const std::vector<FoundTexture> regions = texture_scan(buffer);
        const std::vector<PackHit> hits = pack_find(buffer, regions, parsed);
        for (size_t i = 0; i < hits.size(); ++i)
            if (hits[i].found && !found[i].hit.found) found[i] = {hits[i], block};
    };
    if (!names.empty()) {
        look_in(bytes, -1);
        const std::vector<Block> blocks = block_scan_parallel(bytes);
        for (size_t b = 0; b < blocks.size(); ++b) {
            if (std::all_of(found.begin(), found.end(), [](const Found& f) { return f.hit.found; })) break;
            const char* reason = nullptr;
            FileBuffer decoded = block_decode_buffer(bytes, blocks[b], false, 0x00, &reason);
            if (!decoded) return cli_fail(cmd, std::string(path) + " block " + cli_hex(blocks[b].offset) + ": " + reason);
            look_in({decoded.data(), decoded.size}, int64_t(blocks[b].offset));
        }
    }

    std::string table;
    size_t matched = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const PackHit& hit = found[i].hit;
        if (!hit.found) {
            table += "no texture  " + names[i] + "\n";
            continue;
        }
        ++matched;
        char line[96];
        if (found[i].block >= 0)
            std::snprintf(line, sizeof line, "matched  %08" PRIX32 "+%08" PRIX32 "  %s  %" PRIu32 "x%" PRIu32 "  ",
                          uint32_t(found[i].block), hit.offset, codec_name(hit.codec), hit.width, hit.height);
        else
            std::snprintf(line, sizeof line, "matched  %08" PRIX32 "  %s  %" PRIu32 "x%" PRIu32 "  ", hit.offset,
                          codec_name(hit.codec), hit.width, hit.height);
        table += line + names[i] + "\n";
    }
    table += std::to_string(matched) + " of " + std::to_string(names.size()) + " pack textures found in " + path + "\n";
    if (cli_option(options, "--json")) {
        JsonWriter json;
        cli_json_head(json, path, rom.order);
        json.string("pack_dir", pack_dir);
        json.string("rom_name", rom_name);
        json.begin_array("names");
        for (size_t i = 0; i < names.size(); ++i) {
            const PackHit& hit = found[i].hit;
            const uint32_t block = uint32_t(found[i].block);
            json.begin_object();
            json.string("name", names[i]);
            json.boolean("found", hit.found);
            json.number_or_null("block", hit.found && found[i].block >= 0 ? &block : nullptr);
            json.number_or_null("offset", hit.found ? &hit.offset : nullptr);
            json.string_or_null("codec", hit.found ? codec_name(hit.codec) : nullptr);
            json.number_or_null("width", hit.found ? &hit.width : nullptr);
            json.number_or_null("height", hit.found ? &hit.height : nullptr);
            json.end_object();
        }
        json.end_array();
        json.number("matched", uint64_t(matched));
        json.number("total", uint64_t(names.size()));
        json.end_object();
        table = json.finish();
    }
    if (!cli_write_outputs(cmd, {}, &status, &table)) return status;
    if (names.empty()) cli_warn(cmd, pack_dir + " holds no texture of '" + rom_name + "'");
    return !names.empty() && matched == names.size() ? cli_ok : cli_not_found;
}
