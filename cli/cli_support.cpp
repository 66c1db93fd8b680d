// What the commands share: messages, argument parsing, loading inputs, writing outputs.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "codec/codec.h"
#include "palette/alpha_colors.h"
#include "sys/file.h"
#include "texpack/texpack.h"

#ifdef _WIN32
#include <cwctype>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

std::string cli_last_message;

// Always returns cli_error, so a caller can print and set its status in one expression. A null
// `command` leaves the name and its colon out.
int cli_fail(const char* command, const std::string& text) {
    std::fprintf(stderr, "grainpeek-cli: %s%s%s\n", command ? command : "", command ? ": " : "", text.c_str());
    return cli_error;
}

// Unlike cli_fail, this needs a command name: `command` goes to %s as it is and must not be null.
void cli_warn(const char* command, const std::string& text) {
    std::fprintf(stderr, "grainpeek-cli: %s: warning: %s\n", command, text.c_str());
}

std::string cli_lf_lines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // A CR is dropped only when an LF follows directly; a lone CR, or one at the very end, is
    // kept. "a\r\nb\r" becomes "a\nb\r".
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// ---------------------------------------------------------------------------------------
// Arguments.

bool cli_parse_number(const char* text, uint32_t* out) {
    // Null and empty text end here, before the prefix test looks at the first two characters.
    if (!text || !*text || *text == '-' || *text == '+') return false;
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // The base is chosen here and not left to strtoull, which would read a leading zero as
        // octal: "010" is 10, "0x10" is 16. A bare "0x" has no digits left and fails.
        base = 16;
        text += 2;
        if (!*text) return false;
    }
    // strtoull skips leading blanks and stops quietly at the first odd character, so each
    // character is tested first and "12k" fails as a whole. isxdigit needs the cast because a
    // negative char is outside its range.
    for (const char* p = text; *p; p++)
        if (base == 10 ? !(*p >= '0' && *p <= '9') : !std::isxdigit(static_cast<unsigned char>(*p))) return false;
    errno = 0;
    // errno catches values too large for 64 bits, the comparison those too large for 32:
    // 4294967295 passes, 4294967296 does not. `*out` is written only on success.
    unsigned long long value = std::strtoull(text, nullptr, base);
    if (errno || value > UINT32_MAX) return false;
    *out = uint32_t(value);
    return true;
}

bool cli_parse_size(const char* text, int32_t* width, int32_t* height) {
    // Splits at the first x, so in "32x32x2" the second half is "32x2" and fails the digit test
    // below.
    const char* x = std::strpbrk(text, "xX");
    if (!x) return false;
    std::string w(text, x), h(x + 1);
    uint32_t wv = 0, hv = 0;
    // The digit test comes before cli_parse_number because that would also take hexadecimal:
    // "32x0x20" has to fail, not mean 32 by 32. Each side must be 1 to 65535, and neither output
    // is touched unless both are good.
    if (w.empty() || h.empty() || w.find_first_not_of("0123456789") != std::string::npos ||
        h.find_first_not_of("0123456789") != std::string::npos || !cli_parse_number(w.c_str(), &wv) ||
        !cli_parse_number(h.c_str(), &hv) || wv == 0 || hv == 0 || wv > 65535 || hv > 65535)
        return false;
    *width = int32_t(wv);
    *height = int32_t(hv);
    return true;
}

// For commands with a single input file. The result points into argv and needs no freeing; null
// means the error line is printed and `*status` is set.
const char* cli_one_input(const char* command, int argc, char** argv, std::vector<CliOption>& options,
                          int* status) {
    std::vector<const char*> positionals;
    std::string error;
    if (!cli_parse_options(argc, argv, options, positionals, error)) {
        *status = cli_fail(command, error);
        return nullptr;
    }
    if (positionals.size() != 1) {
        *status = cli_fail(command, positionals.empty() ? "no input FILE given" : "more than one input FILE given");
        return nullptr;
    }
    return positionals[0];
}

bool cli_two_inputs(const char* command, int argc, char** argv, std::vector<CliOption>& options, const char* second,
                    const char* note, std::vector<const char*>& positionals, int* status) {
    std::string error;
    if (!cli_parse_options(argc, argv, options, positionals, error)) {
        *status = cli_fail(command, error);
        return false;
    }
    if (positionals.size() == 2) return true;
    const std::string name = second;
    *status = cli_fail(command, positionals.empty()       ? std::string("no input FILE given")
                                : positionals.size() == 1 ? "no " + name + " given" + (note ? std::string(" (") + note + ")" : "")
                                                          : "more than one FILE and one " + name + " given");
    return false;
}

namespace {

// Whether `arg` is an option where a value is wanted: "--" or one of the options every
// command takes (--help, -h, --version) or one of `options`, alone or with "=value".
bool option_not_value(const char* arg, const std::vector<CliOption>& options) {
    const std::string name(arg, std::strcspn(arg, "="));
    if (name == "--" || name == "--help" || name == "-h" || name == "--version") return true;
    for (const CliOption& o : options)
        if (name == o.name) return true;
    return false;
}

}  // namespace

bool cli_parse_options(int argc, char** argv, std::vector<CliOption>& options,
                       std::vector<const char*>& positionals, std::string& error) {
    bool options_ended = false;
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        if (!options_ended && std::strcmp(arg, "--") == 0) {
            options_ended = true;
            continue;
        }
        if (options_ended || arg[0] != '-' || arg[1] == 0) {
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
        CliOption* option = nullptr;
        for (CliOption& o : options)
            if (name == o.name) option = &o;
        if (!option) {
            error = "unknown option '" + name + "'";
            return false;
        }
        if (option->flag) {
            if (value) {
                error = "option " + name + " takes no value";
                return false;
            }
            option->value = "";
            continue;
        }
        if (!value) {
            if (i + 1 >= argc || option_not_value(argv[i + 1], options)) {
                error = name + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        option->value = value;
    }
    return true;
}

// Null is also the answer for a name that is not in the list, so shared checks may ask for options
// that a command does not have.
const char* cli_option(const std::vector<CliOption>& options, const char* name) {
    for (const CliOption& o : options)
        if (std::strcmp(o.name, name) == 0) return o.value;
    return nullptr;
}

bool cli_wants_help(int argc, char** argv) {
    for (int i = 0; i < argc && std::strcmp(argv[i], "--") != 0; i++)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

bool cli_number_option(const char* command, const std::vector<CliOption>& options, const char* name,
                       uint32_t min, uint32_t max, uint32_t* out, int* status) {
    const char* text = cli_option(options, name);
    // A missing option is a success that leaves `*out` alone, so the caller sets its default
    // before the call.
    if (!text) return true;
    uint32_t value = 0;
    if (!cli_parse_number(text, &value) || value < min || value > max) {
        std::string range;
        // The range is named only when it is narrower than all 32-bit values; for a plain offset
        // it would say nothing useful.
        if (min != 0 || max != UINT32_MAX) range = " (want " + std::to_string(min) + " to " + std::to_string(max) + ")";
        *status = cli_fail(command, "bad " + std::string(name) + " '" + text + "'" + range);
        return false;
    }
    *out = value;
    return true;
}

std::string cli_codec_list() {
    std::string list;
    for (int c = 0; c < codec_count; c++) list += std::string(c ? ", " : "") + codec_catalogue[c].name;
    return list;
}

// Returns an index into codec_catalogue, or a negative number with `*status` set and the error
// printed. Callers must test it before indexing.
int cli_codec_option(const char* command, const std::vector<CliOption>& options, int* status) {
    const char* name = cli_option(options, "--codec");
    if (!name) {
        *status = cli_fail(command, "--codec is required (" + cli_codec_list() + ")");
        return -1;
    }
    int codec = codec_find(name);
    if (codec < 0) *status = cli_fail(command, "unknown codec '" + std::string(name) + "' (codecs: " + cli_codec_list() + ")");
    return codec;
}

bool cli_eof_option(const char* command, const std::vector<CliOption>& options, uint8_t* fill, int* status) {
    const char* text = cli_option(options, "--eof");
    *fill = 0x00;
    // The default of 00 is already stored at this point, so a missing option and "00" end the same
    // way.
    if (!text || std::strcmp(text, "00") == 0) return true;
    if (std::strcmp(text, "ff") == 0 || std::strcmp(text, "FF") == 0) {
        *fill = 0xFF;
        return true;
    }
    *status = cli_fail(command, "bad --eof '" + std::string(text) + "' (want 00 or ff)");
    return false;
}

bool cli_alpha_option(const char* command, const std::vector<CliOption>& options, int* mode, int* status) {
    const char* text = cli_option(options, "--alpha-color");
    *mode = int(AlphaColorMode::edge);
    // The default mode is stored before the lookup, so a missing option is a success with `edge`.
    if (!text) return true;
    for (int m = 0; m < alpha_color_mode_count; m++)
        if (std::strcmp(text, alpha_color_mode_names[m]) == 0) {
            *mode = m;
            return true;
        }
    *status = cli_fail(command, "unknown --alpha-color '" + std::string(text) + "' (want edge, average, white, black or image)");
    return false;
}

std::string cli_hex(uint32_t value) {
    // The longest result is "0x" and eight digits, 11 bytes with the terminator, so it cannot be
    // cut.
    char text[16];
    std::snprintf(text, sizeof text, "0x%" PRIX32, value);
    return text;
}

// ---------------------------------------------------------------------------------------
// Files.

FileBuffer cli_load(const char* command, const char* path, bool with_room, uint8_t tail_fill, int* status,
                    RomInfo* rom) {
    cli_last_message.clear();
    FileBuffer file = load_file(path, with_room, tail_fill);
    if (!file) {
        // The file layer's message names the file.
        *status = cli_fail(command, cli_last_message.empty() ? std::string(path) + ": cannot be loaded" : cli_last_message);
        return file;
    }
    const RomInfo info = rom_open({file.data(), file.size});
    if (const char* text = rom_order_text(info.order)) std::fprintf(stderr, "%s: %s\n", path, text);
    if (rom) *rom = info;
    return file;
}

namespace {

// A path built from char8_t text is read as UTF-8 on every platform; from plain char, Windows
// would use its own code page.
std::filesystem::path fs_path(const char* utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8)));
}

// What tells many outputs apart (the files of unpack --all) without asking the file system
// about every pair: the folder as written, the name (in upper case on Windows, where case
// does not count), and whether the name can be no other name's file: it is missing, or a
// regular file of one link, and no symbolic link (nor, on Windows, a short "NAME~1" name).
struct OutputName {
    std::filesystem::path folder;
    std::filesystem::path::string_type name;
    bool alone = false;
};

OutputName output_name(const char* utf8) {
    OutputName out;
    if (std::strcmp(utf8, "-") == 0) return out;  // standard output: never alone
    const std::filesystem::path path = fs_path(utf8);
    out.folder = path.parent_path();
    out.name = path.filename().native();
#ifdef _WIN32
    for (wchar_t& c : out.name) c = wchar_t(std::towupper(c));
    if (out.name.find(L'~') != out.name.npos) return out;
#endif
    std::error_code error;
    const std::filesystem::file_status link = std::filesystem::symlink_status(path, error);
    if (link.type() == std::filesystem::file_type::not_found)
        out.alone = true;
    else if (!error && link.type() == std::filesystem::file_type::regular)
        out.alone = std::filesystem::hard_link_count(path, error) == 1 && !error;
    return out;
}

// Two names of one folder, each alone, are two files. Standard output ("-") may be open on
// any file, so it is never surely apart from another output.
bool surely_apart(const OutputName& a, const OutputName& b) {
    return a.alone && b.alone && a.name != b.name && a.folder == b.folder;
}

// What an output was before it is written, to put it back: a missing file is removed
// again, a regular file gets its bytes back; anything else (a FIFO, a device, standard
// output) cannot be taken back and is neither read nor touched.
struct Previous {
    // `kind` says which other field counts: `bytes` belongs to a regular file, `made` to a missing
    // one, and a stream uses neither.
    enum Kind { missing, regular, stream } kind = missing;
    std::vector<uint8_t> bytes;
    std::filesystem::path made;  // missing: the file the write makes (at the end of a dangling link)
};

// Where a path that does not exist yet gets its file: the end of its symbolic links.
std::filesystem::path end_of_links(std::filesystem::path path) {
    // The limit ends the walk when links form a circle, such as a to b and back to a. A path that
    // is no link comes back unchanged in the first round.
    for (int hop = 0; hop < 40; hop++) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) break;
        std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) break;
        // A relative target counts from the directory of the link, not from the working directory:
        // out/a.png linking to b.png gives out/b.png.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

bool standard_output_path(const char* path) { return std::strcmp(path, "-") == 0; }

// Where an output will be: the end of its links, its folder resolved (links, "." and
// ".."), its name.
std::filesystem::path resolved_output(const char* utf8) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(fs_path(utf8), error);
    if (error) path = fs_path(utf8);
    path = end_of_links(path);
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

// Whether standard output is open on the file that `path` names (a redirection to it, or
// /dev/stdout): then "-" and `path` are one output.
bool names_standard_output(const char* path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    struct stat shown{}, named{};
    return ::fstat(STDOUT_FILENO, &shown) == 0 && ::stat(path, &named) == 0 && shown.st_dev == named.st_dev &&
           shown.st_ino == named.st_ino;
#endif
}

// Whether two outputs name one file, however they are spelled (on Windows in any case), also
// when it does not exist yet. Standard output ("-") is the same as itself and, on Linux, as a
// name of the file it is open on.
bool same_file(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    if (standard_output_path(a)) return names_standard_output(b);
    if (standard_output_path(b)) return names_standard_output(a);
    std::error_code error;
    if (std::filesystem::equivalent(fs_path(a), fs_path(b), error) && !error) return true;
#ifdef _WIN32
    const std::wstring x = resolved_output(a).native(), y = resolved_output(b).native();
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](wchar_t p, wchar_t q) {
               return std::towupper(p) == std::towupper(q);
           });
#else
    return resolved_output(a) == resolved_output(b);
#endif
}

// The kind of the output, and with `keep_bytes` the bytes of a regular file.
Previous read_previous(const char* path, bool keep_bytes) {
    Previous previous;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(fs_path(path), error);
    // The name "-" is decided before the file status is looked at, so a file that happens to have
    // that name plays no part.
    if (standard_output_path(path)) {
        previous.kind = Previous::stream;
        return previous;
    }
    // `status` follows links, so a dangling link also lands here. Removing the link itself would
    // be the wrong undo, which is why the end of the chain is remembered. `kind` is `missing` from
    // the start.
    if (error || status.type() == std::filesystem::file_type::not_found) {
        previous.made = end_of_links(fs_path(path));
        return previous;
    }
    // A regular file that cannot be read (write-only) cannot be put back either.
    FILE* stream = status.type() == std::filesystem::file_type::regular ? fopen_utf8(path, "rb") : nullptr;
    previous.kind = stream ? Previous::regular : Previous::stream;
    if (!stream) return previous;
    // Opening the file was enough to learn its kind; its contents are read only when an undo may
    // be needed.
    if (!keep_bytes) {
        std::fclose(stream);
        return previous;
    }
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) previous.bytes.insert(previous.bytes.end(), chunk, chunk + got);
    std::fclose(stream);
    return previous;
}

// Writes the bytes to standard output as they are (cli_main keeps it in binary mode).
bool write_standard_output(const void* data, size_t size) {
    bool ok = std::fwrite(data, 1, size, stdout) == size;
    return std::fflush(stdout) == 0 && ok && !std::ferror(stdout);
}

}  // namespace

bool cli_write_outputs(const char* command, const std::vector<CliOutput>& outputs, int* status,
                       const std::string* standard_output) {
    std::vector<OutputName> names;
    for (const CliOutput& output : outputs) names.push_back(output_name(output.path));
    for (size_t i = 0; i < outputs.size(); i++)
        for (size_t j = i + 1; j < outputs.size(); j++)
            if (!surely_apart(names[i], names[j]) && same_file(outputs[i].path, outputs[j].path)) {
                const std::string a = outputs[i].path, b = outputs[j].path;
                *status = cli_fail(command, a == b ? a + " is named for two outputs"
                                                   : a + " and " + b + " name the same file for two outputs");
                return false;
            }
    // What can be put back goes first; what cannot (standard output, FIFOs, devices) last.
    const bool undoable = outputs.size() > 1 || standard_output;
    std::vector<Previous> previous;
    for (const CliOutput& output : outputs) previous.push_back(read_previous(output.path, undoable));
    std::vector<size_t> order;
    for (int pass = 0; pass < 2; pass++)
        for (size_t i = 0; i < outputs.size(); i++)
            if ((previous[i].kind == Previous::stream) == (pass == 1)) order.push_back(i);
    // Puts the first `count` outputs written back as they were.
    auto undo = [&](size_t count) {
        for (size_t k = 0; k < count; k++) {
            const size_t i = order[k];
            std::error_code error;
            if (previous[i].kind == Previous::regular)
                write_file_atomic(outputs[i].path, previous[i].bytes.data(), previous[i].bytes.size());
            else if (previous[i].kind == Previous::missing)
                std::filesystem::remove(previous[i].made, error);
        }
    };
    for (size_t k = 0; k < order.size(); k++) {
        const CliOutput& output = outputs[order[k]];
        const char* failed = nullptr;
        if (standard_output_path(output.path))
            failed = write_standard_output(output.data, output.size) ? nullptr : "write error";
        else
            failed = write_file_atomic(output.path, output.data, output.size);
        if (failed) {
            const std::string message = failed;  // the undo writes again
            std::clearerr(stdout);
            undo(k);
            const std::string name = standard_output_path(output.path) ? "standard output" : output.path;
            *status = cli_fail(command, name + ": " + message);
            return false;
        }
    }
    if (standard_output) {
        std::fputs(standard_output->c_str(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::clearerr(stdout);
            undo(order.size());
            *status = cli_fail(command, "standard output: write error");
            return false;
        }
    }
    return true;
}

// Decides which buffer the palette is read from: the command's file, the --palette-file, or a
// decoded block of either. `palette` ends up holding pointers into that buffer, and for an
// external file into itself, so neither may be moved or freed while it is in use.
bool cli_palette_source(const char* command, const std::vector<CliOption>& options, FileBuffer& file,
                        const char* path, CliBlock* work, uint8_t tail_fill, CliPalette* palette, int* status,
                        const char* block_option) {
    if (!cli_number_option(command, options, "--palette-offset", 0, UINT32_MAX, &palette->offset, status)) return false;
    FileBuffer* holder = &file;
    const char* holder_path = path;
    if (const char* palette_path = cli_option(options, "--palette-file")) {
        palette->external = cli_load(command, palette_path, false, tail_fill, status, &palette->external_rom);
        if (!palette->external) return false;
        holder = &palette->external;
        holder_path = palette_path;
    }
    FileBuffer* source = holder;
    palette->path = holder_path;
    const char* block_text = cli_option(options, block_option);
    uint32_t block_offset = 0;
    // Offsets are compared as numbers, so 0x1000 and 4096 name the same block. Sharing the block
    // that the command has already decoded keeps the changes to texture and palette in one buffer,
    // where two copies would overwrite each other when packed again.
    const bool same_block = block_text && holder == &file && work && work->given &&
                            cli_parse_number(block_text, &block_offset) && block_offset == work->block.offset;
    // Text that is no number also comes here, as `same_block` is then false, and cli_block_option
    // prints the error. The new block is owned by `palette`; `block` is just a pointer to it.
    if (block_text && !same_block) {
        palette->own_block = std::make_unique<CliBlock>();
        if (!cli_block_option(command, options, block_option, *holder, holder_path, false, tail_fill,
                              palette->own_block.get(), status))
            return false;
        palette->block = palette->own_block.get();
    } else if (holder == &file && work && work->given) {
        // With no block option of its own, a palette in the command's file is looked for inside
        // the command's block, and its offset counts from the start of the decoded data. An
        // external palette file never takes this path.
        palette->block = work;  // the command's own block
    }
    if (palette->block) {
        palette->holder = holder;
        source = &palette->block->decoded;
        palette->path = palette->block->label;
    }
    // Checked against the buffer finally chosen, the decoded block if there is one. An offset
    // equal to the size passes.
    if (palette->offset > source->size) {
        *status = cli_fail(command, "--palette-offset " + cli_hex(palette->offset) + " is past the end of " + palette->path);
        return false;
    }
    // `first` already includes the offset, but `size` is that of the whole buffer, not of what
    // remains after the offset.
    palette->first = source->data() + palette->offset;
    palette->size = source->size;
    return true;
}

bool cli_texture_fits(const char* cmd, const FileBuffer& file, const char* path, uint32_t offset, int64_t read,
                      const std::string& what, int* status) {
    // Has to come first: the subtraction below relies on the offset being no larger than the size.
    if (offset > file.size) {
        *status = cli_fail(cmd, "--offset " + cli_hex(offset) + " is past the end of " + path);
        return false;
    }
    // A read may go past the data into the fill behind it. With a size of 0x1000 and an offset of
    // 0xFF0, 16 bytes remain, so up to 16 + file_tail_size bytes fit.
    if (read > int64_t(file.size - offset) + file_tail_size) {
        *status = cli_fail(cmd, what + " at that offset runs past the end of " + path + " and its 256 KiB end-of-file fill");
        return false;
    }
    return true;
}

bool cli_refuse_palette_options(const char* cmd, const std::vector<CliOption>& options, const CodecInfo& info,
                                int* status) {
    // A palette option with a codec that has no palette is an error, not silently ignored. The
    // first one found in this list is named, whatever its place on the command line.
    for (const char* name : {"--palette-file", "--palette-offset", "--palette-block", "--colors", "--palette-override", "--palette-out"})
        if (cli_option(options, name)) {
            *status = cli_fail(cmd, std::string(name) + " needs a ci codec, not " + info.name);
            return false;
        }
    return true;
}

// ---------------------------------------------------------------------------------------
// ROM images.

bool cli_block_option(const char* command, const std::vector<CliOption>& options, const char* name,
                      const FileBuffer& file, const char* path, bool with_room, uint8_t tail_fill,
                      CliBlock* block, int* status) {
    // Without the option this succeeds and leaves `block` untouched, so callers look at `given` to
    // learn whether there is one.
    const char* text = cli_option(options, name);
    if (!text) return true;
    uint32_t offset = 0;
    if (!cli_number_option(command, options, name, 0, UINT32_MAX, &offset, status)) return false;
    const std::span<const uint8_t> bytes(file.data(), file.size);
    // `reason` stays null as long as all goes well. Decoding needs the description that
    // block_check fills in, so it is skipped when the check fails, and both failures share one
    // error line.
    const char* reason = block_check(bytes, offset, &block->block);
    if (!reason) block->decoded = block_decode_buffer(bytes, block->block, with_room, tail_fill, &reason);
    if (reason) {
        *status = cli_fail(command, std::string(name) + " " + cli_hex(offset) + ": no block at that offset of " + path +
                                        " (" + reason + ")");
        return false;
    }
    char label[32];
    std::snprintf(label, sizeof label, " block 0x%08" PRIX32, offset);
    // Set only after decoding has worked, so a block marked as given has its decoded bytes and
    // label.
    block->given = true;
    block->label = path + std::string(label);
    return true;
}

bool cli_write_back(const char* command, FileBuffer& file, const CliBlock& block, int* status) {
    // Decoded bytes that did not change leave the block, and so the file, exactly as they were.
    const std::span<const uint8_t> bytes(file.data(), file.size);
    std::vector<uint8_t> before(block.block.unpacked_size);
    if (block.decoded.size == before.size() && !block_decode(bytes, block.block, before.data()) &&
        std::memcmp(before.data(), block.decoded.data(), before.size()) == 0)
        return true;
    const BlockChange change{block.block, {block.decoded.data(), block.decoded.size}};
    const std::string message = block_write_back({file.data(), file.size}, {&change, 1});
    if (message.empty()) return true;
    *status = cli_fail(command, message);
    return false;
}

std::string cli_prepare_rom(FileBuffer& file, const RomInfo& info, bool keep_checksum, const char* out_path) {
    // Works on the buffer about to be written, so it belongs after the last change to it. `info`
    // must be the one cli_load gave for this same file.
    const RomChecksumSave what = rom_prepare_save({file.data(), file.size}, info, keep_checksum);
    const std::string text = rom_checksum_text(what, info.cic);
    const std::string name = std::strcmp(out_path, "-") == 0 ? "standard output" : out_path;
    // An empty result means there is nothing to tell; otherwise it is one line without a line end,
    // led by the name of the output.
    return text.empty() ? text : name + ": " + text;
}

bool cli_pack_folder(const char* command, const char* pack_dir, const std::string& rom_name, const char* path,
                     std::string* folder, int* status) {
    if (rom_name.empty()) {
        *status = cli_fail(command, std::string(path) + ": the header holds no ROM name to name the pack's folder");
        return false;
    }
    if (!pack_folder_name_ok(rom_name)) {
        *status = cli_fail(command, std::string(path) + ": the ROM name '" + rom_name + "' cannot name a folder");
        return false;
    }
    std::string dir = pack_dir;
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    *folder = dir + "/" + rom_name;
    if (!make_folders(folder->c_str())) {
        *status = cli_fail(command, *folder + ": unable to make the folder");
        return false;
    }
    return true;
}
