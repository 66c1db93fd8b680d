#include "cli/cli.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "grainpeek_version.h"
#include "sys/memory.h"
#include "sys/message.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// The file layer and the PNG reader report through message boxes; the tool keeps the text
// for its own one-line error and answers the box with its default.
int remember_message(int, int, int default_choice, const char*, const char* text) {
    // The string takes a copy, so the text stays readable after the caller's own buffer is gone;
    // cli_load reads it once load_file has returned.
    cli_last_message = text;
    return default_choice;
}

// The command being run, for the line of a fatal error.
const char* running_command = nullptr;

// Whether a command's arguments ask for the version ("--version" anywhere before "--").
bool wants_version(int argc, char** argv) {
    for (int i = 0; i < argc && std::strcmp(argv[i], "--") != 0; i++)
        if (std::strcmp(argv[i], "--version") == 0) return true;
    return false;
}

int print_version() {
    std::printf("grainpeek-cli %s\n", GRAINPEEK_VERSION);
    return cli_ok;
}

// A fatal error (out of memory, say) is one error line like any other, with status 2. It
// allocates nothing.
int report_fatal(const char* text) {
    // Printed straight from C strings, since cli_fail takes a std::string and building one may
    // allocate. Without a running command both extra fields are empty.
    std::fprintf(stderr, "grainpeek-cli: %s%s%s\n", running_command ? running_command : "", running_command ? ": " : "", text);
    return cli_error;
}

const char* const usage_text =
    "usage: grainpeek-cli COMMAND [ARGUMENTS]\n"
    "       grainpeek-cli --help | --version\n"
    "       grainpeek-cli COMMAND --help | --version\n"
    "\n"
    "Commands (each runs the same code as the grainpeek window):\n"
    "  export          write a texture of a file as a PNG, as \"Export PNG\" does\n"
    "  export-palette  write a palette as a PNG, as the palette preview's export does\n"
    "  import          write a PNG as a texture over a file's bytes (\"Import PNG\")\n"
    "  import-palette  convert a PNG into palette entries over a file's bytes\n"
    "  convert         build a new file of textures from PNGs (\"New File from PNGs\")\n"
    "  search          find where a PNG's texture lies in a file (the Texture Search)\n"
    "  blocks          list the compressed blocks (MIO0, Yay0, Yaz0) in a file\n"
    "  unpack          write a block's decoded bytes, or every block's, to files\n"
    "  pack            pack a file's bytes into one MIO0, Yay0 or Yaz0 block\n"
    "  replace-block   pack a file's bytes into a block of a file and write it whole\n"
    "  textures        list where a file's textures lie, with codec, size and palette\n"
    "  pack-name       print a texture's name in emulators' hi-res texture packs\n"
    "  pack-check      tell which textures of a texture pack a ROM holds\n"
    "\n"
    "Numbers are decimal or 0x-hexadecimal. Codecs: rgba16, rgba32, ci4, ci8, ia4,\n"
    "ia8, ia16, i4, i8. Options take \"--name value\" or \"--name=value\"; after \"--\"\n"
    "every argument is a file name. 'grainpeek-cli COMMAND --help' gives a command's\n"
    "arguments. See also: man grainpeek-cli.\n"
    "\n"
    "ROM images are read in the console's byte order (.z64) whatever order they came\n"
    "in (.v64, .n64; one line on standard error says so) and written back in their\n"
    "own; a command that writes one recomputes its header checksum when it was\n"
    "correct (one line says what happened; --keep-checksum leaves it). --block B\n"
    "works inside the compressed block at byte B, which is packed again when changed.\n"
    "\n"
    "Output files are replaced whole or not at all; nothing is written on an error.\n"
    "An output named - is standard output; devices, FIFOs and files with other names\n"
    "are written in place. Two outputs may not name one file, however spelled.\n"
    "Exit status: 0 on success, 1 when a search finds nothing, a file has no blocks\n"
    "or no textures, or a pack check misses a texture; 2 on bad arguments, a file\n"
    "that cannot be read or written, or not enough memory.\n";

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};
constexpr Command commands[] = {
    {"export", command_export},   {"export-palette", command_export_palette},
    {"import", command_import},   {"import-palette", command_import_palette},
    {"convert", command_convert}, {"search", command_search},
    {"blocks", command_blocks},   {"unpack", command_unpack},
    {"pack", command_pack},       {"replace-block", command_replace_block},
    {"textures", command_textures},
    {"pack-name", command_pack_name},  {"pack-check", command_pack_check},
};

}  // namespace

int cli_main(int argc, char** argv) {
    install_out_of_memory_handler();
    MessageBoxBackend previous = set_message_box_backend(remember_message);
    FatalReport previous_report = set_fatal_report(report_fatal);
    running_command = nullptr;
#ifdef _WIN32
    // Standard output gets LF line ends, as the help says, and bytes as they are (-o -):
    // binary mode while the tool runs.
    std::fflush(stdout);
    const int stdout_mode = _setmode(_fileno(stdout), _O_BINARY);
#endif
    int status = cli_error;
    if (argc < 2) {
        std::fputs(usage_text, stderr);
    } else if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usage_text, stdout);
        status = cli_ok;
    } else if (std::strcmp(argv[1], "--version") == 0) {
        status = print_version();
    } else {
        const Command* command = nullptr;
        for (const Command& c : commands)
            if (std::strcmp(c.name, argv[1]) == 0) command = &c;
        running_command = command ? command->name : nullptr;
        if (command && wants_version(argc - 2, argv + 2) && !cli_wants_help(argc - 2, argv + 2))
            status = print_version();
        else if (command)
            status = command->run(argc - 2, argv + 2);
        else
            status = cli_fail(nullptr, "unknown command '" + std::string(argv[1]) + "' (try --help)");
    }
    // A table or notes that did not reach standard output (a full disk, a closed pipe) is
    // an error, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (status != cli_error) status = cli_fail(running_command, "standard output: write error");
        std::clearerr(stdout);
    }
#ifdef _WIN32
    if (stdout_mode != -1) _setmode(_fileno(stdout), stdout_mode);
#endif
    set_fatal_report(previous_report);
    set_message_box_backend(previous);
    return status;
}
