// The encoders of the three block formats. The three formats cost the same bits for an item
// whatever its distance (a literal 9, a copy of 3 to 17 bytes, or to 18 for MIO0, 17, a
// longer copy 25), so a parse needs only the length of the longest match at a position.
// The greedy parse takes it at each step, the optimal parse finds the cheapest sequence of
// items from those lengths alone. Both search block_match.h's hash chains first and its
// trees from where the chains grow costly; both work out long runs of one byte apart. For
// the optimal parse, a match that reaches the longest copy goes on at the next position
// without a search while one more byte agrees, and the chains pass over the positions that
// cannot beat the match carried from the position before. A large block's matches are found
// in slices of it on several threads; the parse then runs over them on the calling one.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>
#include <thread>

#include "rom/block_match.h"

namespace {

using block_match::Match;
using block_match::Matches;

// The longest matches of the positions of a run of one byte [start, end) that have more than
// run_inside of its bytes ahead of them, all at once, given `at_start`, what the tree or the
// chains found for `start` (they hold every position with run_inside or fewer of its run's
// bytes ahead); only those in [from, to) are written.
// A copy of the r bytes of the run ahead of position i comes from a position with more of
// the byte ahead (exactly r long: i - 1 when it is in the run), with fewer (as many as it
// has: the earliest position within the window of an earlier run), or from an earlier run
// of the byte at least r long, ending r bytes later, and then goes on by as much as the
// bytes after that run and after this one have in common. So what is needed of the earlier
// runs is, for each length, the longest start the bytes after one of them share with the
// bytes after this one.
//
// For that the earlier long runs of each byte within the window are kept in one binary tree
// of the runs' ends, ordered by the bytes after them (then by the run's group: its length, all
// those of max_length + 1 or more in one, as they give any later position the same), as
// MatchTree keeps positions (see block_match.h), and in a list in the same order. Newer runs
// are put in at the root (so the first run met beyond the window ends a walk), and an earlier
// run of the same group with the same bytes after it as the new one is replaced by it: it
// gives every later copy what the newer one gives, from further back. The walk that puts a
// run in finds its next smaller and next larger neighbours in that order; going out from
// them in the list, the start shared with the new run only shrinks, so the nearest run of
// each side that is longer than all runs nearer on that side is all that counts: going on
// stops at a run that shares nothing, or one of the new run's length or the longest within
// the window. A walk is never cut, so the matches are exact; a run costs about log2 of the
// runs within the window for the walk, and as many steps of the list as it takes to meet a
// long enough one, at worst one per earlier run, as comparing with each would.
struct Run {
    uint32_t end, length;
};

// What follows an earlier run: the start it shares with what follows this one, and where that
// run ends (0: no run).
struct Tail {
    uint32_t length = 0, end = 0;
};

// The long runs of one byte that a later run may still copy from.
struct ByteRuns {
    struct Group {
        uint32_t length;  // the length of the group's runs, at most max_length + 1
        uint32_t newest;  // the end of its newest run
    };
    std::vector<Run> runs;  // in order, from `front` on within the window
    size_t front = 0;
    size_t in_tree = 0;     // runs[in_tree ..] are in the tree and the list (unless replaced)
    std::vector<Group> groups;
    int32_t root = -1;      // the newest run's end (-1: none)
};

struct LongRuns {
    ByteRuns of[256];
    // Each run by its end within a ring of twice the window (the ends of the runs of all bytes
    // are distinct positions): its smaller then larger child, its neighbours in the list (-1:
    // none), and its group (0: out of the list). Made at the first long run, so that data
    // without any does not pay for it; only the slots of runs put in since the last reset are
    // ever read, so it is made once for all the slices one thread searches.
    struct Node {
        int32_t child[2];
        int32_t prev, next;
        uint32_t group;
    };
    std::vector<Node> nodes;
    std::vector<Tail> by_length;  // run_matches' table, kept to save making it for each run
    // The end of the newest run of each byte and length from 2 to run_inside (0: none), which
    // find_matches_in_chains keeps.
    std::vector<uint32_t> short_ends;

    // Forgets all runs, for a new slice.
    void reset() {
        for (ByteRuns& b : of) {
            b.runs.clear();
            b.front = b.in_tree = 0;
            b.groups.clear();
            b.root = -1;
        }
        short_ends.assign(256 * (block_match::run_inside + 1), 0);
    }

    Node& at(int32_t end) { return nodes[uint32_t(end) & block_match::ring_mask]; }

    // Takes the runs of b that end before `oldest` out of the list. When the newest has, none
    // of their slots has been touched since: all are dropped at once.
    void leave(ByteRuns& b, uint32_t oldest) {
        if (!b.runs.empty() && b.runs.back().end < oldest) {
            b.root = -1;
            b.in_tree = b.runs.size();
            return;
        }
        for (; b.in_tree < b.runs.size() && b.runs[b.in_tree].end < oldest; b.in_tree++) {
            Node& x = at(int32_t(b.runs[b.in_tree].end));
            if (!x.group) continue;
            if (x.prev >= 0) at(x.prev).next = x.next;
            if (x.next >= 0) at(x.next).prev = x.prev;
            x.group = 0;
        }
    }

    // Where a new run went in: its neighbours below ([1]) and above ([0]) in the list with
    // the starts they share with it, and the run it replaced (end 0: none), which shares all.
    struct Place {
        int32_t near[2] = {-1, -1};
        uint32_t shared[2] = {0, 0};
        Tail replaced;
    };

    // Puts the run of `group` ending at `end` into b's tree and list, the bytes after it
    // compared up to `limit` (all there are, or max_length), the runs ending before `oldest`
    // left out of the list already.
    Place insert(const uint8_t* p, uint32_t n, ByteRuns& b, uint32_t end, uint32_t group, uint32_t limit, uint32_t oldest,
                 uint32_t max_length) {
        if (nodes.empty()) nodes.assign(block_match::ring_size, Node{{-1, -1}, -1, -1, 0});
        Place place;
        int32_t node = b.root;
        b.root = int32_t(end);
        Node& self = at(int32_t(end));
        self = {{-1, -1}, -1, -1, group};
        // pending[1]: where the next node smaller than the new one goes, pending[0]: the next
        // larger one.
        int32_t* pending[2] = {&self.child[1], &self.child[0]};
        uint32_t shared[2] = {0, 0};
        while (node >= 0 && uint32_t(node) >= oldest) {
            const uint8_t* q = p + node;
            uint32_t length = std::min(shared[0], shared[1]);
            length += block_match::common_length(q + length, p + end + length, limit - length);
            Node& x = at(node);
            bool smaller;
            if (length < limit) {
                smaller = q[length] < p[end + length];
            } else if (std::min(max_length, n - uint32_t(node)) > limit) {
                smaller = false;  // the bytes after the new run are the start of the node's
            } else if (x.group != group) {
                smaller = x.group < group;
            } else {
                // The same for every later copy: replaced, in the tree and in the list.
                *pending[1] = x.child[0];
                *pending[0] = x.child[1];
                self.prev = x.prev;
                self.next = x.next;
                if (x.prev >= 0) at(x.prev).next = int32_t(end);
                if (x.next >= 0) at(x.next).prev = int32_t(end);
                x.group = 0;
                place.near[1] = self.prev;
                place.near[0] = self.next;
                place.shared[0] = place.shared[1] = limit;
                place.replaced = {limit, uint32_t(node)};
                return place;
            }
            *pending[smaller] = node;
            pending[smaller] = &x.child[smaller];
            shared[smaller] = length;
            place.near[smaller] = node;
            node = x.child[smaller];
        }
        *pending[0] = -1;
        *pending[1] = -1;
        place.shared[0] = shared[0];
        place.shared[1] = shared[1];
        self.prev = place.near[1];
        self.next = place.near[0];
        if (self.prev >= 0) at(self.prev).next = int32_t(end);
        if (self.next >= 0) at(self.next).prev = int32_t(end);
        return place;
    }

    // Notes a long run of `byte` ending at `end`, `length` long, without working out its
    // matches: the runs of the window it puts in its groups and tree, as run_matches does.
    void note(const uint8_t* p, uint32_t n, uint8_t byte, uint32_t end, uint32_t length, uint32_t max_length) {
        ByteRuns& b = of[byte];
        const uint32_t oldest = end > block_window ? end - block_window : 0;
        leave(b, oldest);
        b.runs.push_back({end, length});
        const uint32_t group = std::min(length, max_length + 1);
        std::erase_if(b.groups, [&](const ByteRuns::Group& g) { return g.newest < oldest; });
        join(b, group, end);
        insert(p, n, b, end, group, std::min(max_length, n - end), oldest, max_length);
    }

    // Makes the run ending at `end` the newest of its group.
    static void join(ByteRuns& b, uint32_t group, uint32_t end) {
        auto it = std::find_if(b.groups.begin(), b.groups.end(), [&](const ByteRuns::Group& g) { return g.length == group; });
        if (it == b.groups.end()) b.groups.push_back({group, end});
        else it->newest = end;
    }
};

Tail run_matches(const uint8_t* p, uint32_t n, uint32_t start, uint32_t end, uint32_t max_length, Match at_start,
                 LongRuns& long_runs, Matches& m, uint32_t from, uint32_t to) {
    ByteRuns& earlier = long_runs.of[p[start]];
    const uint32_t oldest = start > block_window ? start - block_window : 0;
    while (earlier.front < earlier.runs.size() && earlier.runs[earlier.front].end <= oldest) earlier.front++;
    const uint32_t run = end - start, first_limit = std::min(max_length, n - start);
    // by_length[k]: the best tail among runs min(length, top) long (r < run ahead of the later
    // positions; past max_length they all copy as much as a copy takes), then the best of
    // those k long or longer.
    const uint32_t top = std::min(run - 1, max_length + 1);
    Match found = at_start;
    // The runs within the window for the tail.
    const uint32_t tail_limit = std::min(max_length, n - end), tail_oldest = end > block_window ? end - block_window : 0;
    const uint32_t own = std::min(run, max_length + 1);
    // A copy from an earlier run's oldest position within the window: as long as the run's
    // bytes ahead of it, when fewer than this run's. Past the few runs that start before the
    // window or end before the tail's window, that is the length of the run, and the newest
    // run of a shorter group gives as much as any.
    uint32_t usable_best = 0, usable_end = 0;
    for (size_t k = earlier.front; k < earlier.runs.size(); k++) {
        const Run& r = earlier.runs[k];
        if (r.end >= tail_oldest && r.end - r.length >= oldest) break;
        const uint32_t usable = r.end - std::max(r.end - r.length, oldest);
        if (usable < run && usable > usable_best) {
            usable_best = usable;
            usable_end = r.end;
        }
    }
    long_runs.leave(earlier, tail_oldest);
    if (earlier.front > 64 && 2 * earlier.front > earlier.runs.size()) {
        earlier.runs.erase(earlier.runs.begin(), earlier.runs.begin() + std::ptrdiff_t(earlier.front));
        earlier.in_tree -= earlier.front;
        earlier.front = 0;
    }
    earlier.runs.push_back({end, run});
    std::erase_if(earlier.groups, [&](const ByteRuns::Group& g) { return g.newest < tail_oldest; });
    std::vector<Tail>& by_length = long_runs.by_length;
    by_length.assign(top + 1, Tail{});
    // A run at least as long as this one copies to its end and on; the group of max_length + 1
    // and more holds shorter ones too when this one is longer, but any of them gives a copy as
    // long as a copy takes, from its start.
    auto consider = [&](uint32_t group, Tail tail) {
        if (group >= own && std::min(run + tail.length, first_limit) > found.length)
            found = {std::min(run + tail.length, first_limit), run <= group ? end - tail.end : start - (tail.end - group)};
        Tail& slot = by_length[std::min(group, top)];
        if (!slot.end || tail.length > slot.length) slot = tail;
    };
    // Each group's newest run, whatever follows it; the longest group met.
    uint32_t longest = 0;
    for (const ByteRuns::Group& g : earlier.groups) {
        if (g.length < own && g.length > usable_best) {
            usable_best = g.length;
            usable_end = g.newest;
        }
        longest = std::max(longest, g.length);
        consider(g.length, {0, g.newest});
    }
    if (std::min(usable_best, first_limit) > found.length)
        found = {std::min(usable_best, first_limit), start - (usable_end - usable_best)};
    LongRuns::join(earlier, own, end);
    const LongRuns::Place place = long_runs.insert(p, n, earlier, end, own, tail_limit, tail_oldest, max_length);
    if (place.replaced.end) consider(own, place.replaced);
    // Out from the neighbours on each side, each run longer than all nearer ones on its side.
    const uint32_t enough = std::min(own, longest);
    for (int side = 0; side < 2 && tail_limit > 0; side++) {
        uint32_t bound = place.shared[side], reached = 0;
        for (int32_t x = place.near[side]; x >= 0 && reached < enough && bound > 0;) {
            const LongRuns::Node& node = long_runs.at(x);
            if (p[x] != p[end]) break;
            if (node.group > reached) {
                bound = block_match::common_length(p + x, p + end, bound);
                consider(node.group, {bound, uint32_t(x)});
                reached = node.group;
            }
            x = side ? node.prev : node.next;
        }
    }
    for (uint32_t k = top; k-- > block_match::run_inside;)
        if (by_length[k + 1].end && (!by_length[k].end || by_length[k + 1].length > by_length[k].length))
            by_length[k] = by_length[k + 1];
    for (uint32_t i = start; i + block_match::run_inside < end && i < to; i++) {
        const uint32_t r = end - i, limit = std::min(max_length, n - i);
        if (i > start) {
            found = {std::min(r, limit), 1};
            const Tail& best = by_length[std::min(r, top)];
            if (r <= max_length && best.end && std::min(r + best.length, limit) > found.length)
                found = {std::min(r + best.length, limit), end - best.end};
        }
        if (i < from) continue;
        m.length[i] = uint16_t(found.length >= block_min_length ? found.length : 0);
        m.distance[i] = uint16_t(found.length >= block_min_length ? found.distance : 0);
    }
    return by_length[std::min(block_match::run_inside + 1, top)];
}

// The longest match at every position of [from, to) into m (as long as the data), from the
// trees. They start a window before `from`, so that they hold what a search there may find.
// A match of L at i is one of L - 1 at i + 1 at the same distance, so a position never has a
// match more than one shorter than the one before it; the tree finds them all while its walks
// are not cut, and the carried match fills in where one was. Only [from, to) of m is read or
// written, so that slices of one block may be worked out side by side.
void find_matches(std::span<const uint8_t> data, uint32_t max_length, Matches& m, uint32_t from, uint32_t to,
                  block_match::MatchTree& tree, LongRuns& runs) {
    const uint32_t n = uint32_t(data.size());
    const uint8_t* p = data.data();
    tree.reset();
    runs.reset();  // the runs longer than run_inside of each byte, within the window
    Match carried;
    const uint32_t first = from > block_window ? from - block_window : 0;
    for (uint32_t i = first; i + block_min_length <= n && i < to; i++) {
        if (i == first || p[i - 1] != p[i]) {
            uint32_t end = i + 1;
            while (end < n && p[end] == p[i] && end - i <= block_match::run_inside) end++;
            if (end - i > block_match::run_inside) {
                while (end < n && p[end] == p[i]) end++;
                const Match at_start = tree.find_and_insert(p, i, std::min(max_length, n - i));
                run_matches(p, n, i, end, max_length, at_start, runs, m, from, to);
                i = end - block_match::run_inside - 1;
                if (i >= to) break;
                // Before `from` nothing is carried: an empty match is always safe to carry.
                carried = i >= from ? Match{m.length[i], m.distance[i]} : Match{};
                continue;
            }
        }
        const uint32_t limit = std::min(max_length, n - i);
        Match found{carried.length > block_min_length ? carried.length - 1 : 0, carried.distance};
        const Match tree_match = tree.find_and_insert(p, i, limit, found);
        if (tree_match.length > found.length) found = tree_match;
        if (found.length < block_min_length) found = {};
        if (i >= from) {
            m.length[i] = uint16_t(found.length);
            m.distance[i] = uint16_t(found.distance);
        }
        carried = found;
    }
}

// One item of the parse: a literal (length 0) or a copy.
struct Item {
    uint16_t length, distance;
};

// What the chains may visit on average per position before the encoder gives up on them and
// uses the trees: a walk of that many costs about what a tree's walk does.
constexpr uint64_t chain_budget = 6;

template <bool passes_over>
bool over_budget(const block_match::MatchChains<passes_over>& chains, uint32_t i, uint32_t from = 0) {
    return chains.visits > chain_budget * (uint64_t(i - from) + block_window);
}

// Where passing over is worth its cost, judged over stretches of positions: on while the
// searches of the last stretch passed over at least once in skip_share positions and once in
// skip_visits of the positions they visited (a pass over that saves a visit or two costs
// more than those visits: which positions are passed over is as good as random to the
// processor); off, it comes back once the searches visit more than plain_visits per position.
constexpr uint32_t skip_stretch = 4096, skip_share = 16, skip_visits = 4, plain_visits = 8;

// How many positions ahead the chains' heads are fetched.
constexpr uint32_t prefetch_ahead = 4;

// The longest match at every position of [from, to) from the chains (passing over), as
// find_matches. The window before `from` is only put into the chains (and its long runs
// noted), as the search before it would have left them. Returns `to`, or the position where
// they went over their budget: the matches stop before it.
uint32_t find_matches_in_chains(std::span<const uint8_t> data, uint32_t max_length, Matches& m, uint32_t from, uint32_t to,
                                block_match::MatchChains<true>& chains, LongRuns& runs) {
    const uint32_t n = uint32_t(data.size());
    const uint8_t* p = data.data();
    chains.reset();
    runs.reset();  // the runs longer than run_inside of each byte, within the window
    // The match of the position before: exact, and no longer than `carried_limit`; none at
    // `from`, where the search passes over nothing.
    Match carried;
    uint32_t carried_limit = 0;
    uint32_t run_end = 0;  // the end of the last long run
    std::vector<uint32_t>& short_ends = runs.short_ends;
    uint32_t i = from > block_window ? from - block_window : 0;
    const uint32_t first = i;
    for (; i < from && i + block_min_length <= n; i++) {
        // The window before: what the search puts into the chains and the runs, unsearched.
        // A run that starts before the window is taken as starting at its first byte, which
        // is all of it that a copy from `from` on may reach.
        if (i == first || p[i - 1] != p[i]) {
            uint32_t end = i + 1;
            while (end < n && p[end] == p[i] && end - i <= block_match::run_inside) end++;
            if (end - i > block_match::run_inside) {
                while (end < n && p[end] == p[i]) end++;
                run_end = end;
                if (end - block_match::run_inside > from) {
                    // A run going on past `from`: its positions from there are worked out from
                    // the runs, as on one pass (its start is behind: no search for it).
                    run_matches(p, n, i, end, max_length, {}, runs, m, from, to);
                    i = end - block_match::run_inside - 1;
                    if (i >= to) return to;
                    carried = {m.length[i], m.distance[i]};
                    carried_limit = std::min(max_length, n - i);
                    i++;
                    break;
                }
                runs.note(p, n, p[i], end, end - i, max_length);
                i = end - block_match::run_inside - 1;
                continue;
            }
            if (end - i > 1) short_ends[p[i] * (block_match::run_inside + 1) + end - i] = end;
        }
        chains.insert(p, i, n);
    }
    i = std::max(i, from);
    // Passing over (and the links that do it) on or off by stretches, as above.
    uint32_t stretch_end = i + skip_stretch;
    uint64_t skips_before = 0, visits_before = chains.visits;
    for (; i + block_min_length <= n && i < to; i++) {
        if (i >= stretch_end) {
            const uint64_t skipped = chains.skips - skips_before, visited = chains.visits - visits_before;
            if (chains.linking_over)
                chains.linking_over = skipped * skip_visits >= visited && skipped * skip_share >= skip_stretch;
            else
                chains.linking_over = visited > plain_visits * skip_stretch;
            skips_before = chains.skips;
            visits_before = chains.visits;
            stretch_end = i + skip_stretch;
        }
        chains.prefetch(p, i + prefetch_ahead, n);
        const uint32_t limit = std::min(max_length, n - i);
        Match found;
        int before = -1;
        if (carried.length && carried.length == carried_limit) {
            // The match before went as far as a copy or the data allows: it goes on here, as
            // far again when one more byte agrees (found == limit is the most there is).
            found = {std::min(carried.length - 1, limit), carried.distance};
            if (found.length < limit && p[i + found.length] == p[i + found.length - found.distance]) found.length++;
            if (found.length < block_min_length) found = {};
        } else if (i > from) {
            // Any position j with p[j - 1] == p[i - 1] matches i for one byte less than it
            // matches i - 1 (the whole window before i is within the window of i - 1), so
            // none of them gives more than the match before, one shorter, and the search
            // passes over them.
            if (carried.length > block_min_length) found = {carried.length - 1, carried.distance};
            if (chains.linking_over) before = p[i - 1];
        }
        if (i < run_end && std::min(run_end - i, limit) > found.length) {
            // The start of the long run this position is in is not in the chains: the
            // position before gives as much.
            found = {std::min(run_end - i, limit), 1};
        }
        if (i == 0 || p[i - 1] != p[i]) {
            uint32_t end = i + 1;
            while (end < n && p[end] == p[i] && end - i <= block_match::run_inside) end++;
            if (end - i > block_match::run_inside) {
                // A long run of one byte: its start searched, the positions inside it
                // worked out from the runs before it, and its last run_inside positions
                // inserted as any (and worked out too, or searched: below). Only those go
                // into the chains: a later position with at most run_inside of the byte
                // ahead matches the one of them with as many ahead at least as far as any
                // other of the run, and a later long run's start and inside are worked out
                // from the runs.
                while (end < n && p[end] == p[i]) end++;
                // A position in the chains has at most run_inside of the byte ahead, so it
                // matches the start for at most that: the search is needed only when no
                // earlier long run, which gives more, lies within the window.
                const uint32_t oldest = i > block_window ? i - block_window : 0;
                const bool run_within = std::any_of(runs.of[p[i]].runs.begin() + std::ptrdiff_t(runs.of[p[i]].front), runs.of[p[i]].runs.end(),
                                                    [&](const Run& r) { return r.end > oldest + block_match::run_inside; });
                const Match at_start =
                    run_within ? found : chains.find(p, i, n, std::min(limit, block_match::run_inside), found, before);
                const Tail after = run_matches(p, n, i, end, max_length, at_start, runs, m, from, to);
                run_end = end;
                i = end - block_match::run_inside - 1;
                if (i >= to) return to;
                carried = {m.length[i], m.distance[i]};
                carried_limit = std::min(max_length, n - i);
                if (over_budget(chains, i, from)) return i + 1;
                // The last run_inside positions but one, r bytes of the run ahead: a copy
                // longer than r comes from an earlier run of the byte at least r long, ending
                // r bytes later (within the window of end - r exactly when that end is within
                // the window of `end`), and goes on by what follows both runs. While no run of
                // the byte of run_inside or fewer bytes and at least r long ends there, those
                // are the long runs, and what follows one of them agrees longest with what
                // follows this one from `after` (worked out above): put into the chains,
                // unsearched. (Runs of one byte are too common to be worth noting: the last
                // position is searched.) Each counts as a pass over where the chains judge
                // whether passing over pays: a search there would pass over the run at once.
                const uint32_t tail_oldest = end > block_window ? end - block_window : 0;
                uint32_t fewest = 2;
                for (uint32_t length = block_match::run_inside; length > 0; length--) {
                    const uint32_t e = short_ends[p[i] * (block_match::run_inside + 1) + length];
                    if (e && e >= tail_oldest) {
                        fewest = length + 1;
                        break;
                    }
                }
                for (uint32_t r = block_match::run_inside; r >= fewest && end - r < to && end - r + block_min_length <= n; r--) {
                    i = end - r;
                    const uint32_t limit_here = std::min(max_length, n - i);
                    Match here{std::min(r, limit_here), 1};
                    if (after.end && std::min(r + after.length, limit_here) > here.length)
                        here = {std::min(r + after.length, limit_here), end - after.end};
                    if (here.length < block_min_length) here = {};
                    chains.insert(p, i, n);
                    chains.skips++;
                    m.length[i] = uint16_t(here.length);
                    m.distance[i] = uint16_t(here.distance);
                    carried = here;
                    carried_limit = limit_here;
                }
                continue;
            }
            if (end - i > 1) short_ends[p[i] * (block_match::run_inside + 1) + end - i] = end;
        }
        if (found.length == limit)
            chains.insert(p, i, n);
        else
            found = chains.find_and_insert(p, i, n, limit, found, before);
        if (over_budget(chains, i, from)) return i;
        carried = found;
        carried_limit = limit;
        m.length[i] = uint16_t(found.length);
        m.distance[i] = uint16_t(found.distance);
    }
    return to;
}

// Blocks from this size on have their matches worked out in size / slice_bytes slices of one
// size (the last one takes what is left over), each on any thread. The slices depend on the
// size alone, so the matches are the same on any number of threads.
constexpr uint32_t sliced_from = 64 * 1024;
constexpr uint32_t slice_bytes = 16 * 1024;

}  // namespace

// In each slice from the chains while they stay cheap, then from the trees.
void block_match::longest_matches(std::span<const uint8_t> data, uint32_t max_length, Matches& m, int threads) {
    const uint32_t n = uint32_t(data.size());
    m.length.assign(n, 0);
    m.distance.assign(n, 0);
    const uint32_t slices = n < sliced_from ? 1 : n / slice_bytes;
    // Each thread's finders, made once and reset for each of its slices (the tree only when
    // the chains go over their budget): the same as new ones, without the cost of new memory.
    struct Finders {
        std::optional<MatchChains<true>> chains;
        std::optional<MatchTree> tree;
        LongRuns runs;
    };
    auto slice = [&](uint32_t k, Finders& own) {
        const uint32_t from = k * (n / slices), to = k + 1 == slices ? n : (k + 1) * (n / slices);
        if (!own.chains) own.chains.emplace(n);
        const uint32_t stop = find_matches_in_chains(data, max_length, m, from, to, *own.chains, own.runs);
        if (stop == to) return;
        if (!own.tree) own.tree.emplace(n);
        find_matches(data, max_length, m, stop, to, *own.tree, own.runs);
    };
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    const uint32_t helpers = std::min(uint32_t(threads), slices) - 1;
    if (!helpers) {
        Finders own;
        for (uint32_t k = 0; k < slices; k++) slice(k, own);
        return;
    }
    std::atomic<uint32_t> next{0};
    auto work = [&] {
        Finders own;
        for (uint32_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < slices;) slice(k, own);
    };
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < helpers; t++) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
}

namespace {

// The greedy parse from the chains: a search only where an item starts, every position put
// into the chains. Returns the size, or the start of the item where they went over their
// budget: the items stop before it.
uint32_t parse_greedy_in_chains(std::span<const uint8_t> data, uint32_t max_length, std::vector<Item>& items) {
    const uint32_t n = uint32_t(data.size());
    const uint8_t* p = data.data();
    block_match::MatchChains<false> chains(n);
    items.resize(n);
    Item* out = items.data();
    uint32_t i = 0;
    for (; i + block_min_length <= n;) {
        const Match match = chains.find_and_insert(p, i, n, std::min(max_length, n - i));
        if (over_budget(chains, i)) break;
        *out++ = {uint16_t(match.length), uint16_t(match.distance)};
        if (!match.length) {
            i++;
            continue;
        }
        const uint32_t end = i + match.length;
        for (i++; i < end; i++) chains.insert(p, i, n);
    }
    if (i + block_min_length > n)
        for (; i < n; i++) *out++ = {0, 0};
    items.resize(size_t(out - items.data()));
    return i;
}

// The greedy parse from position `from` on, after `items`.
void parse_greedy(const Matches& m, size_t n, size_t from, std::vector<Item>& items) {
    for (size_t i = from; i < n;) {
        const uint16_t length = m.length[i];
        items.push_back({length, m.distance[i]});
        i += length ? length : 1;
    }
}

// Costs in bits, the same in all three formats.
constexpr uint32_t literal_bits = 9, short_bits = 17, long_bits = 25;

// The cheapest end of the copies at i, over a range of ends [low, high] that only moves down
// as i does: a window minimum, kept in a ring of positions with rising costs from `top` (the
// newest, lowest) to `bottom`. Of equal costs the lowest end is kept, so the parse takes the
// shortest of equally cheap copies.
struct CheapestEnd {
    std::vector<uint32_t> ends;
    uint32_t bottom = 0, top = 0;  // ends[bottom .. top) hold the queue, wrapping at its size
    explicit CheapestEnd(size_t span) : ends(std::bit_ceil(span + 1)) {}
    void clear() { bottom = top = 0; }
    // Enters `end` (lower than every end entered before) and drops those above `high`; the
    // cheapest end left, or 0 when none.
    // `cost` is a ring of costs by end, cost_mask + 1 long.
    uint32_t step(const uint32_t* cost, uint32_t cost_mask, uint32_t end, uint32_t high) {
        const uint32_t mask = uint32_t(ends.size()) - 1;
        while (top != bottom && cost[ends[(top - 1) & mask] & cost_mask] >= cost[end & cost_mask]) top--;
        ends[top++ & mask] = end;
        while (top != bottom && ends[bottom & mask] > high) bottom++;
        return top != bottom ? ends[bottom & mask] : 0;
    }
};

std::vector<Item> parse_optimal(Matches& m, size_t n, BlockFormat format) {
    const uint32_t short_max = format == BlockFormat::mio0 ? 18 : 17;
    const bool has_long = format != BlockFormat::mio0;
    // cost[i & cost_mask]: the fewest bits for bytes i.. n, kept for the longest copy's reach
    // (cost[n] is 0); choice[i]: the length to take at i (0: literal), in place of length[i],
    // which is read only at i.
    constexpr uint32_t cost_mask = 511;
    static_assert(cost_mask >= 273);
    std::vector<uint32_t> cost(cost_mask + 1, 0);
    uint16_t* const choice = m.length.data();
    // The copies at i end anywhere in [i + 3, i + min(length[i], short_max)] (short ones) and
    // [i + 18, i + length[i]] (long ones). A match at i is at most one longer than the one at
    // i + 1 (a match of L at i is one of L - 1 at i + 1), so both ranges only move down as i
    // does, and the cheapest end of each is a window minimum. Each queue holds at most the
    // span of its range.
    CheapestEnd shorts(short_max), longs(block_max_length(format));
    const uint32_t* c = cost.data();
    for (size_t i = n; i-- > 0;) {
        uint32_t best = c[(i + 1) & cost_mask] + literal_bits;
        uint16_t take = 0;
        const uint32_t length = m.length[i], at = uint32_t(i);
        // Every later (lower) range ends at or before i + length: an end entered now lies
        // beyond them all when there is no copy here, and so does all that the queues hold.
        if (length < block_min_length) {
            shorts.clear();
            longs.clear();
            cost[i & cost_mask] = best;
            choice[i] = 0;
            continue;
        }
        if (length < 18) longs.clear();
        if (i + block_min_length <= n) {
            const uint32_t end = shorts.step(c, cost_mask, at + block_min_length, at + std::min(length, short_max));
            if (end && c[end & cost_mask] + short_bits < best) {
                best = c[end & cost_mask] + short_bits;
                take = uint16_t(end - at);
            }
        }
        if (has_long && length >= 18 && i + 18 <= n) {
            const uint32_t end = longs.step(c, cost_mask, at + 18, at + length);
            if (end && c[end & cost_mask] + long_bits < best) {
                best = c[end & cost_mask] + long_bits;
                take = uint16_t(end - at);
            }
        }
        cost[i & cost_mask] = best;
        choice[i] = take;
    }
    std::vector<Item> items;
    items.reserve(n / 2 + 1);
    for (size_t i = 0; i < n;) {
        const uint16_t length = choice[i];
        items.push_back({length, length ? m.distance[i] : uint16_t(0)});
        i += length ? length : 1;
    }
    return items;
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void set_be32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = uint8_t(v >> (24 - 8 * k));
}

std::vector<uint8_t> write_yaz0(std::span<const uint8_t> data, const std::vector<Item>& items) {
    // No item takes more bytes than it stands for, and each group of eight one code byte more.
    std::vector<uint8_t> out(block_header_size + data.size() + items.size() / 8 + 1, 0);
    std::memcpy(out.data(), block_format_names[int(BlockFormat::yaz0)], 4);
    set_be32(out.data() + 4, uint32_t(data.size()));
    uint8_t* o = out.data() + block_header_size;
    uint8_t* code = o;
    size_t at = 0;
    for (size_t k = 0; k < items.size(); k++) {
        if (k % 8 == 0) *(code = o++) = 0;
        const Item item = items[k];
        if (item.length == 0) {
            *code |= uint8_t(0x80 >> (k % 8));
            *o++ = data[at++];
            continue;
        }
        const uint32_t d = item.distance - 1u;
        if (item.length <= 17) {
            *o++ = uint8_t((item.length - 2) << 4 | d >> 8);
            *o++ = uint8_t(d);
        } else {
            *o++ = uint8_t(d >> 8);
            *o++ = uint8_t(d);
            *o++ = uint8_t(item.length - 0x12);
        }
        at += item.length;
    }
    out.resize(size_t(o - out.data()));
    return out;
}

// MIO0 and Yay0: the bit stream, then the copies (on a 4-byte boundary, as the bit stream
// is whole words), then the byte stream.
std::vector<uint8_t> write_split(std::span<const uint8_t> data, const std::vector<Item>& items, BlockFormat format) {
    std::vector<uint32_t> words((items.size() + 31) / 32, 0);
    std::vector<uint8_t> copies, bytes;
    copies.reserve(data.size());
    bytes.reserve(data.size());
    size_t at = 0;
    for (size_t k = 0; k < items.size(); k++) {
        const Item item = items[k];
        if (item.length == 0) {
            words[k / 32] |= 0x80000000u >> (k % 32);
            bytes.push_back(data[at++]);
            continue;
        }
        const uint32_t d = item.distance - 1u;
        uint32_t v;
        if (format == BlockFormat::mio0) {
            v = uint32_t(item.length - 3) << 12 | d;
        } else if (item.length <= 17) {
            v = uint32_t(item.length - 2) << 12 | d;
        } else {
            v = d;
            bytes.push_back(uint8_t(item.length - 0x12));
        }
        copies.push_back(uint8_t(v >> 8));
        copies.push_back(uint8_t(v));
        at += item.length;
    }
    std::vector<uint8_t> out;
    out.reserve(block_header_size + words.size() * 4 + copies.size() + bytes.size());
    for (int k = 0; k < 4; k++) out.push_back(uint8_t(block_format_names[int(format)][k]));
    put_be32(out, uint32_t(data.size()));
    out.insert(out.end(), 8, 0);
    for (uint32_t word : words) put_be32(out, word);
    set_be32(out.data() + 8, uint32_t(out.size()));
    out.insert(out.end(), copies.begin(), copies.end());
    set_be32(out.data() + 12, uint32_t(out.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

}  // namespace

std::vector<uint8_t> block_encode(BlockFormat format, std::span<const uint8_t> data, BlockParse parse, int threads) {
    // The chains while they stay cheap, then the trees: both find the longest match.
    const uint32_t n = uint32_t(data.size()), max_length = block_max_length(format);
    std::vector<Item> items;
    Matches matches;
    if (parse == BlockParse::greedy) {
        // Searched only where an item starts while that is cheap; from there on the matches
        // of every position (which pass over more) as for the optimal parse.
        const uint32_t stop = parse_greedy_in_chains(data, max_length, items);
        if (stop < n) {
            block_match::longest_matches(data, max_length, matches, threads);
            parse_greedy(matches, n, stop, items);
        }
    } else {
        block_match::longest_matches(data, max_length, matches, threads);
        items = parse_optimal(matches, n, format);
    }
    return format == BlockFormat::yaz0 ? write_yaz0(data, items) : write_split(data, items, format);
}
