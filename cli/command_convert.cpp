// convert: the new file of "New File from PNGs", with its notes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "codec/codec.h"
#include "convert/convert.h"
#include "palette/alpha_colors.h"

namespace {

const char* const convert_usage =
    "usage: grainpeek-cli convert PNG... --codec C [--alpha-color MODE]\n"
    "           [--alpha-color-max N] -o OUT [--notes NOTES]\n"
    "\n"
    "Builds a new file of textures from the PNGs, as \"New File from PNGs\" does: for\n"
    "ci4/ci8 one palette generated for all of them comes first; then the textures in\n"
    "reverse order, the last PNG given first and the first PNG last, each at a\n"
    "multiple of 8 bytes.\n"
    "Invisible pixels get their colours by --alpha-color MODE: edge (the default),\n"
    "average, white, black or image. For ci4/ci8 --alpha-color-max is the most alpha\n"
    "colours one PNG may bring (\"AlphaColorMax:\", 1 to 16, 1 to 4 for ci4;\n"
    "default 4).\n"
    "The notes list the offset of the palette and of every texture. With --notes\n"
    "they are written to NOTES exactly as the window copies them to the clipboard\n"
    "(CR LF line ends); without it they go to standard output with LF line ends.\n"
    "OUT and NOTES must be two files.\n";

}  // namespace

int command_convert(int argc, char** argv) {
    const char* cmd = "convert";
    if (cli_wants_help(argc, argv)) {
        std::fputs(convert_usage, stdout);
        return cli_ok;
    }
    // These are the only options the parser accepts here; everything else without a dash is a PNG,
    // kept in the order given.
    std::vector<CliOption> options = {{"--codec"}, {"--alpha-color"}, {"--alpha-color-max"}, {"-o"}, {"--notes"}};
    std::vector<const char*> pngs;
    std::string error;
    if (!cli_parse_options(argc, argv, options, pngs, error)) return cli_fail(cmd, error);
    if (pngs.empty()) return cli_fail(cmd, "no PNG given");

    int status = cli_ok;
    const int codec = cli_codec_option(cmd, options, &status);
    if (codec < 0) return status;
    const CodecInfo& info = codec_catalogue[codec];
    int alpha_mode = 0;
    if (!cli_alpha_option(cmd, options, &alpha_mode, &status)) return status;
    // This default stays when the option is missing, and also for codecs without a palette, where
    // giving the option is refused below.
    uint32_t alpha_max = 4;
    if (info.format == TexFormat::ci) {
        // The upper limit depends on the bits of the codec, so the codec has to be known before
        // this option can be checked: 5 is fine for ci8 but refused for ci4.
        const uint32_t top = uint32_t(alpha_color_limit(info.bits));
        if (!cli_number_option(cmd, options, "--alpha-color-max", 1, top, &alpha_max, &status)) return status;
    } else if (cli_option(options, "--alpha-color-max")) {
        return cli_fail(cmd, std::string("--alpha-color-max needs a ci codec, not ") + info.name);
    }
    const char* out_path = cli_option(options, "-o");
    if (!out_path) return cli_fail(cmd, "-o OUT is required");
    const char* notes_path = cli_option(options, "--notes");
    // Texture bytes and notes would otherwise both go to standard output and could not be told
    // apart.
    if (std::string(out_path) == "-" && !notes_path)
        return cli_fail(cmd, "-o - needs --notes NOTES: the notes go to standard output otherwise");

    // All arguments have been checked by now, so a mistake in them is reported before any PNG is
    // read.
    ConvertSettings settings{codec, AlphaColorMode(alpha_mode), int32_t(alpha_max)};
    ConvertResult result = convert_png_files(pngs, settings);
    switch (result.status) {
    case ConvertStatus::done:
        break;
    case ConvertStatus::load_failed:
        // `failed_index` counts in `pngs`, so the error can name the very file that could not be
        // loaded.
        return cli_fail(cmd, std::string(pngs[result.failed_index]) + ": " + result.message);
    case ConvertStatus::nothing_loaded:
        return cli_fail(cmd, "no PNG given");
    case ConvertStatus::failed:
        return cli_fail(cmd, result.message);
    }

    // The outputs point at the bytes and notes inside `result` without copying them, so `result`
    // must stay alive and unchanged until they are written.
    std::vector<CliOutput> outputs = {{out_path, result.bytes.data(), result.bytes.size()}};
    if (notes_path) outputs.push_back({notes_path, result.notes.data(), result.notes.size()});
    const std::string printed = cli_lf_lines(result.notes);
    // Without --notes the text is passed along instead of being printed here. That ties it to the
    // file: if the notes cannot be printed, OUT is put back as it was.
    if (!cli_write_outputs(cmd, outputs, &status, notes_path ? nullptr : &printed)) return status;
    return cli_ok;
}
