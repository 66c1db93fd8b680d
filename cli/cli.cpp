#include "cli/cli.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "sys/file.h"
#include "sys/message.h"
#include "sys/png.h"
#include "viewer/texture_image.h"

namespace {

// ---------------------------------------------------------------------------------------
// Messages.

// The last message the file layer or the PNG reader showed, for the one-line error.
std::string last_message;

int remember_message(int, int, int default_choice, const char*, const char* text) {
    last_message = text;
    return default_choice;
}

int fail(const char* command, const std::string& text) {
    std::fprintf(stderr, "grainpeek-cli: %s%s%s\n", command ? command : "", command ? ": " : "", text.c_str());
    return cli_error;
}

const char* const usage_text =
    "usage: grainpeek-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  export    write a texture of a file as a PNG, as the viewer's \"Export PNG\" does\n"
    "\n"
    "Numbers are decimal or 0x-hexadecimal. Codecs: rgba16, rgba32, ci4, ci8, ia4, ia8,\n"
    "ia16, i4, i8. Run 'grainpeek-cli COMMAND --help' for a command's arguments.\n"
    "\n"
    "Exit status: 0 on success, 2 on bad arguments or a file that cannot be read or written.\n";

const char* const export_usage =
    "usage: grainpeek-cli export FILE --codec C --size WxH [--offset N]\n"
    "                            [--palette-offset N] [--palette-file P] [--eof 00|ff] -o OUT.png\n"
    "\n"
    "Decodes the WxH texture at byte N of FILE (default 0) in codec C and writes it as an\n"
    "8-bit RGBA PNG, exactly as the viewer exports it: ci4/ci8 through the palette at\n"
    "--palette-offset (in --palette-file when given, else in FILE; default 0); i4/i8 opaque.\n"
    "A texture that runs past the end of the file reads the 256 KiB end-of-file fill, 0x00 or\n"
    "0xFF as --eof chooses (default 00).\n";

// ---------------------------------------------------------------------------------------
// Arguments.

// Parses a decimal or 0x-hexadecimal number of at most 32 bits.
bool parse_number(const char* text, uint32_t* out) {
    if (!text || !*text || *text == '-' || *text == '+') return false;
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
        if (!*text) return false;
    }
    for (const char* p = text; *p; p++)
        if (base == 10 ? !(*p >= '0' && *p <= '9') : !std::isxdigit(static_cast<unsigned char>(*p))) return false;
    errno = 0;
    unsigned long long value = std::strtoull(text, nullptr, base);
    if (errno || value > UINT32_MAX) return false;
    *out = uint32_t(value);
    return true;
}

// Parses "WxH" with positive decimal numbers.
bool parse_size(const char* text, int32_t* width, int32_t* height) {
    const char* x = std::strpbrk(text, "xX");
    if (!x) return false;
    std::string w(text, x), h(x + 1);
    uint32_t wv = 0, hv = 0;
    if (w.empty() || h.empty() || w.find_first_not_of("0123456789") != std::string::npos ||
        h.find_first_not_of("0123456789") != std::string::npos || !parse_number(w.c_str(), &wv) ||
        !parse_number(h.c_str(), &hv) || wv == 0 || hv == 0 || wv > 65535 || hv > 65535)
        return false;
    *width = int32_t(wv);
    *height = int32_t(hv);
    return true;
}

// One "--name value" (or "--name=value") option of a command.
struct Option {
    const char* name;
    const char* value = nullptr;
};

// Splits a command's arguments into positionals and the named options; returns false with
// a message on an unknown option or a missing value.
bool parse_options(int argc, char** argv, std::vector<Option>& options, std::vector<const char*>& positionals,
                   std::string& error) {
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        if (arg[0] != '-' || arg[1] == 0) {
            positionals.push_back(arg);
            continue;
        }
        std::string name = arg;
        const char* value = nullptr;
        size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = arg + eq + 1;
            name.resize(eq);
        }
        Option* option = nullptr;
        for (Option& o : options)
            if (name == o.name) option = &o;
        if (!option) {
            error = "unknown option '" + name + "'";
            return false;
        }
        if (!value) {
            if (i + 1 >= argc) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        option->value = value;
    }
    return true;
}

const char* option_value(const std::vector<Option>& options, const char* name) {
    for (const Option& o : options)
        if (std::strcmp(o.name, name) == 0) return o.value;
    return nullptr;
}

bool wants_help(int argc, char** argv) {
    for (int i = 0; i < argc; i++)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

std::string codec_list() {
    std::string list;
    for (int c = 0; c < codec_count; c++) list += std::string(c ? ", " : "") + codec_catalogue[c].name;
    return list;
}

// Loads a file through the file layer; on failure prints "PATH: reason".
FileBuffer load_input(const char* command, const char* path, uint8_t tail_fill, int* status) {
    last_message.clear();
    FileBuffer file = load_file(path, false, tail_fill);
    if (!file) *status = fail(command, std::string(path) + ": " + last_message);
    return file;
}

// ---------------------------------------------------------------------------------------
// export

int command_export(int argc, char** argv) {
    const char* cmd = "export";
    if (wants_help(argc, argv)) {
        std::fputs(export_usage, stdout);
        return cli_ok;
    }
    std::vector<Option> options = {{"--codec"}, {"--size"}, {"--offset"}, {"--palette-offset"},
                                   {"--palette-file"}, {"--eof"}, {"-o"}};
    std::vector<const char*> positionals;
    std::string error;
    if (!parse_options(argc, argv, options, positionals, error)) return fail(cmd, error);
    if (positionals.size() != 1) return fail(cmd, positionals.empty() ? "no input FILE given" : "more than one input FILE given");
    const char* path = positionals[0];

    const char* codec_name = option_value(options, "--codec");
    if (!codec_name) return fail(cmd, "--codec is required (" + codec_list() + ")");
    int codec = codec_find(codec_name);
    if (codec < 0) return fail(cmd, "unknown codec '" + std::string(codec_name) + "' (codecs: " + codec_list() + ")");
    const CodecInfo& info = codec_catalogue[codec];

    const char* size_text = option_value(options, "--size");
    int32_t width = 0, height = 0;
    if (!size_text) return fail(cmd, "--size WxH is required");
    if (!parse_size(size_text, &width, &height))
        return fail(cmd, "bad --size '" + std::string(size_text) + "' (want WxH, each 1 to 65535)");
    if (int64_t(width) * height * 4 > INT32_MAX) return fail(cmd, "--size " + std::string(size_text) + " is too large for a PNG");

    uint32_t offset = 0, palette_offset = 0;
    const char* text = option_value(options, "--offset");
    if (text && !parse_number(text, &offset)) return fail(cmd, "bad --offset '" + std::string(text) + "'");
    text = option_value(options, "--palette-offset");
    if (text && !parse_number(text, &palette_offset)) return fail(cmd, "bad --palette-offset '" + std::string(text) + "'");

    uint8_t tail_fill = 0x00;
    text = option_value(options, "--eof");
    if (text) {
        if (std::strcmp(text, "00") == 0) tail_fill = 0x00;
        else if (std::strcmp(text, "ff") == 0 || std::strcmp(text, "FF") == 0) tail_fill = 0xFF;
        else return fail(cmd, "bad --eof '" + std::string(text) + "' (want 00 or ff)");
    }
    const char* out_path = option_value(options, "-o");
    if (!out_path) return fail(cmd, "-o OUT.png is required");
    const char* palette_path = option_value(options, "--palette-file");

    int status = cli_ok;
    FileBuffer file = load_input(cmd, path, tail_fill, &status);
    if (!file) return status;
    char where[64];
    if (offset > file.size) {
        std::snprintf(where, sizeof where, "0x%" PRIX32, offset);
        return fail(cmd, std::string("--offset ") + where + " is past the end of " + path);
    }
    int64_t needed = texture_read_size(width, height, info.bits);
    if (needed > int64_t(file.size - offset) + file_tail_size)
        return fail(cmd, "a " + std::string(size_text) + " " + info.name + " texture at that offset runs past the end of " +
                             path + " and its 256 KiB end-of-file fill");

    const uint8_t* palette = nullptr;
    FileBuffer palette_file;
    if (info.format == TexFormat::ci) {
        const FileBuffer* source = &file;
        const char* source_path = path;
        if (palette_path) {
            palette_file = load_input(cmd, palette_path, tail_fill, &status);
            if (!palette_file) return status;
            source = &palette_file;
            source_path = palette_path;
        }
        if (palette_offset > source->size) {
            std::snprintf(where, sizeof where, "0x%" PRIX32, palette_offset);
            return fail(cmd, std::string("--palette-offset ") + where + " is past the end of " + source_path);
        }
        palette = source->data() + palette_offset;
    } else if (palette_path || option_value(options, "--palette-offset")) {
        return fail(cmd, std::string("--palette-file and --palette-offset need a ci codec, not ") + info.name);
    }

    RgbaImage image = decode_texture_image(file.data() + offset, palette, codec, width, height);
    if (const char* message = png_save(out_path, image.data(), width, height))
        return fail(cmd, std::string(out_path) + ": " + message);
    return cli_ok;
}

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};
const Command commands[] = {
    {"export", command_export},
};

}  // namespace

int cli_main(int argc, char** argv) {
    MessageBoxBackend previous = set_message_box_backend(remember_message);
    int status = cli_error;
    if (argc < 2) {
        std::fputs(usage_text, stderr);
    } else if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usage_text, stdout);
        status = cli_ok;
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("grainpeek-cli %s\n", GRAINPEEK_VERSION);
        status = cli_ok;
    } else {
        const Command* command = nullptr;
        for (const Command& c : commands)
            if (std::strcmp(c.name, argv[1]) == 0) command = &c;
        if (command)
            status = command->run(argc - 2, argv + 2);
        else
            status = fail(nullptr, "unknown command '" + std::string(argv[1]) + "' (try --help)");
    }
    set_message_box_backend(previous);
    return status;
}
