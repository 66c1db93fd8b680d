// The search of a buffer in slices on all cores, gathered in order (search/split.h).
#include "search/split.h"

#include <algorithm>
#include <cassert>
#include <system_error>
#include <thread>

#include "sys/memory.h"
#include "sys/message.h"

namespace {

// File bytes every codec scans in turn before a slice's scans move on, in "find all" mode:
// small enough that they and their nibbles for ci4 (three times as many bytes in all) stay
// in a core's second-level cache from the first codec's pass to the ninth. Measured over
// 64 MiB on one thread: 128 KiB beat 64 KiB and 256 KiB, and 512 KiB was no better than one
// whole pass per codec.
constexpr uint32_t search_window_bytes = 128u << 10;

uint64_t grid_up(uint64_t offset) { return (offset + search_step - 1) / search_step * search_step; }

// The part of the ci4 haystack that a scan of the candidates from `from` to before `to`
// reads, expanded from the file into a buffer of the calling thread's own (kept for its later
// windows), so that a window's nibbles are read from the cache the other codecs' scans of it
// have filled instead of from the nibble copy in memory.
Haystack expanded_part(const CodecScan& scan, const SearchSource& source, uint64_t from, uint64_t to) {
    thread_local HeapBytes buffer;
    thread_local size_t capacity = 0;
    const uint64_t origin = from / search_step * search_step;
    const uint64_t end = std::min<uint64_t>(2 * uint64_t(source.file_size), to - 1 + scan.length);
    const uint64_t first_byte = origin / 2, bytes = (end + 1) / 2 - first_byte;
    if (2 * bytes > capacity) {
        buffer.reset(static_cast<uint8_t*>(alloc_or_die(size_t(2 * bytes))));
        capacity = size_t(2 * bytes);
    }
    expand_nibbles(buffer.get(), source.file + first_byte, uint32_t(bytes));
    return {buffer.get(), origin, end - origin};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Slices.

SliceSearch::SliceSearch(const SearchNeedles& needles, const SearchSource& source, SearchMode mode,
                         uint32_t slice_bytes, std::atomic<float>* progress)
    : needles_(needles), source_(source), mode_(mode), progress_(progress) {
    assert(slice_bytes > 0 && "a slice holds at least one byte");
    assert((source.file || source.file_size == 0) && "file bytes missing");
    assert(uint64_t(source.file_size) * 2 <= UINT32_MAX && "file too large for the nibble copy");
    outcome_.chosen = needles->chosen;
    for (int k = 0; k < codec_count; k++)
        if ((needles->searched >> k) & 1) codecs_.push_back(k);
    sampled_plans_.resize(codecs_.size());
    plan_claimed_ = std::make_unique<std::atomic<bool>[]>(codecs_.size());
    plan_ready_ = std::make_unique<std::atomic<bool>[]>(codecs_.size());
    for (size_t c = 0; c < codecs_.size(); c++) {
        // A source too small for a sample keeps the guessed plans: no task looks for one.
        const CodecScan& scan = needles->scans[codecs_[c]];
        plan_claimed_[c] = uint64_t(source.file_size) * scan.haystack_scale / search_step < search_plan_sampled_from;
        plan_ready_[c] = false;
    }
    cursors_.resize(codecs_.size());
    const uint64_t size = source.file_size;
    const uint64_t slices = (size + slice_bytes - 1) / slice_bytes;
    auto add = [&](uint64_t slice, int codec) {
        Task& task = tasks_.emplace_back();
        task.begin = uint32_t(slice * slice_bytes);
        task.end = uint32_t(std::min<uint64_t>(size, (slice + 1) * slice_bytes));
        task.codec = codec;
        bytes_total_ += task.end - task.begin;
    };
    if (mode == SearchMode::find_all) {
        for (uint64_t slice = 0; slice < slices && !codecs_.empty(); slice++) add(slice, -1);
    } else {
        for (int codec : codecs_)
            for (uint64_t slice = 0; slice < slices; slice++) add(slice, codec);
    }
}

void SliceSearch::scan_slice(size_t c, const Haystack& haystack, Chain& chain, uint64_t to) const {
    const CodecScan& scan = needles_->scans[codecs_[c]];
    ScanEvent event;
    while (!chain.stopped && chain.next < to && scan_next(scan, plan(c), haystack, chain.next, to, &event)) {
        if (event.hit) {
            chain.results.push_back(scan_hit(scan, haystack, event.at, source_));
            chain.runs.push_back({event.at, 1, int32_t(chain.results.size() - 1)});
            chain.stopped = mode_ == SearchMode::first_match;
        } else if (!chain.runs.empty() && chain.runs.back().result < 0 &&
                   chain.runs.back().first + uint64_t(chain.runs.back().count) * scan.advance == event.at) {
            chain.runs.back().count++;  // filler right behind filler: one run of them
        } else {
            chain.runs.push_back({event.at, 1, -1});
        }
        chain.next = event.at + scan.advance;
    }
    // Every candidate before `to` has been tested: the next one is the first behind it.
    if (!chain.stopped) chain.next = std::max(chain.next, grid_up(to));
}

void SliceSearch::run_task(size_t index) {
    scan_task(tasks_[index]);
    tasks_ran_.fetch_add(1, std::memory_order_acq_rel);  // the last use of this object by a task
}

bool SliceSearch::run_again() {
    if (complete_.load(std::memory_order_acquire) || gathered_ >= tasks_.size()) return false;
    Task& task = tasks_[gathered_];
    if (task.claimed.load(std::memory_order_acquire)) return false;
    scan_task(task);
    return true;
}

void SliceSearch::scan_task(Task& task) {
    if (task.claimed.load(std::memory_order_acquire)) return;
    const size_t first = task.codec < 0 ? 0 : size_t(std::find(codecs_.begin(), codecs_.end(), task.codec) - codecs_.begin());
    const size_t count = task.codec < 0 ? codecs_.size() : 1;
    std::vector<Chain> chains(count);
    if (!complete_.load(std::memory_order_acquire)) {
        // The sampled plan of one of the task's codecs that has none yet; the first tasks, on
        // different threads, make them side by side.
        for (size_t c = first; c < first + count; c++) {
            if (plan_claimed_[c].load(std::memory_order_relaxed) || plan_claimed_[c].exchange(true)) continue;
            if (scan_plan(needles_->scans[codecs_[c]], source_, &sampled_plans_[c]))
                plan_ready_[c].store(true, std::memory_order_release);
            break;
        }
        // The codecs of the task over its slice, a window at a time, each where it left off.
        // In "find all" ci4 reads the window's nibbles expanded anew, from the bytes the other
        // codecs' scans of the window have brought into the cache.
        for (size_t c = 0; c < count; c++)
            chains[c].next = grid_up(uint64_t(task.begin) * needles_->scans[codecs_[first + c]].haystack_scale);
        for (uint64_t at = task.begin; at < task.end;) {
            const uint64_t end = std::min<uint64_t>(task.end, (at / search_window_bytes + 1) * search_window_bytes);
            for (size_t c = 0; c < count; c++) {
                const CodecScan& scan = needles_->scans[codecs_[first + c]];
                Chain& chain = chains[c];
                const uint64_t to = end * scan.haystack_scale;
                if (chain.stopped || chain.next >= to) continue;
                const Haystack haystack = scan.haystack_scale == 2 && task.codec < 0
                                              ? expanded_part(scan, source_, chain.next, to)
                                              : part(scan, chain.next, to);
                scan_slice(first + c, haystack, chain, to);
            }
            at = end;
        }
    }
    // The first of the two scans of a slice to end gives its chains; the other's are dropped.
    if (task.claimed.exchange(true, std::memory_order_acq_rel)) return;
    task.chains = std::move(chains);
    bytes_run_.fetch_add(task.end - task.begin);
    task.ran.store(true, std::memory_order_release);
}

Haystack SliceSearch::part(const CodecScan& scan, uint64_t from, uint64_t to) const {
    if (scan.haystack_scale == 2 && !source_.nibble_copy) return expanded_part(scan, source_, from, to);
    return scan_haystack(scan, source_);
}

void SliceSearch::merge_slice(size_t c, Cursor& cursor, const Chain& chain, uint64_t end) const {
    if (cursor.stopped || cursor.next >= end) return;
    const CodecScan& scan = needles_->scans[codecs_[c]];
    const uint64_t advance = scan.advance;
    const std::vector<EventRun>& runs = chain.runs;
    auto last_of = [&](const EventRun& run) { return run.first + uint64_t(run.count - 1) * advance; };
    auto record = [&](const SearchResult& result) {
        cursor.found.push_back(result);
        if (mode_ == SearchMode::first_match) cursor.stopped = true;
    };
    // The candidates the slice's own scan settled: all of them, or in "1st match" those up to
    // its first hit.
    const uint64_t settled = chain.stopped ? runs.back().first + 1 : end;
    size_t k = 0;  // the first run whose events or skips reach the scan's position
    while (!cursor.stopped && cursor.next < end) {
        const uint64_t at = cursor.next;
        uint64_t untested_end = end;
        if (at < settled) {
            while (k < runs.size() && last_of(runs[k]) + advance <= at) k++;
            bool agree = k == runs.size() || at < runs[k].first;
            if (!agree) {
                const uint64_t event = runs[k].first + (at - runs[k].first) / advance * advance;
                agree = event == at;
                untested_end = std::min(event + advance, end);
            }
            if (agree) {
                // The slice's scan tested `at` too: from here on both scans are the same.
                uint64_t next = grid_up(end);
                for (size_t r = k; r < runs.size() && !cursor.stopped; r++) {
                    if (runs[r].result >= 0) record(chain.results[size_t(runs[r].result)]);
                    next = std::max(next, last_of(runs[r]) + advance);
                }
                cursor.next = next;
                return;
            }
        }
        // `at` lies inside a hit (or filler) of the slice's scan, which tested nothing there,
        // or past the first hit where that scan stopped: scan these candidates now.
        ScanEvent event;
        const Haystack haystack = part(scan, at, untested_end);
        if (scan_next(scan, plan(c), haystack, at, untested_end, &event)) {
            if (event.hit) record(scan_hit(scan, haystack, event.at, source_));
            cursor.next = event.at + advance;
        } else {
            cursor.next = grid_up(untested_end);
        }
    }
}

bool SliceSearch::gather() {
    if (complete_.load(std::memory_order_acquire)) return true;
    auto merge = [&](Task& task, size_t c) {
        const CodecScan& scan = needles_->scans[codecs_[c]];
        const uint64_t scale = scan.haystack_scale;
        merge_slice(c, cursors_[c], task.chains[task.codec < 0 ? c : 0], task.end * scale);
    };
    if (mode_ == SearchMode::find_all) {
        for (; gathered_ < tasks_.size() && tasks_[gathered_].ran.load(std::memory_order_acquire); gathered_++) {
            for (size_t c = 0; c < codecs_.size(); c++) merge(tasks_[gathered_], c);
            tasks_[gathered_].chains = {};
        }
        if (progress_ && bytes_total_ > 0)
            progress_->store(float(double(bytes_run_.load()) / double(bytes_total_) * 0.999));
        if (gathered_ < tasks_.size()) return false;
        finish();
        return true;
    }
    // "1st match": codec after codec, storing k / 9 before codec k is handled (those without
    // a needle are passed at once), up to the first hit.
    const size_t slices = codecs_.empty() ? 0 : tasks_.size() / codecs_.size();
    auto store_progress = [&](int codec) {
        codec = std::min(codec, codec_count - 1);
        if (codec <= progress_codec_) return;
        progress_codec_ = codec;
        if (progress_) progress_->store(float(codec) / float(codec_count));
    };
    for (; first_match_codec_ < codecs_.size(); first_match_codec_++) {
        const int codec = codecs_[first_match_codec_];
        store_progress(codec);
        Cursor& cursor = cursors_[first_match_codec_];
        const size_t codec_end = (first_match_codec_ + 1) * slices;
        for (; gathered_ < codec_end && !cursor.stopped && tasks_[gathered_].ran.load(std::memory_order_acquire);
             gathered_++) {
            merge(tasks_[gathered_], first_match_codec_);
            tasks_[gathered_].chains = {};
        }
        if (cursor.stopped) {
            store_progress(codec + 1);
            first_match_codec_++;  // this codec counts as searched
            finish();
            return true;
        }
        if (gathered_ < codec_end) return false;
    }
    store_progress(codec_count - 1);
    finish();
    return true;
}

void SliceSearch::finish() {
    complete_.store(true, std::memory_order_release);
    std::vector<SearchResult> found;  // oldest first, codec by codec
    const size_t searched = mode_ == SearchMode::find_all ? codecs_.size() : first_match_codec_;
    for (size_t c = 0; c < searched; c++) {
        found.insert(found.end(), cursors_[c].found.begin(), cursors_[c].found.end());
        outcome_.searched = uint16_t(outcome_.searched | 1u << codecs_[c]);
    }
    std::reverse(found.begin(), found.end());
    outcome_.results = std::move(found);
    if (!outcome_.results.empty())
        outcome_.status = SearchStatus::found;
    else
        outcome_.status = outcome_.searched ? SearchStatus::no_matches : SearchStatus::solid;
}

SearchOutcome SliceSearch::take_outcome() {
    assert(complete_.load() && "gather first, until it says the outcome is complete");
    return std::move(outcome_);
}

// ---------------------------------------------------------------------------------------
// The threads.

int search_split_threads(const SearchSplit& split) {
    if (split.threads > 0) return split.threads;
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

uint32_t search_slice_bytes(const SearchSplit& split, uint64_t size, int threads) {
    if (split.slice_bytes > 0) return split.slice_bytes;
    // A few slices per thread, so that a thread slowed by the rest of the machine holds up
    // little; not so small that gathering them costs anything.
    constexpr uint64_t smallest = 256u << 10, largest = 8u << 20, grain = 64u << 10;
    const uint64_t share = size / (uint64_t(std::max(threads, 1)) * 8);
    return uint32_t(std::clamp((share + grain - 1) / grain * grain, smallest, largest));
}

// The helper threads: started as first needed, kept for the life of the process (never
// destroyed: they wait for work until the process ends), and lent to the queues that run,
// one task at a time. One lock guards the pool and every queue: a search takes it a few
// hundred times.
//
// Waking a sleeping thread costs the waker several microseconds, so a thread wakes at most
// two: the one that starts a run wakes two helpers, and each helper that takes a task wakes
// up to two more while the queues have tasks for more helpers than are at work or woken.
class SearchHelpers {
public:
    static SearchHelpers& get() {
        static SearchHelpers* pool = new SearchHelpers;
        return *pool;
    }

    std::mutex lock;
    std::condition_variable left;  // a helper left its queue

    // Starts helpers up to `helpers`; called with the lock held.
    void start(int helpers) {
        try {
            for (; started_ < helpers; started_++) std::thread([this] { help(); }).detach();
        } catch (const std::system_error&) {
            fatal_error("threading error");
        }
    }
    void offer(TaskQueue* queue) { queues_.push_back(queue); }
    void withdraw(TaskQueue* queue) { queues_.erase(std::find(queues_.begin(), queues_.end(), queue)); }

    // With the lock held: the number of sleeping helpers to wake (up to two) for the tasks
    // the queues hold, counted as woken; the caller wakes them with wake() once it has let
    // the lock go.
    // `taking`: a helper already at work on that queue is about to take one of its tasks.
    int claim_wakes(const TaskQueue* taking = nullptr) {
        int need = 0;
        for (const TaskQueue* queue : queues_)
            if (queue->running_)
                need += std::min(int(std::min<size_t>(queue->queue_.size() - (queue == taking ? 1 : 0), INT32_MAX)),
                                 queue->helpers_wanted_ - queue->helpers_serving_);
        const int count = std::clamp(std::min(need, sleeping_) - waking_, 0, 2);
        waking_ += count;
        return count;
    }
    void wake(int count) {
        for (int i = 0; i < count; i++) wake_.notify_one();
    }

private:
    TaskQueue* queue_with_work() const {
        for (TaskQueue* queue : queues_)
            if (queue->running_ && !queue->queue_.empty() && queue->helpers_serving_ < queue->helpers_wanted_)
                return queue;
        return nullptr;
    }

    void help() {
        std::unique_lock<std::mutex> hold(lock);
        while (true) {
            TaskQueue* queue = nullptr;
            while ((queue = queue_with_work()) == nullptr) {
                sleeping_++;
                wake_.wait(hold);
                sleeping_--;
                waking_ = std::max(waking_ - 1, 0);
            }
            queue->helpers_serving_++;
            const int thread = queue->free_threads_.back();
            queue->free_threads_.pop_back();
            // The tasks of the queue while it has some. The helpers for the others are woken
            // before a task is taken: the system may put the waker aside for the thread it
            // wakes, and a task it held meanwhile would wait with it.
            while (!queue->queue_.empty()) {
                if (const int wakes = claim_wakes(queue)) {
                    hold.unlock();
                    wake(wakes);
                    hold.lock();
                    if (queue->queue_.empty()) break;
                }
                TaskQueue::Task task = std::move(queue->queue_.front());
                queue->queue_.pop_front();
                hold.unlock();
                task(thread);
                hold.lock();
                queue->ended_count_++;
                queue->ended_.notify_one();
            }
            queue->free_threads_.push_back(thread);
            queue->helpers_serving_--;
            left.notify_all();
        }
    }

    std::condition_variable wake_;  // a queue has tasks for helpers
    std::vector<TaskQueue*> queues_;
    int started_ = 0;
    int sleeping_ = 0;  // helpers waiting for work
    int waking_ = 0;    // of those, woken and not yet up
};

void TaskQueue::push_back(Task task) {
    SearchHelpers& pool = SearchHelpers::get();
    int wakes = 0;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        queue_.push_back(std::move(task));
        ended_.notify_one();
        wakes = pool.claim_wakes();
    }
    pool.wake(wakes);
}

void TaskQueue::push_front(std::vector<Task> tasks) {
    SearchHelpers& pool = SearchHelpers::get();
    int wakes = 0;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        for (size_t i = tasks.size(); i-- > 0;) queue_.push_front(std::move(tasks[i]));
        ended_.notify_one();
        wakes = pool.claim_wakes();
    }
    pool.wake(wakes);
}

void TaskQueue::run(int threads, const std::function<bool()>& gather, const std::function<bool()>& idle) {
    SearchHelpers& pool = SearchHelpers::get();
    std::unique_lock<std::mutex> hold(pool.lock);
    const int helpers = std::max(threads - 1, 0);
    pool.start(helpers);
    helpers_wanted_ = helpers;
    free_threads_.clear();
    for (int t = helpers; t >= 1; t--) free_threads_.push_back(t);
    helpers_serving_ = 0;
    running_ = true;
    pool.offer(this);
    const int wakes = pool.claim_wakes();
    hold.unlock();
    pool.wake(wakes);
    hold.lock();
    while (true) {
        const uint64_t seen = ended_count_;
        hold.unlock();
        const bool done = gather();
        hold.lock();
        if (done) break;
        if (!queue_.empty()) {
            Task task = std::move(queue_.front());
            queue_.pop_front();
            hold.unlock();
            task(0);
            hold.lock();
            ended_count_++;
            continue;
        }
        // Nothing to take: the helpers hold the last tasks. One of them may have been put aside
        // by the system for a while, so the work that gather waits for is done here too.
        hold.unlock();
        const bool worked = idle && idle();
        hold.lock();
        if (!worked) ended_.wait(hold, [&] { return ended_count_ != seen || !queue_.empty(); });
    }
    // The tasks still queued are dropped; the helpers that hold one finish it and leave.
    running_ = false;
    queue_.clear();
    pool.withdraw(this);
    pool.left.wait(hold, [&] { return helpers_serving_ == 0; });
}

// ---------------------------------------------------------------------------------------
// The search.

SearchOutcome search_run(const SearchNeedles& needles, const SearchSource& source, SearchMode mode,
                         std::atomic<float>* progress, const SearchSplit& split) {
    if (progress) progress->store(0.0f);
    const int threads = search_split_threads(split);
    SliceSearch search(needles, source, mode, search_slice_bytes(split, source.file_size, threads), progress);
    TaskQueue queue;
    for (size_t t = 0; t < search.task_count(); t++) queue.push_back([&search, t](int) { search.run_task(t); });
    queue.run(int(std::min<size_t>(size_t(threads), std::max<size_t>(search.task_count(), 1))),
              [&] { return search.gather(); }, [&] { return search.run_again(); });
    return search.take_outcome();
}
