// The texture scan on a planted set: the real textures of the homebrew ROMs in ../shared/roms,
// put 8-byte aligned among data that holds no texture (the ROMs' MIPS code, MIO0/Yay0/Yaz0
// blocks packed from it, runs of 0x00 and 0xFF, pseudo-random bytes), with the truth beside.
//
// - texture_scan/quality: the set (about 8 MiB, 4.8 of them background) scanned once. "found"
//   is the share of the planted textures of 16x16 texels or more (each texture three times:
//   with its palette after it, before it, after it) that a listed region holds with the exact offset
//   (or covers from a row boundary: a region of adjacent textures) with the exact width and
//   the right bit depth (meant to be 0.9 or more); "codec" the share that also has the exact
//   codec (0.75 or more); "false_per_MiB" the regions that touch no planted texture, per MiB of
//   background (2 or fewer); "code_regions" the regions listed in the ROMs' code alone (0).
// - texture_scan/speed: a 64 MiB file (the set repeated) listed on all cores; "memchr_passes"
//   is that time over one memchr pass of the file on one core, both timed in this run
//   (meant to be 250 or fewer); "one_thread_equal" is 1 when one thread lists the same.
// - texture_scan/crafted/kind:K: 64 MiB made against the scan (0 one smooth rgba16 texture
//   over all of it, 1 the same in i4, 2 pseudo-random bytes); "vs_real" is its time over
//   the set's repeated to 64 MiB (meant to stay within 3).
// All skip, saying so, when ../shared/roms is absent. GRAINPEEK_BENCH_LIST=1 prints what was
// listed and planted; GRAINPEEK_BENCH_WRITE=PATH writes the set to PATH;
// GRAINPEEK_BENCH_SEED=N builds the held-out set from seed N instead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "codec/codec.h"
#include "rom/rom.h"
#include "sys/file.h"
#include "texscan/texscan.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Where the textures of the ROMs lie. The test programs' display lists name each texture's
// address (their "set texture image" commands) and their load commands its size; the VI
// programs point the video interface at one 320-wide image; the libdragon sample keeps its
// sprites in its file system, each after an 8-byte sprite header.
struct KnownTexture {
    const char* rom;
    uint32_t offset;
    int codec;
    uint32_t width, height;
    int64_t palette = -1;  // ci: offset of the palette in the ROM, and its bytes
    uint32_t palette_size = 0;
};

const char* const cycle1 = "krom_Cycle1TextureRectangle16BPP";
const KnownTexture known_textures[] = {
    {"I4B320X240", 0x1250, codec_i4, 16, 16},          {"I4B320X240", 0x12D0, codec_i4, 32, 32},
    {"I4B320X240", 0x14D0, codec_i4, 64, 64},          {"IA4B320X240", 0x1250, codec_ia4, 16, 16},
    {"IA4B320X240", 0x12D0, codec_ia4, 32, 32},        {"IA4B320X240", 0x14D0, codec_ia4, 64, 64},
    {"I8B320X240", 0x1240, codec_i8, 8, 8},            {"I8B320X240", 0x1280, codec_i8, 16, 16},
    {"I8B320X240", 0x1380, codec_i8, 32, 32},          {"IA8B320X240", 0x1240, codec_ia8, 8, 8},
    {"IA8B320X240", 0x1280, codec_ia8, 16, 16},        {"IA8B320X240", 0x1380, codec_ia8, 32, 32},
    {"IA16B320X240", 0x1240, codec_ia16, 8, 8},        {"IA16B320X240", 0x12C0, codec_ia16, 16, 16},
    {"IA16B320X240", 0x14C0, codec_ia16, 32, 32},      {"RGBA16B320X240", 0x1240, codec_rgba16, 8, 8},
    {"RGBA16B320X240", 0x12C0, codec_rgba16, 16, 16},  {"RGBA16B320X240", 0x14C0, codec_rgba16, 32, 32},
    {"RGBA32B320X240", 0x1240, codec_rgba32, 8, 8},    {"RGBA32B320X240", 0x1340, codec_rgba32, 16, 16},
    {"RGBA32B320X240", 0x1740, codec_rgba32, 32, 32},  {"TLUTRGBA4B320X240", 0x1270, codec_ci4, 16, 16, 0x1CF0, 32},
    {"TLUTRGBA4B320X240", 0x12F0, codec_ci4, 32, 32, 0x1CF0, 32},
    {"TLUTRGBA4B320X240", 0x14F0, codec_ci4, 64, 64, 0x1CF0, 32},
    {"TLUTRGBA8B320X240", 0x1260, codec_ci8, 8, 8, 0x17A0, 512},
    {"TLUTRGBA8B320X240", 0x12A0, codec_ci8, 16, 16, 0x17A0, 512},
    {"TLUTRGBA8B320X240", 0x13A0, codec_ci8, 32, 32, 0x17A0, 512},
    {"krom_RDPI4Decode", 0x13F8, codec_i4, 320, 240},
    {"krom_RDPI8Decode", 0x14C0, codec_i8, 320, 240},
    {"krom_VIScrollingBGDMA16BPP320X240", 0x1130, codec_rgba16, 320, 480},
    {"krom_VIScrollingBGDMA32BPP320X240", 0x1130, codec_rgba32, 320, 480},
    {"sausage64", 0x101208, codec_rgba16, 32, 64},      {"sausage64", 0x102408, codec_rgba16, 32, 64},
    {"sausage64", 0x103608, codec_rgba16, 32, 64},      {"sausage64", 0x104808, codec_rgba16, 32, 64},
    {"sausage64", 0x105A08, codec_rgba16, 8, 64},       {"sausage64", 0x106108, codec_rgba16, 64, 32},
};

std::string rom_file(const char* name) {
    std::string file = name;
    if (file.rfind("krom_", 0) != 0 && file != "sausage64") file = cycle1 + file;
    return std::string(GRAINPEEK_SHARED_ROMS) + "/" + file + ".z64";
}

struct Texture {
    Bytes bytes, palette;
    int codec;
    uint32_t width, height;
};

struct Planted {
    uint32_t offset, size;  // the texture
    int64_t palette = -1;
    uint32_t palette_size = 0;
    int codec;
    uint32_t width, height;
};

struct PlantedSet {
    Bytes file;
    std::vector<Planted> truth;
    Bytes code;                 // the ROMs' code alone
    uint64_t background = 0;    // bytes of the file that are no texture or palette
    bool ok = false;
};

Bytes read_rom(const std::string& path) {
    FileBuffer file = load_file(path.c_str(), false, 0x00);
    if (!file) return {};
    return Bytes(file.data(), file.data() + file.size);
}

// The MIPS code of a ROM: from 0x1000 to its display list, which the test programs start at
// 0x10D8 (their code points the RDP there), or to their first texture; in the libdragon
// sample, to the end of its last "jr ra" and delay slot in the first 160 KiB (its .text).
void add_code(const Bytes& rom, uint32_t first_texture, bool libdragon, std::vector<Bytes>& code) {
    uint32_t end = std::min<uint32_t>({first_texture, 0x10D8, uint32_t(rom.size())}) & ~7u;
    if (libdragon) {
        end = 0x1000;
        for (uint32_t at = 0x1000; at + 8 <= std::min<size_t>(rom.size(), 0x28000); at += 4)
            if (rom[at] == 0x03 && rom[at + 1] == 0xE0 && rom[at + 2] == 0x00 && rom[at + 3] == 0x08) end = (at + 8 + 7) & ~7u;
    }
    if (end > 0x1000) code.emplace_back(rom.begin() + 0x1000, rom.begin() + end);
}

// The set as measured (`held_out` false), or a second one that no rule was ever tuned on:
// another seed, each round's textures in a shuffled order with the palette before or after
// at random, and background pieces of other lengths (from 8 bytes, so that some textures lie
// almost side by side).
PlantedSet make_planted_set(bool held_out) {
    PlantedSet set;
    std::vector<Texture> textures;
    std::vector<Bytes> code_pieces;
    std::vector<std::string> coded;
    for (const KnownTexture& known : known_textures) {
        const std::string path = rom_file(known.rom);
        const Bytes rom = read_rom(path);
        const TexBits bits = codec_catalogue[known.codec].bits;
        const uint32_t size = uint32_t(texture_size(int32_t(known.width), int32_t(known.height), bits));
        if (rom.size() < known.offset + size) return set;
        Texture t{Bytes(rom.begin() + known.offset, rom.begin() + known.offset + size), {}, known.codec, known.width,
                  known.height};
        if (known.palette >= 0)
            t.palette.assign(rom.begin() + known.palette, rom.begin() + known.palette + known.palette_size);
        textures.push_back(std::move(t));
        if (std::find(coded.begin(), coded.end(), path) == coded.end()) {
            coded.push_back(path);
            uint32_t first = UINT32_MAX;
            for (const KnownTexture& k : known_textures)
                if (rom_file(k.rom) == path) first = std::min(first, k.offset);
            add_code(rom, first, std::string(known.rom) == "sausage64", code_pieces);
        }
    }
    for (const Bytes& piece : code_pieces) set.code.insert(set.code.end(), piece.begin(), piece.end());

    uint64_t seed = held_out ? 0x4E1D0057ull : 0x7E575CA1ull;
    if (const char* other = std::getenv("GRAINPEEK_BENCH_SEED"); held_out && other && *other)
        seed = std::strtoull(other, nullptr, 0) | 1;
    Rng rng{seed};
    Bytes& file = set.file;
    auto background = [&](uint32_t length) {
        length &= ~7u;
        const uint32_t kind = rng.below(6);
        const size_t at = file.size();
        // Code: pieces of the ROMs' code, one after another, from a random place in the first.
        auto code = [&](uint32_t bytes) {
            Bytes out;
            while (out.size() < bytes) {
                const Bytes& piece = code_pieces[rng.below(uint32_t(code_pieces.size()))];
                const uint32_t from = out.empty() ? rng.below(uint32_t(piece.size() / 8)) * 8 : 0;
                const uint32_t take = std::min<uint32_t>(bytes - uint32_t(out.size()), uint32_t(piece.size()) - from);
                out.insert(out.end(), piece.begin() + from, piece.begin() + from + take);
            }
            return out;
        };
        if (kind <= 1) {
            const Bytes piece = code(length);
            file.insert(file.end(), piece.begin(), piece.end());
        } else if (kind == 2) {  // a block packed from code
            const Bytes piece = code(length * 2);
            const Bytes packed = block_encode(BlockFormat(rng.below(block_format_count)), piece);
            file.insert(file.end(), packed.begin(), packed.end());
        } else if (kind == 3) {  // padding
            file.insert(file.end(), std::min<uint32_t>(length, 16 << 10), rng.below(2) ? 0xFF : 0x00);
        } else {  // pseudo-random bytes
            for (uint32_t i = 0; i < length; i++) file.push_back(uint8_t(rng.next()));
        }
        file.resize((file.size() + 7) & ~size_t(7), 0);
        set.background += file.size() - at;
    };
    auto plant = [&](const Texture& t, bool palette_before) {
        Planted p{0, uint32_t(t.bytes.size()), -1, 0, t.codec, t.width, t.height};
        if (!t.palette.empty() && palette_before) {
            p.palette = int64_t(file.size());
            p.palette_size = uint32_t(t.palette.size());
            file.insert(file.end(), t.palette.begin(), t.palette.end());
        }
        p.offset = uint32_t(file.size());
        file.insert(file.end(), t.bytes.begin(), t.bytes.end());
        file.resize((file.size() + 7) & ~size_t(7), 0);
        if (!t.palette.empty() && !palette_before) {
            p.palette = int64_t(file.size());
            p.palette_size = uint32_t(t.palette.size());
            file.insert(file.end(), t.palette.begin(), t.palette.end());
        }
        set.truth.push_back(p);
    };
    // Three rounds: each texture alone between background pieces, the palette after it (as in
    // the ROMs), before it, and after it again.
    for (int round = 0; round < 3; round++) {
        std::vector<size_t> order(textures.size());
        for (size_t i = 0; i < order.size(); i++) order[i] = i;
        if (held_out)
            for (size_t i = order.size(); i > 1; i--) std::swap(order[i - 1], order[rng.below(uint32_t(i))]);
        for (size_t i : order) {
            background(held_out ? 8 + rng.below(64 << 10) : 256 + rng.below(96 << 10));
            plant(textures[i], held_out ? rng.below(2) == 1 : round == 1);
        }
    }
    background(4096);
    set.ok = true;
    return set;
}

const PlantedSet& planted_set(bool held_out = false) {
    static const PlantedSet set = make_planted_set(false);
    static const PlantedSet other = make_planted_set(true);
    return held_out ? other : set;
}

struct Figures {
    int measured = 0, found = 0, exact_codec = 0, false_regions = 0;
};

Figures evaluate(const PlantedSet& set, const std::vector<FoundTexture>& listed) {
    Figures f;
    for (const Planted& p : set.truth) {
        if (p.width < 16 || p.height < 16) continue;
        f.measured++;
        const TexBits bits = codec_catalogue[p.codec].bits;
        bool depth_found = false, codec_found = false;
        for (const FoundTexture& t : listed) {
            if (t.width != p.width || codec_catalogue[t.codec].bits != bits) continue;
            const uint64_t stride = uint64_t(texture_size(int32_t(t.width), 1, bits));
            const uint64_t end = t.offset + stride * t.height;
            const bool at = t.offset == p.offset ||
                            (t.offset < p.offset && p.offset < end && (p.offset - t.offset) % stride == 0);
            if (!at) continue;
            depth_found = true;
            codec_found = codec_found || t.codec == p.codec;
        }
        f.found += depth_found;
        f.exact_codec += codec_found;
    }
    for (const FoundTexture& t : listed) {
        const uint64_t begin = t.offset;
        const uint64_t end = begin + uint64_t(texture_size(int32_t(t.width), int32_t(t.height),
                                                           codec_catalogue[t.codec].bits));
        bool touches = false;
        for (const Planted& p : set.truth) {
            touches = touches || (begin < uint64_t(p.offset) + p.size && uint64_t(p.offset) < end);
            if (p.palette >= 0)
                touches = touches || (begin < uint64_t(p.palette) + p.palette_size && uint64_t(p.palette) < end);
        }
        f.false_regions += !touches;
    }
    return f;
}

void texture_scan_quality(benchmark::State& state, bool held_out) {
    const PlantedSet& set = planted_set(held_out);
    if (!set.ok) {
        state.SkipWithError("no ../shared/roms beside the checkout: the planted set needs its ROMs");
        return;
    }
    std::vector<FoundTexture> listed, code_listed;
    for (auto _ : state) {
        listed = texture_scan(set.file);
        code_listed = texture_scan(set.code);
    }
    const Figures f = evaluate(set, listed);
    state.counters["measured"] = f.measured;
    state.counters["found"] = double(f.found) / f.measured;
    state.counters["codec"] = double(f.exact_codec) / f.measured;
    state.counters["false_per_MiB"] = f.false_regions / (double(set.background) / (1 << 20));
    state.counters["file_MiB"] = double(set.file.size()) / (1 << 20);
    state.counters["background_MiB"] = double(set.background) / (1 << 20);
    state.counters["code_MiB"] = double(set.code.size()) / (1 << 20);
    state.counters["code_regions"] = double(code_listed.size());
    if (const char* path = std::getenv("GRAINPEEK_BENCH_WRITE")) write_file_atomic(path, set.file.data(), set.file.size());
    if (std::getenv("GRAINPEEK_BENCH_LIST")) {  // what was listed and what was missed, for a look
        for (const FoundTexture& t : listed)
            std::fprintf(stderr, "listed %08X %s %ux%u %.2f\n", t.offset, codec_name(t.codec), t.width, t.height,
                         double(t.score));
        for (const Planted& p : set.truth)
            std::fprintf(stderr, "truth  %08X %s %ux%u\n", p.offset, codec_name(p.codec), p.width, p.height);
        for (const FoundTexture& t : code_listed)
            std::fprintf(stderr, "code   %08X %s %ux%u %.2f\n", t.offset, codec_name(t.codec), t.width, t.height,
                         double(t.score));
    }
}
void texture_scan_quality_set(benchmark::State& state) { texture_scan_quality(state, false); }
void texture_scan_quality_held_out(benchmark::State& state) { texture_scan_quality(state, true); }
BENCHMARK(texture_scan_quality_set)->Name("texture_scan/quality")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(texture_scan_quality_held_out)->Name("texture_scan/quality_heldout")->Iterations(1)->Unit(benchmark::kMillisecond);

void texture_scan_speed(benchmark::State& state) {
    const PlantedSet& set = planted_set();
    if (!set.ok) {
        state.SkipWithError("no ../shared/roms beside the checkout: the planted set needs its ROMs");
        return;
    }
    static Bytes big;
    if (big.empty()) {
        big.reserve(64u << 20);
        while (big.size() < (64u << 20))
            big.insert(big.end(), set.file.begin(),
                       set.file.begin() + std::min<size_t>(set.file.size(), (64u << 20) - big.size()));
    }
    static const Bytes zeros(big.size(), 0x5A);
    auto seconds = [](auto&& run) {
        const auto start = Clock::now();
        run();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double memchr_time = 1e9, scan_time = 1e9;
    std::vector<FoundTexture> listed;
    for (auto _ : state) {
        // memchr for a byte that is not there reads all of the 64 MiB.
        const void* hit = nullptr;
        memchr_time = std::min(memchr_time, seconds([&] { hit = std::memchr(zeros.data(), 1, zeros.size()); }));
        benchmark::DoNotOptimize(hit);
        scan_time = std::min(scan_time, seconds([&] { listed = texture_scan(big); }));
    }
    state.counters["memchr_ms"] = memchr_time * 1e3;
    state.counters["scan_ms"] = scan_time * 1e3;
    state.counters["memchr_passes"] = scan_time / memchr_time;
    state.counters["regions"] = double(listed.size());
    const std::vector<FoundTexture> one = texture_scan(big, 1);
    bool same = one.size() == listed.size();
    for (size_t i = 0; same && i < one.size(); i++)
        same = one[i].offset == listed[i].offset && one[i].codec == listed[i].codec &&
               one[i].width == listed[i].width && one[i].height == listed[i].height &&
               one[i].score == listed[i].score && one[i].palette_offset == listed[i].palette_offset &&
               one[i].also == listed[i].also;
    state.counters["one_thread_equal"] = same;
}
BENCHMARK(texture_scan_speed)->Name("texture_scan/speed")->Iterations(3)->Unit(benchmark::kMillisecond);

// 64 MiB made against the scan, timed with the planted set repeated to 64 MiB in the same
// run: one smooth rgba16 texture 320 wide over all of it (every layout of its depth finds
// rows), the same in i4 (every layout of two depths), and pseudo-random bytes. "vs_real" is
// its time over the planted set's (meant to stay within 3).
void texture_scan_crafted(benchmark::State& state) {
    const PlantedSet& set = planted_set();
    if (!set.ok) {
        state.SkipWithError("no ../shared/roms beside the checkout: the planted set needs its ROMs");
        return;
    }
    const size_t size = 64u << 20;
    Bytes real;
    real.reserve(size);
    while (real.size() < size)
        real.insert(real.end(), set.file.begin(), set.file.begin() + std::min(set.file.size(), size - real.size()));
    Bytes crafted(size);
    const int kind = int(state.range(0));
    Rng rng{0xC0FFEEull};
    for (size_t i = 0; i < size; i += 2) {
        const uint32_t x = uint32_t(i / 2 % 320), y = uint32_t(i / 640);
        if (kind == 0) {
            const uint16_t texel = uint16_t(((x / 10) & 31) << 11 | ((y / 10) & 31) << 6 | (((x + y) / 20) & 31) << 1 | 1);
            crafted[i] = uint8_t(texel >> 8);
            crafted[i + 1] = uint8_t(texel);
        } else if (kind == 1) {
            crafted[i] = uint8_t(((x / 20) & 15) << 4 | ((y / 20) & 15));
            crafted[i + 1] = crafted[i];
        } else {
            crafted[i] = uint8_t(rng.next());
            crafted[i + 1] = uint8_t(rng.next());
        }
    }
    auto seconds = [](auto&& run) {
        const auto start = Clock::now();
        run();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double real_time = 1e9, crafted_time = 1e9;
    for (auto _ : state) {
        real_time = std::min(real_time, seconds([&] { benchmark::DoNotOptimize(texture_scan(real)); }));
        crafted_time = std::min(crafted_time, seconds([&] { benchmark::DoNotOptimize(texture_scan(crafted)); }));
    }
    state.counters["real_ms"] = real_time * 1e3;
    state.counters["crafted_ms"] = crafted_time * 1e3;
    state.counters["vs_real"] = crafted_time / real_time;
}
BENCHMARK(texture_scan_crafted)->Name("texture_scan/crafted")->ArgName("kind")->DenseRange(0, 2)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
