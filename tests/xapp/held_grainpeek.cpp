// grainpeek with its texture searches held, for the tests that act while a search runs: each
// search job waits on its worker thread until the file named by GP_RELEASE_JOB exists,
// removes it, and only then runs. Other jobs run as they come; without GP_RELEASE_JOB it is
// the program as it ships.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "search/search_gui.h"

namespace {

BackgroundJob held_job;  // the search job as the pane requested it; one runs at a time

void held_entry(std::atomic<float>* progress, void* args) {
    if (const char* release = std::getenv("GP_RELEASE_JOB")) {
        while (!std::filesystem::exists(release)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::remove(release);
    }
    held_job.entry(progress, args);
}

BackgroundJob hold(const BackgroundJob& job) {
    if (job.entry != search_worker) return job;
    held_job = job;
    BackgroundJob held = job;
    held.entry = held_entry;
    return held;
}

}  // namespace

int main(int argc, char** argv) {
    app_job_filter = hold;
    return app_main(argc, argv);
}
