// The block formats: hand-worked blocks, round trips through the encoders, broken blocks,
// the scanner and the write-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rom/block_match.h"
#include "rom/rom.h"
#include "tests/testing/crafted_blocks.h"
#include "tests/testing/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Decodes a block standing alone in a buffer of exactly its size (so that the sanitizers
// see any read past it); the reason, or "" with the output.
std::string decode(const Bytes& block, Bytes* out, Block* found = nullptr) {
    Block b;
    if (const char* error = block_check(block, 0, &b)) return error;
    out->assign(b.unpacked_size, 0xEE);
    if (const char* error = block_decode(block, b, out->data())) return error;
    if (found) *found = b;
    return "";
}

// One item for the assembler: a literal byte, or a copy.
struct Item {
    int length;  // 0: literal
    int distance;
    uint8_t byte;
};
Item lit(uint8_t b) { return {0, 0, b}; }
Item copy(int length, int distance) { return {length, distance, 0}; }

// Lays out items in a format by the format description, as a second, independent writer
// for cases too long to write out by hand.
Bytes assemble(BlockFormat format, uint32_t size, const std::vector<Item>& items) {
    Bytes header = cat({text(block_format_names[int(format)]), be32(size)});
    if (format == BlockFormat::yaz0) {
        Bytes out = cat({header, Bytes(8, 0)});
        for (size_t g = 0; g < items.size(); g += 8) {
            const size_t code_at = out.size();
            out.push_back(0);
            for (size_t k = g; k < std::min(items.size(), g + 8); k++) {
                const Item& it = items[k];
                if (it.length == 0) {
                    out[code_at] |= uint8_t(0x80 >> (k - g));
                    out.push_back(it.byte);
                } else if (it.length <= 17) {
                    out.push_back(uint8_t((it.length - 2) << 4 | (it.distance - 1) >> 8));
                    out.push_back(uint8_t(it.distance - 1));
                } else {
                    out.push_back(uint8_t((it.distance - 1) >> 8));
                    out.push_back(uint8_t(it.distance - 1));
                    out.push_back(uint8_t(it.length - 18));
                }
            }
        }
        return out;
    }
    Bytes bits((items.size() + 31) / 32 * 4, 0), copies, bytes;
    for (size_t k = 0; k < items.size(); k++) {
        const Item& it = items[k];
        if (it.length == 0) {
            bits[k / 8] |= uint8_t(0x80 >> (k % 8));
            bytes.push_back(it.byte);
            continue;
        }
        int v = it.distance - 1;
        if (format == BlockFormat::mio0) {
            v |= (it.length - 3) << 12;
        } else if (it.length <= 17) {
            v |= (it.length - 2) << 12;
        } else {
            bytes.push_back(uint8_t(it.length - 18));
        }
        copies.push_back(uint8_t(v >> 8));
        copies.push_back(uint8_t(v));
    }
    const uint32_t copies_at = uint32_t(16 + bits.size()), bytes_at = copies_at + uint32_t(copies.size());
    return cat({header, be32(copies_at), be32(bytes_at), bits, copies, bytes});
}

std::string bytes_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// "abababaaaaz": two literals, an overlapping copy (distance 2, length 5), a run (distance
// 1, length 3), a literal; five items, so the only group stops partway.
TEST(BlockFormats, HandWorkedShortBlocks) {
    const Bytes yaz0 = cat({text("Yaz0"), be32(11), Bytes(8, 0), {0xC8, 'a', 'b', 0x30, 0x01, 0x10, 0x00, 'z'}});
    const Bytes mio0 = cat({text("MIO0"), be32(11), be32(0x14), be32(0x18), {0xC8, 0, 0, 0}, {0x20, 0x01, 0x00, 0x00},
                            {'a', 'b', 'z'}});
    const Bytes yay0 = cat({text("Yay0"), be32(11), be32(0x14), be32(0x18), {0xC8, 0, 0, 0}, {0x30, 0x01, 0x10, 0x00},
                            {'a', 'b', 'z'}});
    // The longest copies: 17 and 18 (and 273) bytes; Yay0 takes the long lengths from its
    // byte stream in the order they are needed, between the literals.
    const Bytes yaz0_long = cat({text("Yaz0"), be32(1 + 17 + 18 + 273 + 1), Bytes(8, 0),
                                 {0x88, 'x', 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 'y'}});
    const Bytes yay0_long = cat({text("Yay0"), be32(1 + 17 + 18 + 273 + 1), be32(0x14), be32(0x1A), {0x88, 0, 0, 0},
                                 {0xF0, 0x00, 0x00, 0x00, 0x00, 0x00}, {'x', 0x00, 0xFF, 'y'}});
    const Bytes mio0_long = cat({text("MIO0"), be32(1 + 18 + 1), be32(0x14), be32(0x16), {0xA0, 0, 0, 0}, {0xF0, 0x00},
                                 {'x', 'y'}});
    struct Case {
        const char* name;
        const Bytes& block;
        std::string expected;
    } cases[] = {
        {"Yaz0", yaz0, "abababaaaaz"},
        {"MIO0", mio0, "abababaaaaz"},
        {"Yay0", yay0, "abababaaaaz"},
        {"Yaz0 long", yaz0_long, std::string(309, 'x') + "y"},
        {"Yay0 long", yay0_long, std::string(309, 'x') + "y"},
        {"MIO0 long", mio0_long, std::string(19, 'x') + "y"},
    };
    for (const Case& c : cases) {
        Bytes out;
        Block block;
        ASSERT_EQ(decode(c.block, &out, &block), "") << c.name;
        EXPECT_EQ(bytes_text(out), c.expected) << c.name;
        EXPECT_EQ(block.packed_size, c.block.size()) << c.name;
        EXPECT_EQ(block.unpacked_size, c.expected.size()) << c.name;
    }
}

// The encoders write what the format description gives for inputs with one cheapest parse:
// a literal, then one copy of distance 1 (19 bytes: the long form of Yaz0 and Yay0, whose
// length byte Yay0 puts in its byte stream after the literal; 18 bytes for MIO0).
TEST(BlockFormats, EncodersWriteTheHandWorkedBytes) {
    const Bytes yaz0 = cat({text("Yaz0"), be32(20), Bytes(8, 0), {0x80, 'a', 0x00, 0x00, 0x01}});
    const Bytes yay0 = cat({text("Yay0"), be32(20), be32(0x14), be32(0x16), {0x80, 0, 0, 0}, {0x00, 0x00}, {'a', 0x01}});
    const Bytes mio0 = cat({text("MIO0"), be32(19), be32(0x14), be32(0x16), {0x80, 0, 0, 0}, {0xF0, 0x00}, {'a'}});
    EXPECT_EQ(block_encode(BlockFormat::yaz0, Bytes(20, 'a')), yaz0);
    EXPECT_EQ(block_encode(BlockFormat::yay0, Bytes(20, 'a')), yay0);
    EXPECT_EQ(block_encode(BlockFormat::mio0, Bytes(19, 'a')), mio0);
    for (BlockParse parse : {BlockParse::greedy, BlockParse::optimal})
        EXPECT_EQ(block_encode(BlockFormat::yaz0, Bytes(20, 'a'), parse), yaz0);
}

// Distance 4096 reaches the first byte: "B", 4095 "A"s, then a copy from 4096 back.
TEST(BlockFormats, DistanceFourKiBReachesTheFirstByte) {
    for (int f = 0; f < block_format_count; f++) {
        const BlockFormat format = BlockFormat(f);
        const int longest = int(block_max_length(format));
        std::vector<Item> items = {lit('B'), lit('A')};
        for (int left = 4094; left > 0;) {
            const int length = std::min(longest, left);
            if (left - length > 0 && left - length < 3) {  // keep every copy at 3 or more
                items.push_back(copy(left - 3, 1));
                left = 3;
                continue;
            }
            items.push_back(copy(length, 1));
            left -= length;
        }
        items.push_back(copy(3, 4096));
        const Bytes block = assemble(format, 4099, items);
        Bytes out;
        ASSERT_EQ(decode(block, &out), "") << block_format_names[f];
        std::string expected = "B" + std::string(4095, 'A') + "BAA";
        EXPECT_EQ(bytes_text(out), expected) << block_format_names[f];
        // One further back is before the start.
        items.back() = copy(3, 4096);
        items.erase(items.begin());
        Bytes before = assemble(format, 4098, items);
        EXPECT_EQ(decode(before, &out), "copy from before the start") << block_format_names[f];
    }
}

// Blocks that are not blocks, each alone in a buffer of its own size: refused with their
// reason, and (under the sanitizers) without a read outside it.
TEST(BlockFormats, BrokenBlocksAreRefused) {
    const Bytes data = text("abcabcabcabcabcabcabcabcXYZ0123456789abcabc");
    for (int f = 0; f < block_format_count; f++) {
        const BlockFormat format = BlockFormat(f);
        const char* name = block_format_names[f];
        const Bytes good = block_encode(format, data);
        Bytes out;
        ASSERT_EQ(decode(good, &out), "") << name;
        ASSERT_EQ(out, data);
        struct Case {
            std::string what;
            Bytes block;
            std::string reason, or_reason = "";  // a larger size may read on into other streams
        };
        std::vector<Case> cases;
        // Cut short: inside the header, before a stream's start (MIO0, Yay0), or in the data.
        const uint32_t streams = format == BlockFormat::yaz0 ? 16 : std::max(good[11] + 0u, good[15] + 0u);
        for (size_t cut = 4; cut < good.size(); cut++)
            cases.push_back({"cut to " + std::to_string(cut), Bytes(good.begin(), good.begin() + long(cut)),
                             cut < 16         ? "header cut short"
                             : cut < streams ? "stream offsets past the end"
                                             : "data ends before the stated size"});
        Bytes larger = good;
        larger[7] += 1;  // one byte more than the data gives
        cases.push_back({"size one larger", larger, "data ends before the stated size", "copy from before the start"});
        Bytes huge = good;
        huge[4] = 0xFF;
        cases.push_back({"size 4 GiB", huge, "data ends before the stated size", "copy from before the start"});
        Bytes empty = good;
        std::memset(empty.data() + 4, 0, 4);
        cases.push_back({"size 0", empty, "size 0"});
        Bytes first_copy = format == BlockFormat::yaz0 ? cat({text("Yaz0"), be32(4), Bytes(8, 0), {0x00, 0x10, 0x00}})
                                                       : assemble(format, 4, {copy(4, 1)});
        cases.push_back({"a copy first", first_copy, "copy from before the start"});
        if (format != BlockFormat::yaz0) {
            for (int field : {8, 12}) {
                Bytes past = good;
                const Bytes end = be32(uint32_t(good.size() + 1));
                std::copy(end.begin(), end.end(), past.begin() + field);
                cases.push_back({"offset at " + std::to_string(field) + " past the end", past, "stream offsets past the end"});
                Bytes far = good;
                std::memset(far.data() + field, 0xFF, 4);
                cases.push_back({"offset at " + std::to_string(field) + " 4 GiB", far, "stream offsets past the end"});
            }
        }
        cases.push_back({"not a magic", cat({text("Yaz1"), Bytes(20, 0)}), "no block magic"});
        cases.push_back({"three bytes", text("Yaz"), "no block magic"});
        for (const Case& c : cases) {
            Bytes copy_of_block = c.block;  // exactly its size on the heap
            const std::string reason = decode(copy_of_block, &out);
            EXPECT_TRUE(reason == c.reason || (!c.or_reason.empty() && reason == c.or_reason))
                << name << ": " << c.what << ": " << reason;
        }
    }
}

// The encoders' blocks decode to their input (real ROM data, ROM-like and random data,
// small sizes), the optimal parse never larger than the greedy one.
TEST(BlockFormats, RoundTripsThroughEachEncoder) {
    std::vector<std::pair<std::string, Bytes>> inputs;
    if (!roms_dir().empty()) {
        const Bytes rom = read_bytes(roms_dir() + "/sausage64.z64");
        inputs.push_back({"sausage64 0x1000", Bytes(rom.begin() + 0x1000, rom.begin() + 0x1000 + 65536)});
        inputs.push_back({"sausage64 0x80000", Bytes(rom.begin() + 0x80000, rom.begin() + 0x80000 + 40000)});
        const Bytes krom = read_bytes(roms_dir() + "/krom_Cycle1TextureRectangle16BPPRGBA16B320X240.z64");
        inputs.push_back({"krom rgba16", Bytes(krom.begin() + 0x1000, krom.begin() + 0x1000 + 50000)});
    }
    std::mt19937 rng(15);
    Bytes random(30000);
    for (uint8_t& b : random) b = uint8_t(rng());
    inputs.push_back({"random", random});
    Bytes runs;
    while (runs.size() < 20000) runs.insert(runs.end(), 1 + rng() % 600, uint8_t(rng() % 3));
    inputs.push_back({"runs", runs});
    for (size_t n : {0, 1, 2, 3, 4, 17, 18, 19, 273, 274, 4097}) inputs.push_back({"zeros " + std::to_string(n), Bytes(n, 0)});
    for (const auto& [what, data] : inputs)
        for (int f = 0; f < block_format_count; f++) {
            const Bytes greedy = block_encode(BlockFormat(f), data, BlockParse::greedy);
            const Bytes best = block_encode(BlockFormat(f), data, BlockParse::optimal);
            EXPECT_LE(best.size(), greedy.size()) << block_format_names[f] << " " << what;
            for (const Bytes* block : {&greedy, &best}) {
                if (data.empty()) {
                    EXPECT_EQ(block->size(), 16u);
                    continue;
                }
                Bytes out;
                Block found;
                ASSERT_EQ(decode(*block, &out, &found), "") << block_format_names[f] << " " << what;
                EXPECT_TRUE(out == data) << block_format_names[f] << " " << what;
                EXPECT_EQ(found.packed_size, block->size()) << block_format_names[f] << " " << what;
            }
        }
}

namespace {

// Data whose matches lie where a match finder goes wrong: short runs of zeros between other
// bytes (the shape that makes suffix trees deep), runs longer than the longest copy, a
// 16-byte pattern, the only earlier copy exactly 4096 bytes back and one byte further, a
// run partly out of the window, and pseudo-random bytes.
std::vector<std::pair<std::string, Bytes>> awkward_inputs() {
    std::vector<std::pair<std::string, Bytes>> inputs;
    std::mt19937 rng(25);
    Bytes sparse;
    while (sparse.size() < 6000) {
        sparse.insert(sparse.end(), 1 + rng() % 90, 0);
        sparse.push_back(uint8_t(1 + rng() % 3));
    }
    inputs.push_back({"zero runs between bytes", sparse});
    Bytes runs;
    while (runs.size() < 6000) runs.insert(runs.end(), 1 + rng() % 700, uint8_t(rng() % 2));
    inputs.push_back({"long runs", runs});
    Bytes pattern(5000);
    for (size_t i = 0; i < pattern.size(); i++) pattern[i] = uint8_t("0123456789abcdef"[i % 16]);
    inputs.push_back({"16-byte pattern", pattern});
    for (size_t back : {4096, 4097}) {
        Bytes edge(back + 300);
        for (uint8_t& b : edge) b = uint8_t(rng());
        std::copy(edge.begin(), edge.begin() + 300, edge.begin() + long(back));
        inputs.push_back({"copy " + std::to_string(back) + " back", edge});
    }
    // A run of zeros whose start has left the window when a longer run comes: the longest
    // match of the new run's start is the old run's part still within the window.
    Bytes straddle(300, 0);
    for (int k = 0; k < 4000; k++) straddle.push_back(uint8_t(1 + rng() % 255));
    straddle.insert(straddle.end(), 280, 0);
    straddle.push_back(7);
    inputs.push_back({"run leaving the window", straddle});
    Bytes random(6000);
    for (uint8_t& b : random) b = uint8_t(rng());
    inputs.push_back({"random", random});
    // Bytes cheap to search that repeat 2500 bytes back, then a stretch that is not (where
    // the encoder changes its way of searching), then the cheap bytes again.
    Bytes turn(random.begin(), random.begin() + 2500);
    turn.insert(turn.end(), random.begin(), random.begin() + 2500);
    turn.insert(turn.end(), sparse.begin(), sparse.begin() + 2500);
    turn.insert(turn.end(), random.begin(), random.begin() + 2000);
    inputs.push_back({"random, zero runs, random", turn});
    // Where the encoder takes a match without a search: runs of one byte just around the
    // length it works out apart (one of 17 first), short patterns repeated past the longest
    // copy and then broken, copies that end with the data or 4096 bytes back, and repeats that
    // stop one byte before the longest copy.
    Bytes around;
    for (int k = 0; around.size() < 5000; k++) {
        around.insert(around.end(), size_t(17 - (k % 7 == 3 ? 3 : 0) + k % 3), uint8_t(k % 11 == 5));
        around.push_back(uint8_t(2 + k % 2));
    }
    inputs.push_back({"runs of 14 to 19 bytes", around});
    // Runs of 17 to 20 zeros each followed by a 1 or a 2, so that what follows one run agrees
    // with what follows many earlier ones for a run or two, and now and then a run longer
    // than the longest copy, of lengths that differ.
    Bytes tails;
    for (int k = 0; tails.size() < 9000; k++) {
        tails.insert(tails.end(), size_t(k % 37 == 9 ? 19 + rng() % 300 : 17 + rng() % 4), 0);
        tails.push_back(uint8_t(1 + rng() % 2));
    }
    inputs.push_back({"short runs alike after them", tails});
    // Runs of zeros that grow by one byte and shrink again, each followed by a 1, up to the
    // end: each run is longer (or shorter) than the runs whose tails agree with its tail the
    // longest, and the last tails are cut short by the end of the data.
    Bytes rising;
    for (int k = 0; rising.size() < 7000; k++) {
        rising.insert(rising.end(), size_t(17 + (k / 40 % 2 ? 39 - k % 40 : k % 40)), 0);
        rising.push_back(1);
    }
    inputs.push_back({"runs rising and falling", rising});
    for (size_t period : {2, 3, 4, 7}) {
        Bytes broken;
        for (size_t k = 0; k < 5; k++) {
            for (size_t i = 0; i < 290 + 40 * k; i++) broken.push_back(uint8_t(0x40 + i % period));
            broken.push_back(uint8_t(rng()));
        }
        inputs.push_back({"period " + std::to_string(period) + " broken", broken});
    }
    for (size_t tail : {100, 300}) {
        Bytes ending(random.begin(), random.begin() + 1000);
        ending.insert(ending.end(), random.begin() + 200, random.begin() + long(200 + tail));
        inputs.push_back({"copy of " + std::to_string(tail) + " to the end", ending});
    }
    Bytes far_long(random.begin(), random.begin() + 4096);
    far_long.insert(far_long.end(), random.begin(), random.begin() + 600);
    inputs.push_back({"long copy 4096 back", far_long});
    Bytes short_by_one;
    for (size_t length : {17, 18, 19, 272, 273, 274}) {
        short_by_one.insert(short_by_one.end(), random.begin() + 3000, random.begin() + long(3000 + length));
        short_by_one.push_back(uint8_t(rng()));
        short_by_one.insert(short_by_one.end(), random.begin() + 3000, random.begin() + long(3000 + length + 1));
    }
    inputs.push_back({"repeats one byte past the longest copy", short_by_one});
    if (!roms_dir().empty()) {
        const Bytes rom = read_bytes(roms_dir() + "/sausage64.z64");
        inputs.push_back({"sausage64 code", Bytes(rom.begin() + 0x2000, rom.begin() + 0x2000 + 6000)});
        inputs.push_back({"sausage64 sprites", Bytes(rom.begin() + 0x101000, rom.begin() + 0x101000 + 6000)});
    }
    return inputs;
}

// The longest match of the whole window at every position (0 below 3), the slow way: by
// comparing every earlier position.
std::vector<Item> slow_matches(const Bytes& data, int longest) {
    std::vector<Item> matches(data.size(), copy(0, 0));
    for (size_t i = 0; i < data.size(); i++) {
        Item& best = matches[i];
        for (size_t j = i > 4096 ? i - 4096 : 0; j < i; j++) {
            int length = 0;
            while (length < longest && i + size_t(length) < data.size() && data[j + size_t(length)] == data[i + size_t(length)])
                length++;
            if (length > best.length) best = copy(length, int(i - j));
        }
        if (best.length < 3) best = copy(0, 0);
    }
    return matches;
}

// The two parses by their definitions, from those matches: the longest match at each step,
// and the fewest bits (a literal 9, a copy of up to 17 bytes, or 18 for MIO0, 17, a longer
// one 25), with every length up to the longest match possible at its distance.
std::vector<Item> slow_greedy(const Bytes& data, const std::vector<Item>& matches) {
    std::vector<Item> items;
    for (size_t i = 0; i < data.size(); i += items.back().length ? size_t(items.back().length) : 1)
        items.push_back(matches[i].length ? matches[i] : lit(data[i]));
    return items;
}

std::vector<Item> slow_optimal(const Bytes& data, const std::vector<Item>& matches, BlockFormat format) {
    const int short_max = format == BlockFormat::mio0 ? 18 : 17;
    std::vector<int> cost(data.size() + 1, 0), take(data.size() + 1, 0);
    for (size_t i = data.size(); i-- > 0;) {
        cost[i] = cost[i + 1] + 9;
        for (int l = 3; l <= matches[i].length; l++) {
            const int bits = cost[i + size_t(l)] + (l <= short_max ? 17 : 25);
            if (bits < cost[i]) {
                cost[i] = bits;
                take[i] = l;
            }
        }
    }
    std::vector<Item> items;
    for (size_t i = 0; i < data.size(); i += take[i] ? size_t(take[i]) : 1)
        items.push_back(take[i] ? copy(take[i], matches[i].distance) : lit(data[i]));
    return items;
}

// The positions whose match in `m` is not as long as `expected`'s or not a copy of earlier
// bytes within the window: how many, and the first of them.
struct WrongMatches {
    size_t count = 0, first = 0;
};
WrongMatches wrong_matches(const Bytes& data, const block_match::Matches& m, const std::vector<Item>& expected) {
    WrongMatches wrong;
    for (size_t i = 0; i < data.size(); i++) {
        const size_t length = m.length[i], distance = m.distance[i];
        const bool copies = length == 0 || (distance >= 1 && distance <= std::min<size_t>(i, 4096) &&
                                            std::equal(data.begin() + long(i), data.begin() + long(i + length),
                                                       data.begin() + long(i - distance)));
        if (length != size_t(expected[i].length) || !copies) wrong.first = wrong.count++ ? wrong.first : i;
    }
    return wrong;
}

}  // namespace

// Both parses use the longest match of the whole window, on data of every awkward kind: the
// greedy block has exactly the size of the slow search's, the optimal one too in Yaz0 (where
// parses of the same bits have the same size) and within the 4-byte words of the bit stream
// in MIO0 and Yay0; both decode to their input.
TEST(BlockFormats, EncodersFindTheLongestMatchOnAwkwardData) {
    for (const auto& [what, data] : awkward_inputs()) {
        const std::vector<Item> longest = slow_matches(data, 273);
        for (int f = 0; f < block_format_count; f++) {
            const BlockFormat format = BlockFormat(f);
            const std::string name = std::string(block_format_names[f]) + " " + what;
            std::vector<Item> matches = longest;
            for (Item& m : matches) m.length = std::min(m.length, int(block_max_length(format)));
            // Every position's match is the longest, and a real copy.
            block_match::Matches m;
            block_match::longest_matches(data, block_max_length(format), m, 1);
            const WrongMatches wrong = wrong_matches(data, m, matches);
            EXPECT_EQ(wrong.count, 0u) << name << ": first at " << wrong.first << ", " << m.length[wrong.first] << " not "
                                       << matches[wrong.first].length;
            const Bytes greedy = block_encode(format, data, BlockParse::greedy);
            const Bytes best = block_encode(format, data, BlockParse::optimal);
            EXPECT_EQ(greedy.size(), assemble(format, uint32_t(data.size()), slow_greedy(data, matches)).size()) << name;
            const size_t fewest = assemble(format, uint32_t(data.size()), slow_optimal(data, matches, format)).size();
            if (format == BlockFormat::yaz0) {
                EXPECT_EQ(best.size(), fewest) << name;
            } else {
                EXPECT_LE(best.size(), fewest + 3) << name;
                EXPECT_GE(best.size() + 3, fewest) << name;
            }
            for (const Bytes* block : {&greedy, &best}) {
                Bytes out;
                ASSERT_EQ(decode(*block, &out), "") << name;
                EXPECT_TRUE(out == data) << name;
            }
        }
    }
}

namespace {

// The longest match of the whole window at every position, as slow_matches, looking only at
// the earlier positions whose first three bytes hash alike: fast on data that rarely repeats.
std::vector<Item> indexed_matches(const Bytes& data, int longest) {
    std::vector<Item> matches(data.size(), copy(0, 0));
    // Each position chained to the one before it whose first three bytes hash alike.
    std::vector<int32_t> newest(1 << 16, -1), before(data.size(), -1);
    for (size_t i = 0; i + 3 <= data.size(); i++) {
        const uint32_t hash = ((uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2]) * 2654435761u) >> 16;
        Item& best = matches[i];
        for (int32_t j = newest[hash]; j >= 0 && size_t(j) + 4096 >= i; j = before[size_t(j)]) {
            int length = 0;
            while (length < longest && i + size_t(length) < data.size() && data[size_t(j) + size_t(length)] == data[i + size_t(length)])
                length++;
            if (length > best.length) best = copy(length, int(i - size_t(j)));
        }
        if (best.length < 3) best = copy(0, 0);
        before[i] = newest[hash];
        newest[hash] = int32_t(i);
    }
    return matches;
}

// Small versions of the kinds of data the encoders are timed on, each large enough to be
// searched in slices.
std::vector<std::pair<std::string, Bytes>> sliced_inputs() {
    constexpr size_t size = 100 * 1024;
    std::vector<std::pair<std::string, Bytes>> inputs;
    if (!roms_dir().empty()) {
        const Bytes rom = read_bytes(roms_dir() + "/sausage64.z64");
        inputs.push_back({"rom code", Bytes(rom.begin() + 0x1000, rom.begin() + 0x1000 + size)});
        const Bytes krom = read_bytes(roms_dir() + "/krom_VIScrollingBGDMA16BPP320X240.z64");
        inputs.push_back({"rom texture", Bytes(krom.begin() + 0x1130, krom.begin() + 0x1130 + size)});
    }
    std::mt19937 rng(32);
    Bytes random(size);
    for (uint8_t& b : random) b = uint8_t(rng());
    inputs.push_back({"random", random});
    inputs.push_back({"one byte", Bytes(size, 0x5A)});
    Bytes pattern(size);
    for (size_t i = 0; i < size; i++) pattern[i] = uint8_t("0123456789abcdef"[i % 16]);
    inputs.push_back({"16-byte pattern", pattern});
    Bytes sparse, short_runs;
    while (sparse.size() < size) {
        sparse.insert(sparse.end(), 1 + rng() % 200, 0);
        sparse.push_back(uint8_t(1 + rng() % 255));
    }
    while (short_runs.size() < size) {
        short_runs.insert(short_runs.end(), 17 + rng() % 4, 0);
        short_runs.push_back(uint8_t(1 + rng() % 2));
    }
    inputs.push_back({"zero runs", sparse});
    inputs.push_back({"short zero runs", short_runs});
    // Random bytes turning into a texture in the middle: chains in one slice, trees in another.
    if (!roms_dir().empty()) {
        Bytes mixed(random.begin(), random.begin() + size / 2);
        mixed.insert(mixed.end(), inputs[1].second.begin(), inputs[1].second.begin() + size / 2);
        inputs.push_back({"random then texture", mixed});
    }
    return inputs;
}

// Random bytes of 96 KiB (three slices) with, at `shift` from the first slice edge and 600
// bytes before that from the second, a run of zeros that an earlier run with the same bytes
// after it can copy; and a copy from 4096 bytes back over the second edge.
Bytes across_edges(int shift, uint32_t run) {
    std::mt19937 rng(uint32_t(shift + 1000) * 7 + run);
    Bytes data(96 * 1024);
    for (uint8_t& b : data) b = uint8_t(rng());
    constexpr size_t edge = 64 * 1024;
    std::copy(data.begin() + long(edge - 4200), data.begin() + long(edge - 3900), data.begin() + long(edge - 104));
    for (size_t at : {size_t(32 * 1024 + shift), size_t(long(edge) - 600 + shift)}) {
        std::fill(data.begin() + long(at - 3000), data.begin() + long(at - 3000 + run), 0);
        std::copy(data.begin() + long(at - 3000 + run), data.begin() + long(at - 2980 + run), data.begin() + long(at + run));
        std::fill(data.begin() + long(at), data.begin() + long(at + run), 0);
    }
    return data;
}

}  // namespace

// The matches of a large block are found in slices side by side: the bytes are the same on
// any number of threads, also when "Save As..." packs one large block, they decode to the
// input, and a slice finds the longest matches across its edges as one pass over the block
// would.
TEST(BlockFormats, LargeBlocksGiveTheSameBytesOnAnyNumberOfThreads) {
    for (const auto& [what, data] : sliced_inputs())
        for (int f = 0; f < block_format_count; f++)
            for (BlockParse parse : {BlockParse::optimal, BlockParse::greedy}) {
                const BlockFormat format = BlockFormat(f);
                const std::string name = std::string(block_format_names[f]) + " " + what +
                                         (parse == BlockParse::greedy ? " greedy" : " optimal");
                const Bytes one = block_encode(format, data, parse, 1);
                for (int threads : {2, 3, 8}) EXPECT_TRUE(block_encode(format, data, parse, threads) == one) << name << ", " << threads;
                Bytes out;
                ASSERT_EQ(decode(one, &out), "") << name;
                EXPECT_TRUE(out == data) << name;
                if (parse == BlockParse::greedy) continue;
                Bytes file(one.size() + 16, 0);
                std::copy(one.begin(), one.end(), file.begin());
                Block block;
                ASSERT_EQ(block_check(file, 0, &block), nullptr) << name;
                Bytes many = file;
                const BlockChange change{block, data, 0};
                EXPECT_EQ(block_write_back_parallel(many, {&change, 1}, nullptr, 8), "") << name;
                EXPECT_TRUE(many == file) << name;
            }
    // Across the slices' edges every match is the longest (and a real copy).
    for (int shift : {-400, -290, -150, -17, -16, -1, 0, 1, 15, 16, 17, 300})
        for (uint32_t run : {30u, 300u}) {
            const Bytes data = across_edges(shift, run);
            const std::vector<Item> longest = indexed_matches(data, 273);
            const std::string name = "run of " + std::to_string(run) + " at " + std::to_string(shift) + " from the edges";
            block_match::Matches m;
            block_match::longest_matches(data, 273, m, 3);
            const WrongMatches wrong = wrong_matches(data, m, longest);
            EXPECT_EQ(wrong.count, 0u) << name << ": first at " << wrong.first << ", " << m.length[wrong.first] << " not "
                                       << longest[wrong.first].length;
            const Bytes one = block_encode(BlockFormat::yaz0, data, BlockParse::optimal, 1);
            Bytes out;
            ASSERT_EQ(decode(one, &out), "") << name;
            EXPECT_TRUE(out == data) << name;
        }
}

// Stretches of 6 KiB of kinds that make the chains change how they search (passing over
// the positions the match before rules out or not, and the chains of five, four and three
// bytes each giving the longest match somewhere): a smooth 16-bit texture, zero runs between
// bytes, random bytes, code of a few 4-byte words, and some of them again further on. Every
// match is the longest and a real copy, in one pass and in slices.
TEST(BlockFormats, ChainsThatChangeHowTheySearchFindTheLongestMatches) {
    std::mt19937 rng(77);
    auto texture = [&](uint32_t seed) {
        Bytes t;
        for (uint32_t k = 0; t.size() < 6144; k++) {
            const uint32_t x = k % 64, y = k / 64 + seed;
            const uint32_t r = (x / 3 + y) & 31, g = (x / 5 + 2 * y + rng() % 2) & 31, b = (y / 2 + rng() % 3) & 31;
            const uint32_t texel = r << 11 | g << 6 | b << 1 | 1;
            t.push_back(uint8_t(texel >> 8));
            t.push_back(uint8_t(texel));
        }
        return t;
    };
    Bytes zeros;
    while (zeros.size() < 6144) {
        zeros.insert(zeros.end(), 1 + rng() % 60, 0);
        zeros.push_back(uint8_t(1 + rng() % 255));
    }
    Bytes random(6144);
    for (uint8_t& b : random) b = uint8_t(rng());
    Bytes code;
    const uint32_t words[] = {0x27BDFFE8, 0xAFBF0014, 0x8FBF0014, 0x03E00008, 0x00000000, 0x3C028000, 0x24420010, 0x0C000400};
    while (code.size() < 6144) {
        const uint32_t word = words[rng() % 8] ^ (rng() % 4 == 0 ? rng() % 256 : 0);
        for (int s = 24; s >= 0; s -= 8) code.push_back(uint8_t(word >> s));
    }
    Bytes data = cat({texture(0), zeros, random, texture(9), code, zeros, texture(0), random, code, texture(40), zeros, code});
    if (!roms_dir().empty()) {
        const Bytes krom = read_bytes(roms_dir() + "/krom_VIScrollingBGDMA16BPP320X240.z64");
        data = cat({data, Bytes(krom.begin() + 0x1130, krom.begin() + 0x1130 + 12288), zeros, texture(3)});
    }
    for (uint32_t longest : {18u, 273u})
        for (const Bytes& input : {Bytes(data.begin(), data.begin() + 60000), data}) {
            const std::vector<Item> expected = indexed_matches(input, int(longest));
            for (int threads : {1, 3}) {
                const std::string name = std::to_string(input.size()) + " bytes, copies of " + std::to_string(longest) +
                                         ", " + std::to_string(threads) + " threads";
                block_match::Matches m;
                block_match::longest_matches(input, longest, m, threads);
                const WrongMatches wrong = wrong_matches(input, m, expected);
                EXPECT_EQ(wrong.count, 0u) << name << ": first at " << wrong.first << ", " << m.length[wrong.first] << " not "
                                           << expected[wrong.first].length;
            }
        }
}

// The chains' own contract: given the match of the position before (one shorter) and the
// byte before, a search passes over the positions that cannot beat it and still finds the
// longest match, also where the links that pass over were left unmade for a while (the
// encoder turns them off and on by stretches) and where one window's ring slots are reused.
// Bytes of three letters repeat everywhere, after each letter alike.
TEST(BlockFormats, ChainsPassingOverFindTheLongestMatchWhereverTheirLinksWereMade) {
    std::mt19937 rng(91);
    Bytes data(12000);
    for (uint8_t& b : data) b = uint8_t('a' + rng() % 3);
    const uint32_t n = uint32_t(data.size());
    for (uint32_t longest : {18u, 273u})
        for (uint32_t stretch : {300u, 5000u}) {
            block_match::MatchChains<true> chains(n);
            block_match::Match before_match;
            size_t wrong = 0, first_wrong = 0;
            for (uint32_t i = 0; i + 3 <= n; i++) {
                chains.linking_over = i / stretch % 2 == 0;
                const uint32_t limit = std::min(longest, n - i);
                uint32_t expected = 0;
                for (uint32_t j = i > 4096 ? i - 4096 : 0; j < i; j++) {
                    uint32_t length = 0;
                    while (length < limit && data[j + length] == data[i + length]) length++;
                    expected = std::max(expected, length);
                }
                if (expected < 3) expected = 0;
                const block_match::Match known{before_match.length > 3 ? before_match.length - 1 : 0, before_match.distance};
                const block_match::Match found = chains.find_and_insert(data.data(), i, n, limit, known, i ? data[i - 1] : -1);
                const bool copies = found.length == 0 || (found.distance >= 1 && found.distance <= std::min(i, 4096u) &&
                                                          std::equal(data.begin() + i, data.begin() + i + found.length,
                                                                     data.begin() + (i - found.distance)));
                if (found.length != expected || !copies) first_wrong = wrong++ ? first_wrong : i;
                before_match = found;
            }
            EXPECT_EQ(wrong, 0u) << "copies of " << longest << ", links passing over made in stretches of " << stretch
                                 << ": first wrong at " << first_wrong;
        }
}

namespace {

// Real ROM data with blocks planted at 16-byte boundaries, and a magic followed by garbage.
struct Planted {
    Bytes file;
    std::vector<Block> blocks;
};

Planted plant_blocks(const Bytes& base) {
    Planted p{base, {}};
    std::mt19937 rng(64);
    uint32_t at = 0x2000;
    for (int k = 0; k < 12; k++) {
        const BlockFormat format = BlockFormat(k % 3);
        const uint32_t from = 0x1000 + uint32_t(rng() % 0x40000);
        const Bytes data(base.begin() + from, base.begin() + from + 3000 + k * 700);
        const Bytes block = block_encode(format, data);
        std::copy(block.begin(), block.end(), p.file.begin() + at);
        p.blocks.push_back({at, uint32_t(block.size()), uint32_t(data.size()), format});
        at = (at + uint32_t(block.size()) + 0x1000 + rng() % 0x4000) & ~15u;
    }
    // Garbage after a magic: a huge size and bytes of code.
    const Bytes garbage = cat({text("Yaz0"), be32(0x00123456)});
    std::copy(garbage.begin(), garbage.end(), p.file.begin() + at + 0x100);
    const Bytes mio = cat({text("MIO0"), be32(0x100), be32(0x7FFFFFF0), be32(0x20)});
    std::copy(mio.begin(), mio.end(), p.file.begin() + at + 0x300);
    return p;
}

}  // namespace

TEST(BlockScan, FindsExactlyThePlantedBlocksAlsoOnAllCores) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    const Bytes rom = read_bytes(roms_dir() + "/sausage64.z64");
    ASSERT_TRUE(block_scan(rom).empty()) << "the real ROM has no blocks of its own";
    const Planted p = plant_blocks(rom);
    std::vector<float> steps;
    const std::vector<Block> found = block_scan(p.file, [&](float done) { steps.push_back(done); });
    EXPECT_EQ(found, p.blocks);
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_LT(steps.back(), 1.0f);
    for (int threads : {2, 3, 8, 0}) {
        std::vector<float> parallel_steps;
        EXPECT_EQ(block_scan_parallel(p.file, threads, [&](float done) { parallel_steps.push_back(done); }), p.blocks)
            << threads << " threads";
        ASSERT_FALSE(parallel_steps.empty());
        EXPECT_TRUE(std::is_sorted(parallel_steps.begin(), parallel_steps.end()));
        EXPECT_LT(parallel_steps.back(), 1.0f);
    }
    EXPECT_EQ(block_find(found, p.blocks[3].offset), &found[3]);
    EXPECT_EQ(block_find(found, p.blocks[3].offset + 16), nullptr);
    // A magic in a block's own bytes is its data; a block right at the end of the file counts.
    Bytes tail = block_encode(BlockFormat::mio0, Bytes(rom.begin() + 0x5000, rom.begin() + 0x6000));
    Bytes inner = cat({text("zzzz"), block_encode(BlockFormat::yaz0, text("Yaz0 stored as literals")), tail});
    const std::vector<Block> nested = block_scan(inner);
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(nested[0].offset, 4u);
    EXPECT_EQ(nested[1].offset, inner.size() - tail.size());
    EXPECT_EQ(nested[1].packed_size, tail.size());
    // The scan takes a Yaz0 block only with the 8 bytes after its size zero, as N64 games
    // leave them; at an offset given by hand it decodes all the same.
    Bytes marked = block_encode(BlockFormat::yaz0, text("a Yaz0 block from elsewhere"));
    marked[12] = 0x20;
    EXPECT_TRUE(block_scan(marked).empty());
    Block by_hand;
    EXPECT_EQ(block_check(marked, 0, &by_hand), nullptr);
}

TEST(BlockScan, AChanceHeaderNeverHidesARealBlockAndIsNotListed) {
    // 0x100 bytes of 0x01; at 0 an MIO0 or Yay0 header of one byte whose byte stream lies at
    // 0x80, far past its bit stream; at 0x40 a real one-byte Yaz0 block.
    const Bytes yaz0 = cat({text("Yaz0"), be32(1), Bytes(8, 0), {0x80, 0x41}});
    auto chance = [](const char* magic) { return cat({text(magic), be32(1), be32(0x14), be32(0x80), be32(0x80000000)}); };
    const Block real{0x40, uint32_t(yaz0.size()), 1, BlockFormat::yaz0};
    struct Case {
        const char* header;  // null: none
        bool with_yaz0;
    };
    for (const Case& c : {Case{"MIO0", true}, Case{"Yay0", true}, Case{"MIO0", false}, Case{"Yay0", false},
                          Case{nullptr, true}}) {
        Bytes file(0x100, 0x01);
        if (c.header) {
            const Bytes header = chance(c.header);
            std::copy(header.begin(), header.end(), file.begin());
        }
        if (c.with_yaz0) std::copy(yaz0.begin(), yaz0.end(), file.begin() + 0x40);
        const std::vector<Block> expected = c.with_yaz0 ? std::vector<Block>{real} : std::vector<Block>{};
        const std::string label = std::string(c.header ? c.header : "no header") + (c.with_yaz0 ? " + Yaz0" : "");
        EXPECT_EQ(block_scan(file), expected) << label;
        EXPECT_EQ(block_scan_parallel(file, 4), expected) << label;
        // Named by hand, the header still decodes: its streams are what it used.
        Block by_hand;
        BlockStreams streams;
        if (c.header) {
            ASSERT_EQ(block_check(file, 0, &by_hand, &streams), nullptr) << label;
            EXPECT_EQ(by_hand.packed_size, 0x81u);
            EXPECT_EQ(streams.end[0], 0x14u);
            EXPECT_EQ(streams.begin[1], streams.end[1]);
            EXPECT_EQ(streams.begin[2], 0x80u);
            EXPECT_EQ(streams.end[2], 0x81u);
        }
    }

    // The streams of a real block may be apart by up to 15 bytes of alignment, never overlap.
    const std::vector<Item> items = {lit('a'), lit('b'), copy(5, 2), lit('z'), copy(3, 1)};
    for (BlockFormat format : {BlockFormat::mio0, BlockFormat::yay0}) {
        const Bytes packed = assemble(format, 10, items);
        const uint32_t bytes_at = 16 + 4 + 4;  // one word of bits, two copies
        ASSERT_EQ(packed[15], bytes_at);
        struct Layout {
            int moved;  // bytes the byte stream moves (back: it overlaps the copies)
            bool listed;
        };
        for (const Layout& layout : {Layout{0, true}, Layout{3, true}, Layout{15, true}, Layout{16, false},
                                     Layout{-2, false}}) {
            Bytes block(packed.begin(), packed.begin() + bytes_at);
            if (layout.moved > 0) block.insert(block.end(), size_t(layout.moved), 0);
            if (layout.moved < 0) block.resize(block.size() - size_t(-layout.moved));
            block.insert(block.end(), packed.begin() + bytes_at, packed.end());
            block[15] = uint8_t(bytes_at + layout.moved);
            Bytes file = cat({Bytes(16, 0x01), block, Bytes(16, 0x01)});
            Block found;
            const bool decodes = block_check(file, 16, &found) == nullptr;
            const std::vector<Block> scanned = block_scan(file);
            EXPECT_EQ(!scanned.empty(), layout.listed) << block_format_names[int(format)] << " moved " << layout.moved;
            if (layout.listed) {
                EXPECT_TRUE(decodes);
                EXPECT_EQ(scanned, std::vector<Block>{found});
            }
        }
    }
}

namespace {

// The scan's rules, the slow way: every magic decoded in full by block_check, its streams
// tested as the scan's help says, and the blocks kept in order unless they start inside the
// streams of one kept before.
std::vector<Block> slow_exact_scan(const Bytes& file) {
    std::vector<std::pair<Block, BlockStreams>> kept;
    std::vector<Block> blocks;
    for (size_t at = 0; at + 4 <= file.size(); at++) {
        const uint32_t offset = uint32_t(at);
        bool hidden = false;
        for (const auto& [block, streams] : kept)
            for (int k = 0; k < 3; k++)
                hidden |= offset >= block.offset + streams.begin[k] && offset < block.offset + streams.end[k];
        Block block;
        BlockStreams streams;
        if (hidden || block_check(file, offset, &block, &streams) != nullptr) continue;
        if (block.format == BlockFormat::yaz0) {
            if (std::any_of(file.begin() + long(at) + 8, file.begin() + long(at) + 16, [](uint8_t b) { return b != 0; }))
                continue;
        } else {
            // Streams in order of their starts, each used one from where the one before ended,
            // fewer than 16 bytes on.
            std::vector<std::pair<uint32_t, uint32_t>> used;
            for (int k = 0; k < 3; k++)
                if (streams.end[k] > streams.begin[k]) used.push_back({streams.begin[k], streams.end[k]});
            std::sort(used.begin(), used.end());
            bool laid_out = true;
            uint32_t end = 0;
            for (const auto& [begin, stop] : used) {
                laid_out &= begin >= end && begin - end < 16;
                end = stop;
            }
            if (!laid_out) continue;
        }
        kept.push_back({block, streams});
        blocks.push_back(block);
    }
    return blocks;
}

}  // namespace

TEST(BlockScan, CraftedFilesFinishAndGiveWhatTheSlowExactScanGives) {
    struct Case {
        const char* name;
        Bytes file;
    };
    // Real blocks whose data holds magics (followed by zeros, and by sizes), which so lie in
    // the blocks' own streams: the scan settles them after the other candidates.
    Bytes magics;
    std::mt19937 rng(9);
    for (int k = 0; k < 300; k++) {
        const Bytes part = cat({text(block_format_names[k % 3]), be32(rng() % 64 + 1), Bytes(8 + rng() % 9, 0),
                                Bytes(rng() % 40, uint8_t(rng()))});
        magics.insert(magics.end(), part.begin(), part.end());
    }
    Bytes holding(64, 0x11);
    for (int f = 0; f < 3; f++) {
        const Bytes block = block_encode(BlockFormat(f), magics, f == 1 ? BlockParse::greedy : BlockParse::optimal);
        holding.insert(holding.end(), block.begin(), block.end());
        holding.resize((holding.size() + 15) & ~size_t(15), 0);
        holding.insert(holding.end(), magics.begin(), magics.begin() + 200);
    }
    // The densest Yaz0 stream (copies of 273 bytes, 87 bytes of output a byte) at the file's
    // end: its stated size is near the most the rest of the file can give.
    std::vector<Item> dense_items{lit(7)};
    dense_items.resize(401, copy(273, 1));
    const Bytes dense = cat({Bytes(32, 0x11), assemble(BlockFormat::yaz0, 1 + 400 * 273, dense_items)});
    const Case cases[] = {
        {"real blocks holding magics", holding},
        {"a Yaz0 block of the densest stream", dense},
        {"Yaz0 streams that meet", crafted::yaz0_stall(40000, 1, false, 5)},
        {"Yaz0 streams with copies and out of step", crafted::yaz0_stall(40000, 2)},
        {"Yaz0 streams, more blocks", crafted::yaz0_stall(30000, 3, true, 3)},
        // Every size within reach of its stream (up to 8 KiB, many refused by a copy from before
        // their start), over more than a hundred slices of the pass that settles candidates by
        // what their streams give up to the file's end.
        {"Yaz0 streams, all sizes within reach", crafted::yaz0_stall(150000, 5, true, 1)},
        {"Yaz0 streams far out of reach, some within", crafted::yaz0_stall(150000, 6, true, 40)},
        {"MIO0 and Yay0 headers read by each other", crafted::split_stall(32768, 4)},
        {"MIO0 headers that pass the bit count test with wrong sizes", crafted::mio0_wrong_sizes(32768)},
        {"Yay0 headers that pass the bit count test with wrong sizes",
         crafted::split_wrong_sizes(32768, crafted::WrongSizes::yay0)},
        // Each of these is decoded in full: past the budget for overlapping decodes (spent
        // a few headers in) the scan refuses the rest unread, which the slow scan also
        // refuses, so the two agree (the test below shows what the bound can change).
        {"the same with lengths from the byte stream", crafted::split_wrong_sizes(32768, crafted::WrongSizes::yay0_long)},
        {"MIO0 headers of right sizes with a copy from before their start",
         crafted::split_wrong_sizes(32768, crafted::WrongSizes::mio0_late)},
        {"the same with each copy before it from as far back as the headers allow",
         crafted::split_wrong_sizes(32768, crafted::WrongSizes::mio0_reach)},
    };
    for (const Case& c : cases) {
        const std::vector<Block> expected = slow_exact_scan(c.file);
        EXPECT_EQ(block_scan(c.file), expected) << c.name;
        for (int threads : {2, 3, 7}) EXPECT_EQ(block_scan_parallel(c.file, threads), expected) << c.name << ", " << threads;
        if (c.file == dense) {
            EXPECT_EQ(expected.size(), 1u);
        }
        if (c.file == holding) {
            EXPECT_EQ(expected.size(), 3u);
        }
    }
}

TEST(BlockScan, ACopyReachingBackToAYaz0BlocksFirstByteKeepsItAndOneByteFurtherRefusesIt) {
    // A block of more than 4 KiB whose stream spells a magic at once (so that its first decode
    // runs out and it is settled with what its stream gives up to the file's end), with one
    // copy that reaches back exactly to its first byte or one byte before it, early or late
    // in its first 4 KiB (and one of the longest distance past them). Magics follow it that
    // state more than their streams give, as many as make that pass over the streams run.
    struct Case {
        int copy;      // which of the 18 copies of 273 bytes after 100 literals
        int further;   // 0: from the block's first byte, 1: one byte before it
    };
    for (const Case c : {Case{0, 0}, Case{0, 1}, Case{14, 0}, Case{14, 1}, Case{17, 0}}) {
        std::vector<Item> items;
        for (int k = 0; k < 100; k++) items.push_back(lit(k < 4 ? uint8_t("Yaz0"[k]) : uint8_t(k)));
        for (int k = 0; k < 18; k++) {
            const int before = 100 + 273 * k;
            items.push_back(copy(273, k == c.copy ? std::min(before + c.further, 4096) : 7));
        }
        const Bytes file = cat({Bytes(32, 0x11), assemble(BlockFormat::yaz0, 100 + 18 * 273, items),
                                crafted::yaz0_stall(8192, 7, true, UINT32_MAX)});
        const std::vector<Block> expected = slow_exact_scan(file);
        const bool kept = c.further == 0;  // past 4 KiB of output a copy of 4 KiB is valid
        EXPECT_EQ(expected.size(), kept ? 1u : 0u) << c.copy << " " << c.further;
        EXPECT_EQ(block_scan(file), expected) << c.copy << " " << c.further;
        EXPECT_EQ(block_scan_parallel(file, 3), expected) << c.copy << " " << c.further;
    }
}

TEST(BlockScan, AnMio0OrYay0CopyReachingBackToTheBlocksFirstByteKeepsItAndOneByteFurtherRefusesIt) {
    // MIO0 and Yay0 blocks that spell their magic in their byte stream at once (so that their
    // first decode runs out and they are settled by counts), then 70 copies of lengths 3 to
    // 17 among literals, one of them from the block's first byte or one byte before it: first
    // or last in a bit word, at each place of a run of 8 copies, past the first 8 of a word.
    for (const BlockFormat format : {BlockFormat::mio0, BlockFormat::yay0}) {
        for (const int target : {0, 1, 6, 7, 8, 9, 15, 16, 17, 23, 24, 31, 40, 47, 69}) {
            for (const int further : {0, 1}) {
                std::vector<Item> items;
                uint32_t out = 0;
                for (int k = 0; k < 300; k++, out++)
                    items.push_back(lit(k < 4 ? uint8_t(block_format_names[int(format)][k]) : uint8_t(k)));
                for (int k = 0; k < 70; k++) {
                    const int length = 3 + (k * 7) % 15;
                    items.push_back(copy(length, k == target ? int(out) + further : 1 + (k * 13) % 200));
                    out += uint32_t(length);
                    for (int l = 0; l < (k * 5) % 3; l++, out++) items.push_back(lit(uint8_t(k + l)));
                }
                const Bytes file = cat({Bytes(32, 0x11), assemble(format, out, items), Bytes(64, 0x22)});
                const std::vector<Block> expected = slow_exact_scan(file);
                const std::string name = std::string(block_format_names[int(format)]) + " copy " + std::to_string(target) +
                                         (further ? ", one byte further" : "");
                ASSERT_EQ(expected.size(), further ? 0u : 1u) << name;
                EXPECT_EQ(block_scan(file), expected) << name;
                EXPECT_EQ(block_scan_parallel(file, 3), expected) << name;
            }
        }
    }
}

TEST(BlockScan, OverlappingDecodesOfRefusedHeadersAreBoundedAndRealBlocksAfterThemFound) {
    // Yay0 headers with wrong sizes and copies of a length from the byte stream, each read by
    // the bit streams of all before it: each is decoded in full, so the scan stops decoding
    // those inside the bit stream of a refused one once such decodes have spent their budget
    // (64 KiB of them spend it in their first few headers). A real Yay0 block that is decoded
    // in full too (a magic in its byte stream, long copies) is still found after them, or
    // before them, exactly as the slow exact scan finds it; one put among the headers, so that the
    // bit streams of the refused ones before it read its bytes, is the one thing the bound
    // gives up: the slow scan lists it, the bounded scan does not, on any number of threads.
    Bytes data = text("MIO0");
    for (int k = 0; k < 6; k++) {
        data.insert(data.end(), size_t(40 + 9 * k), uint8_t('a' + k));
        data.push_back(uint8_t(k));
    }
    const Bytes real = block_encode(BlockFormat::yay0, data);
    Block alone;
    ASSERT_EQ(block_check(real, 0, &alone), nullptr);
    auto with_real = [&](const Bytes& before, const Bytes& after) {
        Bytes file = cat({before, real, Bytes(16, 0x33), after});
        file.resize((file.size() + 15) & ~size_t(15), 0x33);
        return file;
    };
    const Bytes run = crafted::split_wrong_sizes(65536, crafted::WrongSizes::yay0_long);
    struct Case {
        const char* name;
        Bytes file;
        std::vector<uint32_t> given_up;  // offsets of the slow scan's blocks the bounded one leaves out
    };
    const Case cases[] = {
        {"after the headers", with_real(run, {}), {}},
        {"before the headers", with_real(Bytes(32, 0x33), run), {}},
        {"among the headers", crafted::split_wrong_sizes(65536, crafted::WrongSizes::yay0_long, real, 1000), {1000}},
    };
    for (const Case& c : cases) {
        const std::vector<Block> exact = slow_exact_scan(c.file);
        ASSERT_EQ(exact.size(), 1u) << c.name;
        EXPECT_EQ(exact[0].unpacked_size, alone.unpacked_size) << c.name;
        std::vector<Block> expected;
        for (const Block& block : exact)
            if (std::find(c.given_up.begin(), c.given_up.end(), block.offset) == c.given_up.end()) expected.push_back(block);
        EXPECT_EQ(block_scan(c.file), expected) << c.name;
        for (int threads : {2, 3, 7}) EXPECT_EQ(block_scan_parallel(c.file, threads), expected) << c.name << ", " << threads;
    }
}

namespace {

// A crafted Yaz0 file whose every `every`-th magic states a size from `least` to `least` +
// `spread`: their streams, which read the groups of all the magics after them, end a long way
// on, so that a scan cut into slices settles them slices after the one they start in.
Bytes yaz0_far_ends(size_t size, uint64_t seed, uint32_t every, uint32_t least, uint32_t spread) {
    Bytes file = crafted::yaz0_stall(size, seed);
    std::mt19937 rng{uint32_t(seed)};
    uint32_t seen = 0;
    for (size_t at = 0; at + 16 <= file.size(); at++) {
        if (std::memcmp(file.data() + at, "Yaz0", 4) != 0 || seen++ % every != 0) continue;
        const uint32_t stated = least + uint32_t(rng() % spread);
        for (int b = 0; b < 4; b++) file[at + 4 + size_t(b)] = uint8_t(stated >> (24 - 8 * b));
    }
    return file;
}

}  // namespace

TEST(BlockScan, SlicedSettlingOfYaz0StreamsGivesTheOneThreadResult) {
    // The scan on more threads settles the Yaz0 candidates in slices of the file, walking
    // each slice once and handing the streams on from slice to slice: the candidates end in
    // the slice they start in, in the next (within 4 KiB of output, where a copy may still
    // refuse them), slices later, or run into the file's end.
    const Bytes small = yaz0_far_ends(48000, 5, 7, 1000, 30000);
    const std::vector<Block> exact = slow_exact_scan(small);
    EXPECT_GE(exact.size(), 3u);
    for (int threads : {2, 3, 15}) EXPECT_EQ(block_scan_parallel(small, threads), exact) << threads;

    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"ends slices later", yaz0_far_ends(1u << 20, 6, 50, 20000, 400000)},
        {"ends close by", yaz0_far_ends(1u << 20, 7, 3, 3000, 6000)},
        {"plain", crafted::yaz0_stall(1u << 20, 8)},
        {"no copies", crafted::yaz0_stall((1u << 20) + 77, 9, false, 11)},
    };
    for (const Case& c : cases) {
        const std::vector<Block> one = block_scan(c.file);
        EXPECT_GT(one.size(), 10u) << c.name;
        for (int threads : {2, 5, 15}) EXPECT_EQ(block_scan_parallel(c.file, threads), one) << c.name << ", " << threads;
    }
}

TEST(BlockScan, LaidOutBlocksThatHoldMagicsAreAllFound) {
    // MIO0 and Yay0 blocks of every size and mix of literals and copies, with their streams
    // up to 15 bytes apart, whose data starts with a magic: it lies in their byte stream, so
    // that the scan settles them after its first pass, and must still find each.
    std::mt19937 rng(25);
    for (int k = 0; k < 300; k++) {
        const BlockFormat format = k % 2 ? BlockFormat::mio0 : BlockFormat::yay0;
        Bytes data = text(block_format_names[rng() % 3]);
        const size_t size = 1 + rng() % (k < 100 ? 64 : 3000);
        const uint32_t kinds = 1 + uint32_t(rng() % 200);
        while (data.size() < size) data.push_back(uint8_t(rng() % kinds));
        data.resize(size);
        Bytes block = block_encode(format, data, k % 3 ? BlockParse::optimal : BlockParse::greedy);
        // Move the byte stream on by up to 15 bytes.
        const uint32_t bytes_at = uint32_t(block[12]) << 24 | uint32_t(block[13]) << 16 | uint32_t(block[14]) << 8 | block[15];
        const uint32_t moved = uint32_t(rng() % 16);
        block.insert(block.begin() + bytes_at, moved, 0);
        const uint32_t now = bytes_at + moved;
        block[12] = uint8_t(now >> 24), block[13] = uint8_t(now >> 16), block[14] = uint8_t(now >> 8), block[15] = uint8_t(now);
        Bytes file = cat({Bytes(32, 0x01), block, Bytes(rng() % 24, 0x02)});
        if (k % 4 == 0) {
            // Before it a header of no block whose literals run on to the block's magic, so that
            // it too is settled late, and whose back-references lie past the block's.
            const Bytes before = cat({text("MIO0"), be32(0x7FFFFFFF), be32(uint32_t(file.size()) - 2), be32(0x20),
                                      Bytes(16, 0xFF)});
            std::copy(before.begin(), before.end(), file.begin());
        }
        Block expected;
        ASSERT_EQ(block_check(file, 32, &expected), nullptr) << k;
        const std::vector<Block> found = block_scan(file);
        ASSERT_FALSE(found.empty()) << k << ": " << block_format_names[int(format)] << " of " << size << " bytes";
        EXPECT_EQ(found[0], expected) << k;
        EXPECT_EQ(found, slow_exact_scan(file)) << k;
        EXPECT_EQ(block_scan_parallel(file, 3), found) << k;
        // Stating a size a little off, or a stream start moved by a byte, it is refused (or is
        // another block) as the slow scan finds: the scan judges such candidates by counts.
        Bytes changed = file;
        const uint32_t field = 32 + 4 * (1 + uint32_t(rng() % 3));
        const uint32_t value = uint32_t(changed[field]) << 24 | uint32_t(changed[field + 1]) << 16 |
                               uint32_t(changed[field + 2]) << 8 | changed[field + 3];
        const int deltas[] = {-1, 1, -2, 2, -40, 40};
        const uint32_t now_value = value + uint32_t(deltas[rng() % 6]);
        for (int b = 0; b < 4; b++) changed[field + uint32_t(b)] = uint8_t(now_value >> (24 - 8 * b));
        EXPECT_EQ(block_scan(changed), slow_exact_scan(changed)) << k << ": field " << field - 32;
    }
}

TEST(BlockScan, LongYay0BlocksCheckedInFullInRunsGiveTheSlowScansBlocksOnAnyThreads) {
    // A Yay0 block of more than 2^18 items with copies of lengths from its byte stream and
    // magics in its data (in its byte stream, so that its first decode runs out of budget): the
    // scan decodes it in full, in runs of items side by side on more threads. As it is, stating
    // a size a little off, or with a copy from before its start, it is listed or refused
    // exactly as the slow scan finds.
    std::mt19937 rng(31);
    Bytes data = cat({text("Yay0"), be32(0x100), Bytes(8, 0), text("MIO0")});
    while (data.size() < 420000) {
        for (int k = 0; k < 900; k++) data.push_back(uint8_t(rng()));
        data.insert(data.end(), 40 + rng() % 200, uint8_t('a' + rng() % 3));
    }
    const Bytes block = block_encode(BlockFormat::yay0, data);
    const Bytes file = cat({Bytes(32, 0x11), block, Bytes(16, 0x22)});
    Block whole;
    ASSERT_EQ(block_check(file, 32, &whole), nullptr);
    auto field = [&](const Bytes& bytes, uint32_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    auto with_size = [&](int delta) {
        Bytes changed = file;
        const uint32_t size = field(file, 36) + uint32_t(delta);
        for (int b = 0; b < 4; b++) changed[36 + size_t(b)] = uint8_t(size >> (24 - 8 * b));
        return changed;
    };
    // Its first copy comes within the first 4 KiB of output: from 4 KiB back, it reaches
    // before the start.
    Bytes far_first = file;
    const uint32_t copies = 32 + field(file, 40);
    far_first[copies] = uint8_t((far_first[copies] & 0xF0) | 0x0F);
    far_first[copies + 1] = 0xFF;
    struct Case {
        const char* name;
        Bytes file;
        size_t blocks;
    };
    const Case cases[] = {
        {"as it is", file, 1},
        {"a byte more stated", with_size(1), 0},
        {"a byte less stated (its last copy cut short)", with_size(-1), 1},
        {"its first copy from 4 KiB back", far_first, 0},
    };
    for (const Case& c : cases) {
        const std::vector<Block> expected = slow_exact_scan(c.file);
        EXPECT_EQ(std::count_if(expected.begin(), expected.end(), [](const Block& b) { return b.offset == 32; }),
                  long(c.blocks)) << c.name;
        EXPECT_EQ(block_scan(c.file), expected) << c.name;
        for (int threads : {2, 3, 15}) EXPECT_EQ(block_scan_parallel(c.file, threads), expected) << c.name << ", " << threads;
    }
}

TEST(BlockScan, DecodedBufferIsAFileWithItsTail) {
    const Bytes data = text("texture bytes texture bytes texture bytes");
    const Bytes file = cat({Bytes(32, 0), block_encode(BlockFormat::yay0, data)});
    const std::vector<Block> blocks = block_scan(file);
    ASSERT_EQ(blocks.size(), 1u);
    const char* error = nullptr;
    FileBuffer buffer = block_decode_buffer(file, blocks[0], false, 0xFF, &error);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer.size, data.size());
    EXPECT_EQ(std::memcmp(buffer.data(), data.data(), data.size()), 0);
    EXPECT_EQ(buffer.data()[data.size()], 0xFF);
    EXPECT_EQ(buffer.data()[data.size() + file_tail_size - 1], 0xFF);
    // The same record over other bytes is refused.
    Bytes changed = file;
    changed[32 + 7] ^= 1;
    EXPECT_FALSE(block_decode_buffer(changed, blocks[0], false, 0, &error));
    EXPECT_STREQ(error, "the block has changed since it was found");
}

TEST(BlockWriteBack, FitsFillsWithZerosAndRefusesWhatDoesNotFit) {
    std::mt19937 rng(7);
    Bytes original(3000);
    for (size_t i = 0; i < original.size(); i++) original[i] = uint8_t(i / 64);  // runs pack well
    for (int f = 0; f < block_format_count; f++) {
        const BlockFormat format = BlockFormat(f);
        const char* name = block_format_names[f];
        const Bytes packed = block_encode(format, original, BlockParse::greedy);
        // The block at 0x40, its padding to the next boundary zero, then other data.
        Bytes file(0x40 + packed.size(), 0x11);
        std::copy(packed.begin(), packed.end(), file.begin() + 0x40);
        while (file.size() % 16) file.push_back(0);
        const size_t padding = file.size() - 0x40 - packed.size();
        file.insert(file.end(), 64, 0x22);
        const std::vector<Block> blocks = block_scan(file);
        ASSERT_EQ(blocks.size(), 1u) << name;
        EXPECT_EQ(block_room(file, blocks[0]), packed.size() + padding) << name;

        // A small change: fits, the rest of the room is zero, the data after untouched.
        Bytes edited = original;
        edited[100] = 0x7F;
        Bytes written = file;
        std::vector<Block> updated;
        const BlockChange change{blocks[0], edited};
        ASSERT_EQ(block_write_back(written, {&change, 1}, &updated), "") << name;
        ASSERT_EQ(updated.size(), 1u);
        const std::vector<Block> again = block_scan(written);
        ASSERT_EQ(again, updated) << name;
        const char* error = nullptr;
        FileBuffer decoded = block_decode_buffer(written, again[0], false, 0, &error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_EQ(std::memcmp(decoded.data(), edited.data(), edited.size()), 0) << name;
        const size_t end = 0x40 + updated[0].packed_size;
        EXPECT_TRUE(std::all_of(written.begin() + long(end), written.begin() + long(0x40 + packed.size() + padding),
                                [](uint8_t b) { return b == 0; }))
            << name;
        EXPECT_TRUE(std::equal(written.begin(), written.begin() + 0x40, file.begin()));
        EXPECT_TRUE(std::equal(written.end() - 64, written.end(), file.end() - 64));

        // Random bytes do not fit: refused, naming the block and both sizes, nothing written.
        Bytes noise(3000);
        for (uint8_t& b : noise) b = uint8_t(rng());
        const size_t noise_size = block_encode(format, noise).size();
        Bytes refused = file;
        const BlockChange fits{blocks[0], edited};
        const BlockChange too_big{blocks[0], noise};
        const BlockChange both[] = {fits, too_big};
        const std::string message = block_write_back(refused, both);
        EXPECT_EQ(message, std::string(name) + " block at 0x00000040 does not fit: packs to " + std::to_string(noise_size) +
                               " bytes, room for " + std::to_string(packed.size() + padding));
        EXPECT_TRUE(refused == file) << name;
    }
}

TEST(BlockWriteBack, RoomStopsAtTheFirstByteThatIsNotZero) {
    const Bytes packed = block_encode(BlockFormat::yaz0, text("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
    ASSERT_NE(packed.size() % 16, 0u);
    Bytes file = packed;
    file.push_back(0);
    file.push_back(0x33);
    file.resize(64, 0);
    Block block;
    ASSERT_EQ(block_check(file, 0, &block), nullptr);
    EXPECT_EQ(block_room(file, block), packed.size() + 1);
    // At the very end of the file there is no padding.
    EXPECT_EQ(block_room(packed, block), packed.size());
}

// Changed blocks packed on several threads give what packing them one by one gives: the same
// file bytes and records, or the same message (the first change in order that fails, whether
// it does not fit or cannot be written at all, and then nothing written); the progress comes
// on the calling thread, rising, below 1.
TEST(BlockWriteBack, PackingOnManyThreadsGivesTheSameResult) {
    std::mt19937 rng(11);
    Bytes file(0x40000, 0x5C);
    std::vector<BlockChange> changes;
    std::vector<Bytes> edits;
    for (uint32_t k = 0; k < 40; k++) {
        const BlockFormat format = BlockFormat(k % 3);
        Bytes data(200 + rng() % 5000);
        for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i / (1 + k % 7) + k);
        const Bytes packed = block_encode(format, data);
        const uint32_t at = 0x100 + k * 0x1800;
        std::copy(packed.begin(), packed.end(), file.begin() + at);
        Block block;
        ASSERT_EQ(block_check(file, at, &block), nullptr);
        data[rng() % data.size()] ^= 0x80;
        edits.push_back(data);
        changes.push_back({block, {}, 0x1000});  // room for any edit but noise
    }
    for (size_t k = 0; k < changes.size(); k++) changes[k].decoded = edits[k];
    Bytes noise(6000);
    for (uint8_t& b : noise) b = uint8_t(rng());
    struct Case {
        std::string what;
        std::vector<BlockChange> changes;
    };
    std::vector<Case> cases = {{"all fit", changes}};
    Case too_big{"the 7th does not fit, the 20th holds no bytes", changes};
    too_big.changes[6].decoded = noise;
    too_big.changes[19].decoded = {};
    cases.push_back(too_big);
    Case empty_first{"the 3rd holds no bytes, the 30th does not fit", changes};
    empty_first.changes[2].decoded = {};
    empty_first.changes[29].decoded = noise;
    cases.push_back(empty_first);
    for (const Case& c : cases) {
        Bytes one = file;
        std::vector<Block> one_records;
        const std::string one_message = block_write_back(one, c.changes, &one_records);
        EXPECT_EQ(one_message.empty(), c.what == "all fit") << c.what << ": " << one_message;
        for (int threads : {1, 2, 3, 15}) {
            Bytes many = file;
            std::vector<Block> records;
            std::vector<float> seen;
            const std::thread::id caller = std::this_thread::get_id();
            bool other_thread = false;
            const std::string message = block_write_back_parallel(many, c.changes, &records, threads, [&](float done) {
                seen.push_back(done);
                other_thread |= std::this_thread::get_id() != caller;
            });
            const std::string name = c.what + " on " + std::to_string(threads) + " threads";
            EXPECT_EQ(message, one_message) << name;
            EXPECT_TRUE(many == one) << name;
            if (one_message.empty()) {
                EXPECT_EQ(records, one_records) << name;
            }
            EXPECT_FALSE(other_thread) << name;
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << name;
            EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](float v) { return v >= 0 && v < 1; })) << name;
        }
    }
}
