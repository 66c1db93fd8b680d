#include "texpack/texpack.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "codec/codec.h"

namespace {

// The byte at `at` of `bytes`, zero past its end.
uint32_t byte_at(std::span<const uint8_t> bytes, uint64_t at) { return at < bytes.size() ? bytes[at] : 0; }

uint32_t word_at(std::span<const uint8_t> bytes, uint64_t at) {
    return byte_at(bytes, at) << 24 | byte_at(bytes, at + 1) << 16 | byte_at(bytes, at + 2) << 8 |
           byte_at(bytes, at + 3);
}

uint32_t rotate_left4(uint32_t x) { return x << 4 | x >> 28; }

// The catalogue codec of a name's format and size, or -1.
int codec_of(int format, int size) {
    for (int c = 0; c < codec_count; ++c)
        if (int(codec_catalogue[c].format) == format && int(codec_catalogue[c].bits) == size) return c;
    return -1;
}

bool parse_hex8(std::string_view text, uint32_t* out) {
    if (text.size() != 8) return false;
    uint32_t value = 0;
    for (char ch : text) {
        int digit = ch >= '0' && ch <= '9' ? ch - '0'
                    : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                    : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                                             : -1;
        if (digit < 0) return false;
        value = value << 4 | uint32_t(digit);
    }
    *out = value;
    return true;
}

bool parse_digit(std::string_view text, int* out) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '9') return false;
    *out = text[0] - '0';
    return true;
}

}  // namespace

std::string pack_rom_name(std::span<const uint8_t> rom) {
    if (rom.size() < 0x34) return "";
    std::string name;
    for (size_t i = 0x20; i < 0x34 && rom[i] != 0; ++i)
        if (rom[i] != ':') name += char(rom[i]);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

bool pack_folder_name_ok(const std::string& rom_name) {
    if (rom_name.empty() || rom_name == "." || rom_name == "..") return false;
    for (unsigned char ch : rom_name)
        if (ch < 0x20 || ch == 0x7F || std::strchr("/\\<>\"|?*", ch)) return false;
    return true;
}

uint32_t pack_row_bytes(int codec, uint32_t width) {
    const uint64_t bytes = uint64_t(width) * tex_bits_per_texel(codec_catalogue[codec].bits) / 8;
    return bytes < 4 ? 4 : uint32_t(bytes);
}

uint32_t pack_texture_crc(std::span<const uint8_t> bytes, uint64_t offset, uint32_t row_bytes,
                          uint32_t height, uint32_t pitch) {
    uint32_t crc = 0;
    for (uint32_t r = 0; r < height; ++r) {
        const uint32_t y = height - 1 - r;
        const uint64_t row = offset + uint64_t(r) * pitch;
        uint32_t v = 0;
        for (int64_t x = int64_t(row_bytes) - 4; x >= 0; x -= 4) {
            v = word_at(bytes, row + uint64_t(x)) ^ uint32_t(x);
            crc = rotate_left4(crc) + v;
        }
        crc += v ^ y;
    }
    return crc;
}

int pack_max_index(std::span<const uint8_t> bytes, uint64_t offset, int codec, uint32_t width,
                   uint32_t height) {
    if (!codec_is_ci(codec)) return 0;
    const uint64_t texels = uint64_t(width) * height;
    uint32_t largest = 0;
    if (codec_catalogue[codec].bits == TexBits::b4) {
        for (uint64_t t = 0; t < texels && largest < 15; ++t) {
            const uint32_t b = byte_at(bytes, offset + t / 2);
            const uint32_t index = t % 2 ? b & 15 : b >> 4;
            if (index > largest) largest = index;
        }
    } else {
        for (uint64_t t = 0; t < texels && largest < 255; ++t)
            if (byte_at(bytes, offset + t) > largest) largest = byte_at(bytes, offset + t);
    }
    return int(largest);
}

uint32_t pack_palette_crc(std::span<const uint8_t> palette, int max_index) {
    const uint32_t entries = uint32_t(max_index) + 1;
    if (entries % 2 == 0) return pack_texture_crc(palette, 0, entries * 2, 1, entries * 2);
    // An odd count: row_bytes = 2 mod 4, so every read starts 2 bytes into a pair of entries,
    // which the emulators' copy holds with the two 16-bit halves of each word exchanged.
    auto entry = [&](int64_t k) { return k < 0 ? 0u : byte_at(palette, uint64_t(k) * 2) << 8 | byte_at(palette, uint64_t(k) * 2 + 1); };
    uint32_t crc = 0, v = 0;
    for (int64_t x = int64_t(entries) * 2 - 4; x >= 0; x -= 4) {
        const int64_t k = x / 2;
        v = (entry(k + 2) << 16 | entry(k - 1)) ^ uint32_t(x);
        crc = rotate_left4(crc) + v;
    }
    return crc + v;
}

PackName pack_name_of(const std::string& rom_name, std::span<const uint8_t> bytes, uint64_t offset,
                      int codec, uint32_t width, uint32_t height, std::span<const uint8_t> palette) {
    PackName name;
    name.rom_name = rom_name;
    const uint32_t row_bytes = pack_row_bytes(codec, width);
    name.texture_crc = pack_texture_crc(bytes, offset, row_bytes, height, row_bytes);
    name.format = int(codec_catalogue[codec].format);
    name.size = int(codec_catalogue[codec].bits);
    name.ci = codec_is_ci(codec);
    if (name.ci) name.palette_crc = pack_palette_crc(palette, pack_max_index(bytes, offset, codec, width, height));
    return name;
}

std::string pack_file_name(const PackName& name) {
    char text[64];
    if (name.ci)
        std::snprintf(text, sizeof text, "#%08X#%d#%d#%08X_ciByRGBA.png", name.texture_crc, name.format,
                      name.size, name.palette_crc);
    else
        std::snprintf(text, sizeof text, "#%08X#%d#%d_all.png", name.texture_crc, name.format, name.size);
    return name.rom_name + text;
}

bool pack_parse_name(std::string_view file_name, PackName* name) {
    PackName parsed;
    std::string_view rest;
    constexpr std::string_view all = "_all.png", ci = "_ciByRGBA.png";
    if (file_name.ends_with(all)) {
        rest = file_name.substr(0, file_name.size() - all.size());
    } else if (file_name.ends_with(ci)) {
        rest = file_name.substr(0, file_name.size() - ci.size());
        parsed.ci = true;
    } else {
        return false;
    }
    // The fields after the ROM name, from the last one back.
    std::string_view fields[4];
    const int count = parsed.ci ? 4 : 3;
    for (int i = count - 1; i >= 0; --i) {
        const size_t hash = rest.rfind('#');
        if (hash == std::string_view::npos) return false;
        fields[i] = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (!parse_hex8(fields[0], &parsed.texture_crc) || !parse_digit(fields[1], &parsed.format) ||
        !parse_digit(fields[2], &parsed.size))
        return false;
    if (parsed.ci && !parse_hex8(fields[3], &parsed.palette_crc)) return false;
    const int codec = codec_of(parsed.format, parsed.size);
    if (codec < 0 || codec_is_ci(codec) != parsed.ci) return false;
    parsed.rom_name = std::string(rest);
    *name = parsed;
    return true;
}

namespace {

struct Candidate {
    uint32_t offset, row_bytes, height;
};

// The heights a candidate may have besides the one that reaches its region's end, and the
// size of the console's texture memory, which a texture loaded whole fits in.
constexpr uint32_t extra_heights[] = {4};
constexpr uint64_t texture_memory = 4096;

// The distinct row lengths of texture_scan_widths at every bit depth, with each depth's
// width for it (0 where that depth has none).
struct RowLength {
    uint32_t bytes;
    uint32_t width[4];  // by TexBits
};

std::vector<RowLength> row_lengths() {
    std::vector<RowLength> lengths;
    for (int bits = 0; bits < 4; ++bits)
        for (uint32_t width : texture_scan_widths) {
            const uint32_t bytes = width * uint32_t(4 << bits) / 8;
            auto it = std::find_if(lengths.begin(), lengths.end(), [&](const RowLength& r) { return r.bytes == bytes; });
            if (it == lengths.end()) {
                lengths.push_back({bytes, {0, 0, 0, 0}});
                it = lengths.end() - 1;
            }
            it->width[bits] = width;
        }
    std::sort(lengths.begin(), lengths.end(), [](const RowLength& a, const RowLength& b) { return a.bytes < b.bytes; });
    return lengths;
}

// Whether hit `a` comes before hit `b` in the order pack_find reports the first of.
bool earlier(const PackHit& a, const PackHit& b) {
    if (!b.found) return true;
    return std::tie(a.offset, a.width, a.height) < std::tie(b.offset, b.width, b.height);
}

}  // namespace

std::vector<PackHit> pack_find(std::span<const uint8_t> bytes, std::span<const FoundTexture> regions,
                               std::span<const PackName> names, int threads) {
    std::vector<PackHit> hits(names.size());
    if (names.empty() || regions.empty()) return hits;
    std::unordered_multimap<uint32_t, size_t> by_crc;
    for (size_t i = 0; i < names.size(); ++i) by_crc.emplace(names[i].texture_crc, i);
    const std::vector<RowLength> lengths = row_lengths();
    std::vector<uint32_t> heights(std::begin(texture_scan_widths), std::end(texture_scan_widths));
    heights.insert(heights.end(), std::begin(extra_heights), std::end(extra_heights));

    std::mutex merge;
    std::atomic<size_t> next{0};
    auto work = [&] {
        std::vector<PackHit> local(names.size());
        for (size_t r = next++; r < regions.size(); r = next++) {
            const FoundTexture& region = regions[r];
            const TexBits region_bits = codec_catalogue[region.codec].bits;
            const uint64_t region_length = uint64_t(texture_size64(region.width, region.height, region_bits));
            for (const RowLength& length : lengths) {
                if (length.bytes > region_length) break;
                const uint32_t rows = uint32_t(region_length / length.bytes);
                auto try_texture = [&](uint64_t at, uint32_t height) {
                    const uint32_t crc = pack_texture_crc(bytes, at, length.bytes, height, length.bytes);
                    auto [first, last] = by_crc.equal_range(crc);
                    for (auto it = first; it != last; ++it) {
                        const PackName& name = names[it->second];
                        if (name.size < 0 || name.size > 3 || length.width[name.size] == 0) continue;
                        const int codec = codec_of(name.format, name.size);
                        if (codec < 0) continue;
                        const uint32_t width = length.width[name.size];
                        if (name.ci) {
                            if (region.palette_offset < 0) continue;
                            const uint64_t palette = uint64_t(region.palette_offset);
                            const std::span<const uint8_t> entries =
                                palette < bytes.size() ? bytes.subspan(palette) : std::span<const uint8_t>();
                            if (pack_palette_crc(entries, pack_max_index(bytes, at, codec, width, height)) != name.palette_crc)
                                continue;
                        }
                        const PackHit hit{true, uint32_t(at), codec, width, height};
                        if (earlier(hit, local[it->second])) local[it->second] = hit;
                    }
                };
                // The textures of each height that tile the region from its start, up to the
                // 4 KiB of texture memory, and the whole region.
                for (uint32_t height : heights) {
                    if (height >= rows || uint64_t(height) * length.bytes > texture_memory) continue;
                    for (uint32_t row = 0; row + height <= rows; row += height)
                        try_texture(region.offset + uint64_t(row) * length.bytes, height);
                }
                try_texture(region.offset, rows);
            }
        }
        std::lock_guard<std::mutex> lock(merge);
        for (size_t i = 0; i < hits.size(); ++i)
            if (local[i].found && earlier(local[i], hits[i])) hits[i] = local[i];
    };
    const int count = threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (int t = 1; t < std::min<int>(count, int(regions.size())); ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    return hits;
}
