// The tool against the window: the same inputs through the real program on the headless
// backend (clicks, dialog answers, drops) and through grainpeek-cli give the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "palette/alpha_colors.h"
#include "sys/message.h"
#include "sys/png.h"
#include "tests/cli/cli_run.h"
#include "tests/testing/screen_points.h"
#include "tests/testing/test_support.h"
#include "tests/viewer/viewer_harness.h"

namespace {

constexpr uint32_t fixture_size = 0x8000;
constexpr uint32_t texture_at = 0x1000;
// The index has to stay that of the 32 x 32 view, since the tool is run with that size and the
// results are compared.
const UiPoint view_32x32 = inside(fixed_views[6].frame);
const UiPoint view_custom{165, 327};  // inside the Custom frame at 5 x 3 texels
const UiPoint palette_preview{500, 130};
const UiPoint external_button{500, 220};  // "Load External Palette"
// Texture Convert: "New File from PNGs" and "Copy Notes to Clipboard", 20 pixels lower
// while "AlphaColorMax:" is shown.

struct Fixture {
    TempDir dir;
    // Members are initialised in the order they are declared, so `dir` has to stay above `path`,
    // and both above the constructor's write.
    std::string path = dir.file("tex.bin");
    std::vector<uint8_t> bytes = fixture_bytes(fixture_size);
    Fixture() { write_bytes(path, bytes); }
};

// Steps that open the image dialog on the preview at `at` and press Export or Import with
// the file dialog answered by `path`.
void dialog_action(std::vector<Step>& steps, UiPoint at, bool export_it, const std::string& path) {
    // The steps run long after this function has returned, so they capture by value. The dialog's
    // buttons are located from `at`, so both steps need the same point.
    steps.push_back([at] { click_at(at); });
    steps.push_back([at, export_it, path] {
        // The answer is queued before the click, because the click is what opens the file dialog
        // that takes it.
        headless_answer_file(path);
        click_at(export_it ? dialog_export_button(at) : dialog_import_button(at));
    });
}

std::vector<uint8_t> loaded_file() {
    // Only the file's own `size` bytes are copied, not the tail that the buffer holds behind them.
    // It is a copy because later steps change the buffer again.
    return std::vector<uint8_t>(app.file.main_file.data(), app.file.main_file.data() + app.file.main_file.size);
}

// An image of w x h pixels with colour everywhere and every fifth pixel invisible (its
// colour kept), so the alpha colour modes and the palettes have work to do.
std::string holey_png(const TempDir& dir, const std::string& name, int32_t w, int32_t h, uint32_t seed) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    // This is the state of an xorshift generator, which would stay at zero for good if it started
    // there; the + 1 keeps seed 0 from doing so.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        rgba[i] = uint8_t(state);
        rgba[i + 1] = uint8_t(state >> 8);
        rgba[i + 2] = uint8_t(state >> 16);
        // i / 4 is the pixel's number, so pixels 0, 5, 10 and so on are invisible. In a 5 x 3
        // image that is the whole first column; in a 32 wide one the holes shift from row to row.
        rgba[i + 3] = (i / 4) % 5 == 0 ? 0 : 255;
    }
    const std::string path = dir.file(name);
    EXPECT_EQ(png_save(path.c_str(), rgba.data(), w, h), nullptr);
    return path;
}

std::vector<uint8_t> pixels_of(const std::string& png) {
    RgbaImage image = png_load(png.c_str());
    // Empty means that the PNG could not be loaded: a loaded image always gives at least the two
    // size bytes added below.
    if (!image) return {};
    std::vector<uint8_t> out = image_bytes(image);
    // The size goes in with the pixels, so that the same bytes in another shape, say 3 x 5 for 5 x
    // 3, do not compare equal.
    out.push_back(uint8_t(image.width));
    out.push_back(uint8_t(image.height));
    return out;
}

}  // namespace

// Every codec at a square and an odd size, and the palette at both grid sizes: the window's
// "Export PNG" and the tool write the same pixels.
TEST(CliAgainstWindow, ExportAndExportPalette) {
    Fixture file;
    struct Shape {
        UiPoint at;
        int32_t width, height;
    };
    const Shape shapes[] = {{view_32x32, 32, 32}, {view_custom, 5, 3}};
    // The loops only record the window's steps and the tool's arguments. The window then runs all
    // steps in one session, and the tool is run once for each pair after that.
    std::vector<Step> steps;
    std::vector<std::pair<std::string, std::vector<std::string>>> pairs;  // window PNG, tool arguments
    for (int codec = 0; codec < codec_count; codec++) {
        for (const Shape& shape : shapes) {
            const std::string name = std::string(codec_catalogue[codec].name) + "_" + std::to_string(shape.width);
            // Each codec gets offsets of its own: codec 3, for one, has its palette at 0xC0 and
            // its texture at 0x1003, so textures at odd addresses are covered too.
            const uint32_t palette_at = 0x40 * uint32_t(codec);
            steps.push_back([=] {
                app.view.view_codec = codec;
                app.view.custom_width = shape.width;
                app.view.custom_height = shape.height;
                app.view.texture_offset = texture_at + uint32_t(codec);
                app.palette.palette_offset = palette_at;
                // The fields are written directly and not through the controls, so the step has to
                // raise the dirty flags itself.
                app.view.view_dirty = app.palette.palette_dirty = true;
            });
            dialog_action(steps, shape.at, true, file.dir.file(name + "_gui.png"));
            std::vector<std::string> args = {"export", file.path, "--codec", codec_catalogue[codec].name, "--size",
                                             std::to_string(shape.width) + "x" + std::to_string(shape.height),
                                             "--offset", std::to_string(texture_at + uint32_t(codec)),
                                             "-o", file.dir.file(name + "_cli.png")};
            // The window's palette offset was set for the other formats as well, but the tool is
            // not told of it: there it must make no difference to the pixels.
            if (codec_catalogue[codec].format == TexFormat::ci)
                args.insert(args.end(), {"--palette-offset", std::to_string(palette_at)});
            pairs.push_back({name, args});
        }
    }
    // 16 colours fill a 4 x 4 grid exactly and 17 are the first count that does not fit in one.
    for (int32_t colors : {0, 16, 17, 256}) {
        const std::string name = "palette_" + std::to_string(colors);
        steps.push_back([=] {
            app.view.view_codec = codec_rgba16;
            // An odd offset, so every 16-bit palette entry starts at an odd address.
            app.palette.palette_offset = 0x123;
            app.palette.palette_colors = colors;
            app.palette.palette_dirty = true;
        });
        dialog_action(steps, palette_preview, true, file.dir.file(name + "_gui.png"));
        pairs.push_back({name, {"export-palette", file.path, "--palette-offset", "0x123", "--colors",
                                std::to_string(colors), "-o", file.dir.file(name + "_cli.png")}});
    }
    EXPECT_EQ(run_steps({file.path}, steps), 0);
    for (const auto& [name, args] : pairs) {
        CliRun run = run_cli(args);
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        const std::vector<uint8_t> gui = pixels_of(file.dir.file(name + "_gui.png"));
        // Without this check two PNGs that both failed to load would compare equal, as both come
        // back empty.
        ASSERT_FALSE(gui.empty()) << name;
        EXPECT_EQ(pixels_of(file.dir.file(name + "_cli.png")), gui) << name;
    }
}

// "Import PNG" over a texture for every codec (with the default "edge" alpha colours and
// with "image"), with and without palette override, and near the end of the file: the
// window's bytes in memory, saved, are the tool's output file.
TEST(CliAgainstWindow, ImportTextures) {
    Fixture file;
    const std::string png32 = holey_png(file.dir, "p32.png", 32, 32, 1);
    const std::string png5 = holey_png(file.dir, "p5.png", 5, 3, 2);
    struct Case {
        int codec;
        bool small;       // 5 x 3 on the Custom view, else 32 x 32
        int alpha_mode;   // 0 edge, 4 image
        bool override;
        int32_t colors;
        // An offset above 0x4000 marks a case near the end of the file: its palette moves there
        // too, and the tool is expected to warn.
        uint32_t offset;
    };
    std::vector<Case> cases;
    for (int codec = 0; codec < codec_count; codec++) {
        const bool ci = codec_catalogue[codec].format == TexFormat::ci;
        cases.push_back({codec, false, 0, false, 256, texture_at});
        // The small image goes to an odd address, 0x1001. The ci codecs get it with 7 colours, the
        // others with the "image" alpha colours in place of "edge".
        cases.push_back({codec, true, ci ? 0 : 4, false, ci ? 7 : 256, texture_at + 1});
        if (ci) cases.push_back({codec, false, 0, true, codec == codec_ci4 ? 256 : 100, texture_at});
    }
    // 32 x 32 rgba32 takes 4096 bytes, of which 100 lie in the file and 3996 past its end.
    cases.push_back({codec_rgba32, false, 0, false, 256, fixture_size - 100});  // into the tail
    // The 1024 indices start 600 bytes before the end and run 424 past it. The palette, 512 bytes
    // from 300 before the end, lies wholly within that range, so the window and the tool must also
    // agree on which of the two is written last.
    cases.push_back({codec_ci8, false, 0, true, 256, fixture_size - 600});     // its palette too

    std::vector<std::vector<uint8_t>> gui_files(cases.size());
    std::vector<Step> steps;
    for (size_t k = 0; k < cases.size(); k++) {
        const Case c = cases[k];
        const uint32_t palette_at = c.offset > 0x4000 ? fixture_size - 300 : 0x200;
        steps.push_back([=, &file] {
            // All cases share one loaded file, while the tool starts each from the file on disk.
            // The original bytes are put back first, and the tail is cleared below, so that no
            // import shows through in the next case.
            std::memcpy(app.file.main_file.data(), file.bytes.data(), file.bytes.size());
            std::memset(app.file.main_file.data() + fixture_size, 0, file_tail_size);
            app.view.view_codec = c.codec;
            app.view.custom_width = 5;
            app.view.custom_height = 3;
            app.view.texture_offset = c.offset;
            app.palette.palette_offset = palette_at;
            app.palette.palette_colors = c.colors;
            app.palette.palette_override = c.override;
            app.alpha_color_mode = c.alpha_mode;
            app.view.view_dirty = app.palette.palette_dirty = true;
        });
        dialog_action(steps, c.small ? view_custom : view_32x32, false, c.small ? png5 : png32);
        // `gui_files` has its full size from the start, so the element is there when the step
        // runs; `k` is copied because the loop has moved on by then.
        steps.push_back([&gui_files, k] { gui_files[k] = loaded_file(); });
    }
    EXPECT_EQ(run_steps({file.path}, steps), 0);

    for (size_t k = 0; k < cases.size(); k++) {
        const Case c = cases[k];
        const bool ci = codec_catalogue[c.codec].format == TexFormat::ci;
        // Must stay the same expression as in the window's steps above, or the two sides write
        // their palettes to different places.
        const uint32_t palette_at = c.offset > 0x4000 ? fixture_size - 300 : 0x200;
        const std::string out = file.dir.file("out" + std::to_string(k) + ".bin");
        std::vector<std::string> args = {"import", file.path, c.small ? png5 : png32, "--codec",
                                         codec_catalogue[c.codec].name, "--offset", std::to_string(c.offset),
                                         "-o", out};
        // Alpha mode 0 gets no option at all, so these cases also hold the tool's default to the
        // window's "edge".
        if (ci) {
            args.insert(args.end(), {"--palette-offset", std::to_string(palette_at), "--colors", std::to_string(c.colors)});
            if (c.override) args.push_back("--palette-override");
        } else if (c.alpha_mode == 4) {
            args.insert(args.end(), {"--alpha-color", "image"});
        }
        const std::string what = std::string(codec_catalogue[c.codec].name) + (c.small ? " 5x3" : " 32x32") +
                                 (c.override ? " override" : "") + " at " + std::to_string(c.offset);
        CliRun run = run_cli(args);
        ASSERT_EQ(run.status, 0) << what << ": " << run.err;
        // Checked both ways: the cases near the end must warn, and the others must not.
        EXPECT_EQ(run.err.find("warning") != std::string::npos, c.offset > 0x4000) << what << ": " << run.err;
        // Texels past the end do not make the file grow.
        ASSERT_EQ(gui_files[k].size(), fixture_size) << what;
        // A click that missed its button would leave the original bytes; this tells such a case
        // from a real import.
        EXPECT_NE(gui_files[k], file.bytes) << what << ": the window changed nothing";
        EXPECT_EQ(read_bytes(out), gui_files[k]) << what;
    }
}

// Palette override with the palette in an external file, and a palette import: the window's
// external palette and loaded file against --palette-out and import-palette.
TEST(CliAgainstWindow, ImportOverAnExternalPaletteAndOverThePalette) {
    Fixture file;
    const std::string palette_path = file.dir.file("pal.bin");
    const std::vector<uint8_t> palette_bytes = fixture_bytes(0x800);
    write_bytes(palette_path, palette_bytes);
    const std::string png = holey_png(file.dir, "p.png", 32, 32, 3);
    std::vector<uint8_t> gui_file, gui_palette, gui_after_palette_import;
    const std::string grid = holey_png(file.dir, "grid.png", 16, 16, 4);

    std::vector<Step> steps = {
        [&] {
            headless_answer_file(palette_path);
            click_at(external_button);
        },
        [] {
            // ASSERT_TRUE returns from this step only; the steps after it still run.
            ASSERT_TRUE(app.palette.external_palette);
            app.view.view_codec = codec_ci8;
            // The window keeps this offset apart from the one into the loaded file. The tool has
            // one option for both, which counts from the start of the palette file when one is
            // given.
            app.palette.external_offset = 0x100;
            app.view.texture_offset = texture_at;
            app.palette.palette_override = true;
            app.view.view_dirty = app.palette.palette_dirty = true;
        },
    };
    dialog_action(steps, view_32x32, false, png);
    steps.push_back([&] {
        // Both results are taken here, before the external palette is closed and its changes are
        // gone.
        gui_file = loaded_file();
        gui_palette.assign(app.palette.external_palette.data(), app.palette.external_palette.data() + app.palette.external_palette.size);
        // Close the external palette (its changes let go), then import over the file's own
        // palette at 0x40.
        headless_answer_box(msg_choice_no);
        // While an external palette is open, the same button closes it.
        click_at(external_button);
    });
    steps.push_back([] {
        // 200 entries of two bytes from 0x40 end at 0x1D0, well short of the texture at 0x1000, so
        // the file keeps both imports.
        app.palette.palette_offset = 0x40;
        app.palette.palette_colors = 200;
        app.palette.palette_dirty = true;
    });
    dialog_action(steps, palette_preview, false, grid);
    steps.push_back([&] { gui_after_palette_import = loaded_file(); });
    EXPECT_EQ(run_steps({file.path}, steps), 0);

    const std::string out = file.dir.file("out.bin"), palette_out = file.dir.file("pal_out.bin");
    CliRun run = run_cli({"import", file.path, png, "--codec", "ci8", "--offset", std::to_string(texture_at),
                          "--palette-file", palette_path, "--palette-offset", "0x100", "--palette-override",
                          "--palette-out", palette_out, "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes(out), gui_file);
    EXPECT_EQ(read_bytes(palette_out), gui_palette);
    // The override has to have changed the palette, or the comparison above would prove little.
    EXPECT_NE(gui_palette, palette_bytes);
    EXPECT_EQ(read_bytes(palette_path), palette_bytes) << "the palette file given is only read";

    // Starts from the first import's output, just as the window's second import fell on the file
    // its first had changed.
    run = run_cli({"import-palette", out, grid, "--palette-offset", "0x40", "--colors", "200", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes(out), gui_after_palette_import) << "OUT may be FILE itself";
}

// "New File from PNGs" with the files chosen in the dialog in this order, then "Copy Notes
// to Clipboard": the tool's file, its notes file and its standard output.
TEST(CliAgainstWindow, Convert) {
    TempDir dir;
    holey_png(dir, "a.png", 16, 8, 5);
    holey_png(dir, "b.png", 5, 3, 6);
    holey_png(dir, "c.png", 8, 8, 7);
    struct Case {
        int codec;
        int alpha_mode;
        int32_t alpha_max;
    };
    // Codec, alpha colour mode (an index into alpha_color_mode_names) and AlphaColorMax, which is
    // passed to the tool for the ci codecs only.
    const Case cases[] = {
        {codec_rgba16, 0, 4}, {codec_ia8, 4, 4}, {codec_i4, 1, 4}, {codec_ci8, 0, 4}, {codec_ci4, 2, 2}, {codec_ci8, 3, 9},
    };
    std::vector<std::vector<uint8_t>> files;
    std::vector<std::string> notes;
    std::vector<Step> steps;
    for (const Case& c : cases) {
        const bool ci = codec_catalogue[c.codec].format == TexFormat::ci;
        // The settings go in one step ahead of the click, which aims 20 pixels lower for ci codecs
        // and so counts on the "AlphaColorMax:" row being there.
        steps.push_back([=] {
            app.convert.convert_codec = c.codec;
            app.view.view_codec = c.codec;
            app.alpha_color_mode = c.alpha_mode;
            app.convert.alpha_color_max = c.alpha_max;
            app.view.view_dirty = true;
        });
        steps.push_back([=, &dir] {
            headless_answer_files(dir.path, {"a.png", "b.png", "c.png"});
            // The new file of the case before is saved nowhere: its question is answered No.
            headless_answer_box(msg_choice_no);
            headless_click(new_file_x, new_file_y + (ci ? 20 : 0));
        });
        steps.push_back([=] { headless_click(new_file_x, copy_notes_y + (ci ? 20 : 0)); });
        // Runs once for each case and in their order, so files[k] and notes[k] belong to cases[k].
        steps.push_back([&] {
            files.push_back(loaded_file());
            notes.push_back(headless().clipboard);
        });
    }
    EXPECT_EQ(run_steps({}, steps), 0);
    // The first case has no unsaved file before it, so six cases ask five times. One answer is
    // left over, which does no harm as all of them are No.
    EXPECT_EQ(headless().box_calls.size(), std::size(cases) - 1);
    for (const HeadlessBoxCall& box : headless().box_calls) EXPECT_EQ(box.text, "Save changes to unsaved new file?");
    ASSERT_EQ(files.size(), std::size(cases));

    for (size_t k = 0; k < std::size(cases); k++) {
        const Case& c = cases[k];
        const bool ci = codec_catalogue[c.codec].format == TexFormat::ci;
        const std::string what = std::string(codec_catalogue[c.codec].name) + " " + std::to_string(c.alpha_mode);
        std::vector<std::string> args = {"convert", dir.file("a.png"), dir.file("b.png"), dir.file("c.png"), "--codec",
                                         codec_catalogue[c.codec].name, "--alpha-color",
                                         alpha_color_mode_names[c.alpha_mode], "-o", dir.file("out.bin")};
        if (ci) args.insert(args.end(), {"--alpha-color-max", std::to_string(c.alpha_max)});
        CliRun run = run_cli(args);
        ASSERT_EQ(run.status, 0) << what << ": " << run.err;
        EXPECT_EQ(read_bytes(dir.file("out.bin")), files[k]) << what;
        // The clipboard text is brought to plain LF line ends for this comparison, as standard
        // output must hold no CR.
        EXPECT_EQ(run.out, lf_lines(notes[k])) << what;
        EXPECT_EQ(run.out.find('\r'), std::string::npos);

        // With a notes file the same conversion prints nothing, and the file must equal the
        // clipboard text as it is, line ends included.
        args.insert(args.end(), {"--notes", dir.file("notes.txt")});
        run = run_cli(args);
        ASSERT_EQ(run.status, 0) << what << ": " << run.err;
        EXPECT_EQ(run.out, "");
        const std::vector<uint8_t> written = read_bytes(dir.file("notes.txt"));
        EXPECT_EQ(std::string(written.begin(), written.end()), notes[k]) << what << ": the clipboard's bytes";
    }
}
