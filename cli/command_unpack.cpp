// unpack, pack and replace-block: the compressed blocks as plain files, for build systems.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "rom/rom.h"
#include "sys/file.h"

namespace {

const char* const unpack_usage =
    "usage: grainpeek-cli unpack FILE (--block B -o OUT | --all --dir DIR)\n"
    "\n"
    "Writes the decoded bytes of the compressed block (MIO0, Yay0, Yaz0) at byte B\n"
    "of FILE to OUT (- for standard output). With --all, writes those of every block\n"
    "that 'grainpeek-cli blocks' lists, each as DIR/OFFSET.FORMAT.bin, such as\n"
    "\"00A87000.yaz0.bin\" (DIR must exist; files of those names are replaced), and\n"
    "prints the name of each file written, one a line, once all are written. A ROM\n"
    "image is read in the console's order (.z64), so B and OFFSET are the offsets\n"
    "'grainpeek-cli blocks' shows.\n"
    "Exit status: 0 when written, 1 when --all finds no block in FILE, 2 on bad\n"
    "arguments or a file that cannot be read or written.\n";

const char* const pack_usage =
    "usage: grainpeek-cli pack IN --format mio0|yay0|yaz0 [--greedy] -o OUT\n"
    "\n"
    "Packs the bytes of IN (at least one, taken as they are) into one compressed\n"
    "block of the format and writes it to OUT (- for standard output): the 16-byte\n"
    "header and the packed data, which 'grainpeek-cli unpack OUT --block 0 -o -'\n"
    "gives back as IN. The parse is the optimal one, the sequence of literals and\n"
    "copies that costs the format the fewest bits; --greedy takes the longest match\n"
    "at each step instead, as older tools pack (a larger block, made faster).\n";

const char* const replace_usage =
    "usage: grainpeek-cli replace-block FILE --block B IN [--keep-checksum] -o OUT\n"
    "\n"
    "Packs the bytes of IN (taken as they are) into the compressed block at byte B\n"
    "of FILE, in the block's own format, and writes the whole file to OUT (which may\n"
    "be FILE itself), as an import inside a block does. The new block must fit in\n"
    "the block's room (its packed size and the zero bytes after it up to the next\n"
    "multiple of 16), the rest of which is filled with zeros; when it does not,\n"
    "nothing is written. A ROM image is written in the byte order it came in, its\n"
    "header checksum recomputed when it was correct (one line on standard error says\n"
    "what happened); --keep-checksum leaves the header as it was.\n";

// Loads `path` as it is, without a ROM image's reordering: the bytes a block is to hold.
FileBuffer load_plain(const char* cmd, const char* path, int* status) {
    cli_last_message.clear();
    FileBuffer file = load_file(path, false, 0x00);
    // The file layer's message names the file.
    if (!file) *status = cli_fail(cmd, cli_last_message.empty() ? std::string(path) + ": cannot be loaded" : cli_last_message);
    return file;
}

bool is_folder(const char* path) {
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(path))), error);
}

// The lower-case name of a format for file names and --format: "yaz0".
std::string format_word(BlockFormat format) {
    std::string word = block_format_names[int(format)];
    for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

int unpack_all(const char* cmd, const FileBuffer& file, const char* path, const char* dir) {
    if (!*dir || !is_folder(dir)) return cli_fail(cmd, "--dir " + std::string(dir) + ": no such folder");
    const std::span<const uint8_t> bytes(file.data(), file.size);
    const std::vector<Block> blocks = block_scan_parallel(bytes);
    if (blocks.empty()) {
        cli_fail(cmd, std::string("no MIO0, Yay0 or Yaz0 blocks in ") + path);
        return cli_not_found;
    }
    std::string folder = dir;
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    std::vector<std::vector<uint8_t>> decoded(blocks.size());
    std::vector<std::string> names(blocks.size());
    std::vector<CliOutput> outputs;
    std::string listing;
    for (size_t i = 0; i < blocks.size(); i++) {
        decoded[i].resize(blocks[i].unpacked_size);
        if (const char* reason = block_decode(bytes, blocks[i], decoded[i].data()))
            return cli_fail(cmd, path + std::string(" block ") + cli_hex(blocks[i].offset) + ": " + reason);
        char name[32];
        std::snprintf(name, sizeof name, "%08" PRIX32 ".%s.bin", blocks[i].offset, format_word(blocks[i].format).c_str());
        names[i] = folder + name;
        outputs.push_back({names[i].c_str(), decoded[i].data(), decoded[i].size()});
        listing += names[i] + "\n";
    }
    int status = cli_ok;
    cli_write_outputs(cmd, outputs, &status, &listing);
    return status;
}

}  // namespace

int command_unpack(int argc, char** argv) {
    const char* cmd = "unpack";
    if (cli_wants_help(argc, argv)) {
        std::fputs(unpack_usage, stdout);
        return cli_ok;
    }
    std::vector<CliOption> options = {{"--block"}, {"-o"}, {"--all", true}, {"--dir"}};
    int status = cli_ok;
    const char* path = cli_one_input(cmd, argc, argv, options, &status);
    if (!path) return status;
    const char* out_path = cli_option(options, "-o");
    const char* dir = cli_option(options, "--dir");
    const bool all = cli_option(options, "--all") != nullptr;
    const bool one = cli_option(options, "--block") != nullptr;
    if (all == one) return cli_fail(cmd, all ? "--all unpacks every block: it takes no --block" : "--block B or --all is required");
    if (one && dir) return cli_fail(cmd, "--dir goes with --all; --block writes to -o OUT");
    if (all && out_path) return cli_fail(cmd, "-o goes with --block; --all writes to --dir DIR");
    if (one && !out_path) return cli_fail(cmd, "-o OUT is required");
    if (all && !dir) return cli_fail(cmd, "--dir DIR is required");

    FileBuffer file = cli_load(cmd, path, false, 0x00, &status);
    if (!file) return status;
    if (all) return unpack_all(cmd, file, path, dir);
    CliBlock block;
    if (!cli_block_option(cmd, options, "--block", file, path, false, 0x00, &block, &status)) return status;
    cli_write_outputs(cmd, {{out_path, block.decoded.data(), block.decoded.size}}, &status);
    return status;
}

int command_pack(int argc, char** argv) {
    const char* cmd = "pack";
    if (cli_wants_help(argc, argv)) {
        std::fputs(pack_usage, stdout);
        return cli_ok;
    }
    std::vector<CliOption> options = {{"--format"}, {"--greedy", true}, {"-o"}};
    int status = cli_ok;
    const char* path = cli_one_input(cmd, argc, argv, options, &status);
    if (!path) return status;
    const char* name = cli_option(options, "--format");
    if (!name) return cli_fail(cmd, "--format is required (mio0, yay0 or yaz0)");
    std::string word = name;  // the magic's own spelling ("Yaz0") too
    for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    int format = -1;
    for (int f = 0; f < block_format_count; f++)
        if (format_word(BlockFormat(f)) == word) format = f;
    if (format < 0) return cli_fail(cmd, "unknown --format '" + std::string(name) + "' (want mio0, yay0 or yaz0)");
    const char* out_path = cli_option(options, "-o");
    if (!out_path) return cli_fail(cmd, "-o OUT is required");
    const FileBuffer in = load_plain(cmd, path, &status);
    if (!in) return status;
    const BlockParse parse = cli_option(options, "--greedy") ? BlockParse::greedy : BlockParse::optimal;
    const std::vector<uint8_t> block = block_encode(BlockFormat(format), {in.data(), in.size}, parse, 0);
    cli_write_outputs(cmd, {{out_path, block.data(), block.size()}}, &status);
    return status;
}

int command_replace_block(int argc, char** argv) {
    const char* cmd = "replace-block";
    if (cli_wants_help(argc, argv)) {
        std::fputs(replace_usage, stdout);
        return cli_ok;
    }
    std::vector<CliOption> options = {{"--block"}, {"-o"}, {"--keep-checksum", true}};
    std::vector<const char*> positionals;
    int parse_status = cli_ok;
    if (!cli_two_inputs(cmd, argc, argv, options, "IN", "the bytes the block is to hold", positionals, &parse_status))
        return parse_status;
    const char* path = positionals[0];
    const char* in_path = positionals[1];
    if (!cli_option(options, "--block")) return cli_fail(cmd, "--block B is required");
    const char* out_path = cli_option(options, "-o");
    if (!out_path) return cli_fail(cmd, "-o OUT is required");

    int status = cli_ok;
    RomInfo rom;
    FileBuffer file = cli_load(cmd, path, false, 0x00, &status, &rom);
    if (!file) return status;
    CliBlock block;
    if (!cli_block_option(cmd, options, "--block", file, path, false, 0x00, &block, &status)) return status;
    block.decoded = load_plain(cmd, in_path, &status);
    if (!block.decoded) return status;
    if (!cli_write_back(cmd, file, block, &status)) return status;
    const std::string checksum_line = cli_prepare_rom(file, rom, cli_option(options, "--keep-checksum") != nullptr, out_path);
    if (!cli_write_outputs(cmd, {{out_path, file.data(), file.size}}, &status)) return status;
    if (!checksum_line.empty()) std::fprintf(stderr, "%s\n", checksum_line.c_str());
    return cli_ok;
}
