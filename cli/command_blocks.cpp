// blocks: the compressed blocks of a file.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "rom/rom.h"

namespace {

const char* const blocks_usage =
    "usage: grainpeek-cli blocks FILE\n"
    "\n"
    "Lists the compressed blocks (MIO0, Yay0, Yaz0) in FILE, one line each, sorted by\n"
    "offset: the block's offset (hexadecimal), its format, its packed size and its\n"
    "unpacked size (in bytes), e.g. \"00A87000  Yaz0  4660  16384\". A block is a\n"
    "magic that decodes exactly to its stated size within the file; a magic that\n"
    "turns up by chance in other data is not listed. A ROM image is read in the\n"
    "console's order (.z64), whatever order it came in, so the offsets are those\n"
    "--block takes.\n"
    "Exit status: 0 when there are blocks, 1 when there are none, 2 when FILE cannot\n"
    "be read.\n";

}  // namespace

int command_blocks(int argc, char** argv) {
    const char* cmd = "blocks";
    if (cli_wants_help(argc, argv)) {
        std::fputs(blocks_usage, stdout);
        return cli_ok;
    }
    std::vector<CliOption> options;
    int status = cli_ok;
    // The option list is empty, so anything that starts with a dash is refused as unknown; a file
    // with such a name has to follow "--".
    const char* path = cli_one_input(cmd, argc, argv, options, &status);
    if (!path) return status;
    FileBuffer file = cli_load(cmd, path, false, 0x00, &status);
    if (!file) return status;
    const std::vector<Block> blocks = block_scan_parallel({file.data(), file.size});
    if (blocks.empty()) {
        // cli_fail is used for its line alone. Its return value of 2 is dropped, because a file
        // without blocks is an answer and not an error, and scripts can tell the two apart.
        cli_fail(cmd, std::string("no MIO0, Yay0 or Yaz0 blocks in ") + path);
        return cli_not_found;
    }
    std::string table;
    for (const Block& block : blocks) {
        // Eight digits, two numbers of at most ten digits, the gaps and the line end take 36 bytes
        // with the terminator, which leaves 44 for the format name.
        char line[80];
        // The offset has no 0x in front, but --block needs one to read it as hexadecimal.
        std::snprintf(line, sizeof line, "%08" PRIX32 "  %s  %" PRIu32 "  %" PRIu32 "\n", block.offset,
                      block_format_names[int(block.format)], block.packed_size, block.unpacked_size);
        table += line;
    }
    // A failed write is not noticed here; cli_main finds it when it flushes standard output and
    // turns the status into 2.
    std::fputs(table.c_str(), stdout);
    return cli_ok;
}
