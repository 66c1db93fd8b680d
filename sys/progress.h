// Progress reports of long jobs (the block scan, the texture scan): a callback called on the
// calling thread with values from 0 up to below 1, never 1 itself (that value is the caller's,
// for "done").
#pragma once

#include <cstddef>
#include <functional>

using ProgressFn = std::function<void(float done)>;

// Calls `progress` (may be empty) for `done` of `total` units of work, scaled below 1, at most
// once every 1/256 of the total. Nothing is called for a total of 0.
struct ProgressStep {
    const ProgressFn& progress;
    size_t total;
    size_t next = 0;
    void report(size_t done) {
        if (!progress || done < next || total == 0) return;
        next = done + total / 256 + 1;
        progress(float(double(done) / double(total) * 0.999));
    }
};
