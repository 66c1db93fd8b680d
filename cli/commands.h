// Inside grainpeek-cli: the commands and what they share (argument parsing, messages,
// loading inputs, writing outputs). Not part of the tool's interface; cli/cli.h is.
//
//   1. Commands        command_export, command_export_palette, command_import, ...
//   2. Messages        cli_fail, cli_warn, cli_last_message
//   3. Arguments       CliOption, cli_parse_options, cli_option, cli_parse_number, ...
//   4. Files           cli_load, CliOutput, cli_write_outputs, CliPalette, ...
//   5. ROM images      CliBlock, cli_block_option, cli_write_back, cli_prepare_rom
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "rom/rom.h"
#include "sys/file.h"

// ---------------------------------------------------------------------------------------
// 1. Commands. Each takes the arguments after its name (argv[0] is the first of them) and
// returns the exit status (cli_ok, cli_not_found, cli_error of cli/cli.h).

int command_export(int argc, char** argv);
int command_export_palette(int argc, char** argv);
int command_import(int argc, char** argv);
int command_import_palette(int argc, char** argv);
int command_convert(int argc, char** argv);
int command_search(int argc, char** argv);
int command_blocks(int argc, char** argv);
int command_unpack(int argc, char** argv);
int command_pack(int argc, char** argv);
int command_replace_block(int argc, char** argv);
int command_textures(int argc, char** argv);
int command_pack_name(int argc, char** argv);
int command_pack_check(int argc, char** argv);

// ---------------------------------------------------------------------------------------
// 2. Messages. Every error is one line on standard error: "grainpeek-cli: COMMAND: TEXT".

// Prints the error line (without "COMMAND: " when `command` is null); returns cli_error.
int cli_fail(const char* command, const std::string& text);

// Prints "grainpeek-cli: COMMAND: warning: TEXT" (the command still succeeds).
void cli_warn(const char* command, const std::string& text);

// `text` with every CR LF line end made LF, for standard output.
std::string cli_lf_lines(const std::string& text);

// The text of the last message box the file layer or the PNG reader showed while cli_main
// runs (the tool answers every box itself); cleared by cli_load.
extern std::string cli_last_message;

// ---------------------------------------------------------------------------------------
// 3. Arguments.

// One option of a command: "--name value" or "--name=value", or a flag ("--name" alone)
// when `flag` is set. `value` is null while the option was not given; a given flag has "".
struct CliOption {
    const char* name;
    bool flag = false;
    const char* value = nullptr;
};

// Splits a command's arguments into positionals and its options; false with `error` set on
// an unknown option, a missing value ("--codec needs a value", also when the next argument
// is an option: "--codec --size 16x16"), or a value given to a flag. An argument "-" alone
// is a positional, and so is every argument after "--" (for names that start with "-").
bool cli_parse_options(int argc, char** argv, std::vector<CliOption>& options,
                       std::vector<const char*>& positionals, std::string& error);

// Parses a command's arguments (cli_parse_options) where it takes exactly one input FILE: its
// path, or null after printing the parse error or "no input FILE given" / "more than one
// input FILE given" for `command`, with *status set to that failure's status.
const char* cli_one_input(const char* command, int argc, char** argv, std::vector<CliOption>& options,
                          int* status);

// The same where a command takes FILE and a second input named `second` ("PNG", "IN"): false
// after printing the parse error or "no input FILE given" / "no SECOND given" (with
// " (NOTE)" when `note` is not null) / "more than one FILE and one SECOND given", with
// *status set; else `positionals` holds the two.
bool cli_two_inputs(const char* command, int argc, char** argv, std::vector<CliOption>& options, const char* second,
                    const char* note, std::vector<const char*>& positionals, int* status);

// The value of the option named `name` (null when not given; "" for a given flag).
const char* cli_option(const std::vector<CliOption>& options, const char* name);

// Whether the arguments ask for help ("--help" or "-h" anywhere before "--").
bool cli_wants_help(int argc, char** argv);

// Parses a decimal or 0x-hexadecimal number of at most 32 bits (no sign, no spaces).
bool cli_parse_number(const char* text, uint32_t* out);

// Parses "WxH" with decimal numbers of 1 to 65535.
bool cli_parse_size(const char* text, int32_t* width, int32_t* height);

// Reads an optional number option into *out (left alone when the option is absent); false
// after printing "bad NAME 'TEXT'" (with `range`, e.g. " (want 1 to 256)", appended) when
// the text is no number or lies outside min..max.
bool cli_number_option(const char* command, const std::vector<CliOption>& options, const char* name,
                       uint32_t min, uint32_t max, uint32_t* out, int* status);

// "rgba16, rgba32, ..." from the catalogue.
std::string cli_codec_list();

// The catalogue index of the --codec option; prints the error and returns -1 when it is
// missing or unknown.
int cli_codec_option(const char* command, const std::vector<CliOption>& options, int* status);

// The tail fill of the --eof option (00 or ff, default 00); false after printing the error.
bool cli_eof_option(const char* command, const std::vector<CliOption>& options, uint8_t* fill, int* status);

// The alpha colour mode of the --alpha-color option (default "edge"); false after printing
// the error. The mode is an AlphaColorMode value.
bool cli_alpha_option(const char* command, const std::vector<CliOption>& options, int* mode, int* status);

// "0x1A2B" for messages.
std::string cli_hex(uint32_t value);

// ---------------------------------------------------------------------------------------
// 4. Files.

// Loads `path` as the window loads a file (load_file with the 256 KiB tail of `tail_fill`,
// with the search's room when `with_room` is set), a ROM image in the console's order
// (rom_open; its RomInfo goes to *rom when not null): one in another order is told on
// standard error as "PATH: byte-swapped ROM (.v64), shown in .z64 order". On failure prints
// "PATH: reason" and sets *status to cli_error.
FileBuffer cli_load(const char* command, const char* path, bool with_room, uint8_t tail_fill, int* status,
                    RomInfo* rom = nullptr);

// One file a command writes.
struct CliOutput {
    const char* path;
    const void* data;
    size_t size;
};

// Writes every output with write_file_atomic (an output named "-" to standard output, as
// it is), then (when given) `standard_output` to standard output. Outputs that can be put
// back (regular files, new files) go first in their order; those that cannot (standard
// output, FIFOs, devices) go after them. When one of them fails, the files already written
// are put back as they were (restored, or removed when they did not exist), the error
// ("PATH: reason", or "standard output: write error") is printed and false is returned.
// Nothing is read from an output that is not a regular file. Two outputs naming the same
// path are refused beforehand.
bool cli_write_outputs(const char* command, const std::vector<CliOutput>& outputs, int* status,
                       const std::string* standard_output = nullptr);

// The palette source of the ci codecs, as the CI Palette pane picks it: the --palette-file
// (loaded like the window's external palette: with the tail, without room) when given, else
// the loaded file; the palette starts at --palette-offset (default 0) in it.
// With --palette-block OFFSET the palette lies in that block of the --palette-file, or of
// FILE; without it, in the --block of FILE when the command works on one.
struct CliBlock;
struct CliPalette {
    FileBuffer external;        // the --palette-file, or no buffer
    RomInfo external_rom;       // what cli_load found out about it
    std::string path;           // the file (or block) the palette lies in, for messages
    uint8_t* first = nullptr;   // the palette's first byte
    uint32_t offset = 0;
    uint32_t size = 0;          // bytes of the buffer the palette lies in
    CliBlock* block = nullptr;  // the block it lies in (the command's own, or `own_block`), or null
    std::unique_ptr<CliBlock> own_block;  // the --palette-block
    FileBuffer* holder = nullptr;         // the file that holds that block (FILE or the external)
};

// Resolves the palette source for `file` (loaded from `path`; `work` is the command's
// --block, which may be null or not given). Prints the error and returns false for a bad
// --palette-offset, one past the end of its file or block, a --palette-file that cannot be
// loaded, or a --palette-block that is no block. `block_option` names the option that gives
// the palette's block (export-palette calls it --block).
bool cli_palette_source(const char* command, const std::vector<CliOption>& options, FileBuffer& file,
                        const char* path, CliBlock* work, uint8_t tail_fill, CliPalette* palette, int* status,
                        const char* block_option = "--palette-block");

// Whether a texture of `read` bytes (texture_read_size) at `offset` lies within `file` and
// its tail; prints "--offset ... is past the end of PATH" or "WHAT at that offset runs past
// the end of PATH and its 256 KiB end-of-file fill" otherwise.
bool cli_texture_fits(const char* command, const FileBuffer& file, const char* path, uint32_t offset,
                      int64_t read, const std::string& what, int* status);

// For a codec without a palette: prints "NAME needs a ci codec, not C" and returns false when
// one of the palette options (--palette-file, --palette-offset, --palette-block, --colors,
// --palette-override, --palette-out) was given.
bool cli_refuse_palette_options(const char* command, const std::vector<CliOption>& options,
                                const CodecInfo& info, int* status);

// The search's progress bar for a terminal `columns` wide: "searching [####    ]  50%",
// the bar at most 40 characters, the line shorter than the terminal by one column (a line
// that fills it wraps on some terminals); "" below 20 columns, where no bar is drawn.
std::string cli_progress_line(float progress, int columns);

// search_make_nibble_copy for the tool: the same copy in the same room (the buffer of a file
// loaded with room), written by a few threads over slices of the file, so that the fresh
// pages it touches are faulted in side by side. Returns the copy.
uint8_t* cli_make_nibble_copy(uint8_t* file_bytes, uint32_t file_size);

// ---------------------------------------------------------------------------------------
// 5. ROM images: compressed blocks and the header checksum.

// A block a command works on (--block OFFSET): its record in the file and its decoded bytes
// as a file, whose offsets the command's other options then are.
struct CliBlock {
    bool given = false;
    Block block;
    FileBuffer decoded;
    std::string label;  // "PATH block 0x00A87000", for messages
};

// Reads the option `name` ("--block", "--palette-block"): when given, decodes the block of
// `file` (loaded from `path`) at that offset (with the 256 KiB tail of `tail_fill`, and the
// search's room when `with_room`) into *block. Prints "--block 0x1234: no block at that offset
// of PATH (reason)" and returns false when there is none there.
bool cli_block_option(const char* command, const std::vector<CliOption>& options, const char* name,
                      const FileBuffer& file, const char* path, bool with_room, uint8_t tail_fill,
                      CliBlock* block, int* status);

// Encodes the decoded bytes of `block` again and writes them over its room in `file`
// (block_write_back). Prints the reason ("Yaz0 block at 0x00A87000 does not fit: ...") and
// returns false when it does not fit; then nothing is written. Decoded bytes equal to what
// the block holds in `file` write nothing: the block stays byte for byte as it was.
bool cli_write_back(const char* command, FileBuffer& file, const CliBlock& block, int* status);

// Makes the bytes of a loaded ROM image ready to be written to `out_path`: the header
// checksum recomputed unless `keep_checksum` (rom_prepare_save), the file's byte order put
// back. Returns the line to print once the file is written ("OUT: header checksum
// recomputed (6101/6102)"), "" for a file that is no ROM image.
std::string cli_prepare_rom(FileBuffer& file, const RomInfo& info, bool keep_checksum, const char* out_path);

// The folder a texture pack of the ROM named `rom_name` (pack_rom_name of FILE at `path`)
// takes under `pack_dir`: "PACK_DIR/ROM NAME", made with the folders above it when missing,
// into *folder. Prints the error and returns false when the header holds no name, when the
// name cannot be one folder's name (pack_folder_name_ok), or when the folder cannot be made.
bool cli_pack_folder(const char* command, const char* pack_dir, const std::string& rom_name, const char* path,
                     std::string* folder, int* status);
