// Work that runs on the worker thread while the frame loop shows a progress bar.
#pragma once

#include <atomic>

#include "ui/draw.h"

// A job requested by a pane for after the frame. The entry point writes its progress (0.0
// to 1.0; finished at 1.0 or more) and reaches only `args`.
struct BackgroundJob {
    void (*entry)(std::atomic<float>* progress, void* args) = nullptr;
    Rect progress_rect;   // where the bar is drawn while the job runs
    void* args = nullptr; // the requester's inputs and outputs
};
