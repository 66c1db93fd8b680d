// The application core: start-up, the frame loop, the job wait, exit.
#pragma once

#include "app/app_state.h"
#include "window/window.h"

// Runs the whole program: arguments (argv[1], if present, is a file to open; further ones
// are ignored), the window, the frame loop until the window is closed. Returns 0 after a
// normal close and 1 when the program could not start (on standard error: "grainpeek:
// cannot open a window: no display (is DISPLAY set?)" when the backend finds no display,
// "something went wrong" when the window cannot be made, or "init failure: %s"). Fatal
// errors end the process with status 1. argv[1] "--help" (or "-h") and "--version" print
// the usage or the version on standard output and return 0 without any window. Any other
// argv[1] that starts with "-" and names nothing on disk prints "grainpeek: unknown option
// ARG (see grainpeek --help)" on standard error and returns 2 without any window; "--" ends
// the options (the next argument is the file, whatever its name).
// May be called again after it returned (tests do): every run starts from a fresh state.
int app_main(int argc, char** argv);

// The two ends of app_main, for benchmarks and tests that drive frames themselves:
// app_start does everything up to the frame loop and takes no options (returns 0, or
// app_main's failure status with everything released); app_finish releases what the run made.
int app_start(int argc, char** argv);
void app_finish();

// Presentation with pacing: waits so that at most two loop iterations run per 100 ms, then
// presents the framebuffer and dispatches pending input. Input arriving meanwhile ends the
// wait (window_wait), no sooner than 16 ms after input last ended one. Returns
// window_update's result.
WindowUpdate pace_and_present();

// Presents the framebuffer without sleeping; clears app_running once the window is closed
// (any result but window_presented).
WindowUpdate present_frame();

// Runs `job` at once, as the frame loop runs one a pane requested: the window stays alive
// with the job's progress bar until it ends, input is discarded. For work a flow has to wait
// for before it goes on (the packing of "Save As..."). A job already requested waits.
void app_run_job(const BackgroundJob& job);

// For tests that must act while a background job surely runs: when set, every job the frame
// loop is about to start is passed through it (on the main thread) and the job it returns
// runs instead. Null in the program.
extern BackgroundJob (*app_job_filter)(const BackgroundJob& job);

// Whether the program has nothing left to do until new input comes: no frame owed, the
// previews and the palette decoded, no background job requested or running, and no scan
// pending (of the blocks or of the textures shown). Tests and benchmarks that drive frames
// wait for it.
bool app_idle();

// The manual screen's text pane (its scroll position lives there).
Pane* app_manual_pane();

// The Blocks screen's list pane (its scroll position lives there).
Pane* app_blocks_pane();

// The Textures screen's gallery pane (its scroll position lives there while it is shown).
Pane* app_textures_pane();

// Draws one frame of the current screen (dialog, manual or main screen) into the framebuffer.
void draw_frame();
