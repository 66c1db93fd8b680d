// The search of a buffer shared out among threads (internal to search/).
//
//   1. One codec's scan    CodecScan, SearchPrepared, Haystack, ScanEvent, scan_next, scan_hit
//   2. Slices              SliceSearch
//   3. The threads         search_split_threads, search_slice_bytes, TaskQueue
//
// One scan from the start of a buffer goes from candidate to candidate on the step grid, and
// after a hit (or, for the codecs other than ci4 / ci8, filler) it goes on at the first grid
// position behind it. Where it goes thus depends on what it found before, so a slice cannot
// simply be scanned from its own start: its first candidates may lie inside a hit that began
// in the slice before it. Each slice is scanned from its start anyway, on any thread, and
// remembers the positions where it acted (its chain); its scan reads up to a needle's length
// past the slice's end (the slices overlap there), so a hit that crosses the edge belongs to
// the slice it begins in. One thread then gathers the slices in order, following the scan
// from the start of the buffer: where that scan enters a slice at a position the slice's own
// scan tested, both scans agree from there on and the slice's hits are taken as they are;
// where it enters inside one of the slice's hits, the candidates there, which the slice
// skipped, are scanned again until the two scans meet. The hits are thus those of one scan
// from the start, each once, in the same order, whatever the slices and the threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "search/kernels.h"
#include "search/search.h"
#include "sys/buffer.h"

inline constexpr uint32_t search_step = 4;

// ---------------------------------------------------------------------------------------
// 1. One codec's scan.

// One codec's needle and how its candidates are matched. The haystack has one byte per texel
// for the ci codecs (the nibble copy for ci4). Read only once prepared.
struct CodecScan {
    int codec = 0;
    const uint8_t* needle = nullptr;  // the prepared needle (SearchPrepared keeps it)
    uint32_t length = 0;              // in haystack bytes
    uint32_t advance = 0;             // the move after a hit or filler: length rounded up to the step
    bool ci = false;
    SearchRule rule = SearchRule::exact;  // ci_pattern for ci4 / ci8, with the index tested[0]
    SearchPlan guessed_plan;              // its anchors guessed from the needle alone
    uint8_t palette[512];             // ci: the generated palette, rgba16 entries
    uint8_t tested[256];              // ci: the indices tested, the driving one first
    int tested_count = 0;             // ci: 0 when no index can be tested (nothing is found)
    uint32_t haystack_scale = 1;      // haystack bytes per file byte
};

struct SearchPrepared {
    uint16_t chosen = 0;    // bit k: codec k was chosen
    uint16_t searched = 0;  // bit k: codec k has a needle (chosen, and its data not solid)
    CodecScan scans[codec_count];
    HeapBytes needles[codec_count];
};

// The haystack a codec scans (the file, or for ci4 its nibble copy, 2 * file_size bytes), or
// a part of it: `size` bytes from haystack offset `origin` (on the step grid) at `bytes`.
struct Haystack {
    const uint8_t* bytes = nullptr;
    uint64_t origin = 0;
    uint64_t size = 0;
};
// The whole haystack of `scan` in `source`.
Haystack scan_haystack(const CodecScan& scan, const SearchSource& source);

// Where a scan acts: a hit, or (not for the ci codecs) filler, which it passes over whole.
struct ScanEvent {
    uint64_t at = 0;  // haystack offset
    bool hit = false;
};

// The plan of a codec's scan of `source` rated on a sample of its haystack (a few tens of
// microseconds), for all the slices; false when the haystack is too small for a sample (or,
// for ci4, not at hand): the scan's guessed plan serves then.
bool scan_plan(const CodecScan& scan, const SearchSource& source, SearchPlan* plan);

// Finds the first candidate at or after `from` (a haystack offset on the step grid, at or
// after the part's origin) and before `to` where the scan acts; false when there is none.
// Reads up to to - 1 + length, or the part's end: a part must reach that far, or to the end
// of the whole haystack. `plan` is the scan's plan.
bool scan_next(const CodecScan& scan, const SearchPlan& plan, const Haystack& haystack, uint64_t from, uint64_t to,
               ScanEvent* event);

// The result of a hit at haystack offset `at`; for a colour-indexed hit this looks for its
// palette in the palette source.
SearchResult scan_hit(const CodecScan& scan, const Haystack& haystack, uint64_t at, const SearchSource& source);

// ---------------------------------------------------------------------------------------
// 2. Slices.

// The search of one source with prepared needles, cut into tasks. "find all": one task per
// slice, scanning every searched codec over it a window at a time. "1st match": one task
// per slice and codec, codec after codec, each ending at its slice's first hit. run_task
// may run on any thread, each task once, in any order; gather is called by one thread only.
class SliceSearch {
public:
    // `slice_bytes` (at least 1) file bytes per slice. `progress` (may be null) is written
    // by gather only, as search_run describes it.
    SliceSearch(const SearchNeedles& needles, const SearchSource& source, SearchMode mode, uint32_t slice_bytes,
                std::atomic<float>* progress);
    SliceSearch(const SliceSearch&) = delete;
    SliceSearch& operator=(const SliceSearch&) = delete;

    size_t task_count() const { return tasks_.size(); }
    // Runs task `index`; one that is no longer needed (behind the first hit in "1st match")
    // returns at once.
    void run_task(size_t index);
    // Takes the tasks that have run, in order, as far as they go; true once the outcome is
    // complete (tasks not yet run are then no longer needed).
    bool gather();
    // For the gathering thread while the other threads hold the last tasks: runs the task
    // that gather waits for once more, unless it has already ended (a thread that runs it may
    // have been put aside by the system). The first of the two runs to end gives the task's
    // chains, which are the same either way. False when there was nothing to run.
    bool run_again();
    // File bytes of the tasks that have run, and of all of them (in "1st match" each codec's
    // pass counts apart): the share of the search done.
    uint64_t bytes_run() const { return bytes_run_.load(); }
    uint64_t bytes_total() const { return bytes_total_; }
    // Whether every task has run (or returned at once): the object may then go.
    bool all_ran() const { return tasks_ran_.load(std::memory_order_acquire) == tasks_.size(); }
    // The outcome, once gather has returned true.
    SearchOutcome take_outcome();

private:
    // The positions where a slice's scan acted, in order: `count` events `advance` apart
    // from `first`, filler when `result` is -1, else the one hit results[result].
    struct EventRun {
        uint64_t first;
        uint32_t count;
        int32_t result;
    };
    struct Chain {
        std::vector<EventRun> runs;
        std::vector<SearchResult> results;
        uint64_t next = 0;     // the next candidate while the slice is scanned
        bool stopped = false;  // "1st match": ended at its first hit (the last run)
    };
    struct Task {
        uint32_t begin = 0, end = 0;  // file bytes
        int codec = -1;               // "1st match": the codec; -1 every searched one
        std::vector<Chain> chains;    // one per codec scanned, in catalogue order
        std::atomic<bool> claimed{false};  // a run of the task has ended and gives the chains
        std::atomic<bool> ran{false};      // ... and they are in place
    };
    // The scan from the start of the source, one per codec.
    struct Cursor {
        uint64_t next = 0;
        bool stopped = false;
        std::vector<SearchResult> found;  // oldest first
    };

    // The haystack a scan of the candidates from `from` to before `to` reads: the whole one,
    // or for ci4 without a nibble copy those nibbles expanded anew.
    Haystack part(const CodecScan& scan, uint64_t from, uint64_t to) const;
    void scan_task(Task& task);
    void scan_slice(size_t c, const Haystack& haystack, Chain& chain, uint64_t to) const;
    void merge_slice(size_t c, Cursor& cursor, const Chain& chain, uint64_t end) const;
    void finish();

    SearchNeedles needles_;
    SearchSource source_;
    SearchMode mode_;
    std::atomic<float>* progress_;
    std::vector<int> codecs_;  // the searched codecs, in catalogue order
    // The plans, one per codecs_ entry: the guessed one at first; a task that starts makes
    // the sampled plan of one codec that has none yet, and the scans use it once it is ready.
    std::vector<SearchPlan> sampled_plans_;
    std::unique_ptr<std::atomic<bool>[]> plan_claimed_, plan_ready_;
    const SearchPlan& plan(size_t c) const {
        return plan_ready_[c].load(std::memory_order_acquire) ? sampled_plans_[c]
                                                              : needles_->scans[codecs_[c]].guessed_plan;
    }
    std::deque<Task> tasks_;
    std::vector<Cursor> cursors_;  // one per codecs_ entry
    size_t gathered_ = 0;          // tasks taken by gather
    size_t first_match_codec_ = 0; // "1st match": the codecs_ entry being gathered
    int progress_codec_ = -1;      // "1st match": the last codec whose share was stored
    std::atomic<bool> complete_{false};
    std::atomic<uint64_t> bytes_run_{0};
    std::atomic<size_t> tasks_ran_{0};
    uint64_t bytes_total_ = 0;
    SearchOutcome outcome_;
};

// ---------------------------------------------------------------------------------------
// 3. The threads.

// The threads of a split: the number asked for, or one per processor.
int search_split_threads(const SearchSplit& split);
// File bytes per slice for a source of `size` bytes: the number asked for, or about eight
// slices per thread (size / (8 * threads)), in steps of 64 KiB between 256 KiB and 8 MiB.
uint32_t search_slice_bytes(const SearchSplit& split, uint64_t size, int threads);

// Tasks taken in order by the calling thread and up to threads - 1 helpers. The helpers
// are threads kept for the life of the process and lent to the queues that run (started as
// first needed; one that cannot be started ends the program: "threading error"), so that a
// search does not pay for starting threads. A task is told which thread runs it (0 the
// calling one, 1 .. threads - 1 the helpers: no two tasks that run at once are told the same)
// and may add tasks (at the front, taken next). The calling thread alone runs `gather`,
// before each task it takes and after any task ends, and `idle` (may be empty) when there is
// no task to take: it does work that gather waits for and returns true, or returns false and
// the thread waits for a task to end. run returns once gather returns true and the helpers
// have finished the tasks they hold (tasks still queued then are dropped).
//
// Waking a sleeping thread costs the waker several microseconds, so no thread wakes more
// than two: the calling thread wakes two helpers, and each helper that takes a task wakes up
// to two more while there are more tasks than helpers at work or woken. A helper that finds
// the queue empty goes back to the pool rather than waiting on the queue, so that the end of
// a run wakes no one.
class TaskQueue {
public:
    using Task = std::function<void(int thread)>;
    void push_back(Task task);
    void push_front(std::vector<Task> tasks);
    void run(int threads, const std::function<bool()>& gather, const std::function<bool()>& idle = {});

private:
    friend class SearchHelpers;
    // All guarded by the helper pool's lock.
    std::deque<Task> queue_;
    std::condition_variable ended_;  // a task ended, or one was queued
    uint64_t ended_count_ = 0;
    int helpers_wanted_ = 0;         // while it runs: threads - 1
    std::vector<int> free_threads_;  // the helpers' thread numbers not in use
    int helpers_serving_ = 0;        // helpers holding a task of this queue
    bool running_ = false;
};
