#include "codec/codec.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

// A row's position is the codec's identity, so the order must match CodecIndex in the header. Each
// row's format and bits also select its cell in texel_decoders, which must be filled for every
// row.
const CodecInfo codec_catalogue[codec_count] = {
    {"rgba16", TexFormat::rgba, TexBits::b16, 2, 2},
    {"rgba32", TexFormat::rgba, TexBits::b32, 4, 4},
    {"ci4", TexFormat::ci, TexBits::b4, 2, 0},
    {"ci8", TexFormat::ci, TexBits::b8, 2, 1},
    {"ia4", TexFormat::ia, TexBits::b4, 2, 0},
    {"ia8", TexFormat::ia, TexBits::b8, 4, 1},
    {"ia16", TexFormat::ia, TexBits::b16, 4, 2},
    {"i4", TexFormat::i, TexBits::b4, 4, 0},
    {"i8", TexFormat::i, TexBits::b8, 4, 1},
};

const char* codec_name(int32_t codec) {
    assert(codec >= 0 && codec < codec_count && "codec index out of range");
    return codec_catalogue[codec].name;
}

int codec_find(const char* name) {
    if (!name) return -1;
    for (int c = 0; c < codec_count; c++)
        if (std::strcmp(codec_catalogue[c].name, name) == 0) return c;
    return -1;
}

// Relies on TexBits running from 0 to 3 in order of size: b16 has the value 2, and 4 << 2 is 16.
int tex_bits_per_texel(TexBits bits) { return 4 << int(bits); }

bool codec_is_ci(int codec) {
    assert(codec >= 0 && codec < codec_count && "codec index out of range");
    return codec_catalogue[codec].format == TexFormat::ci;
}

int32_t palette_entries(TexBits bits) { return bits == TexBits::b4 ? 16 : 256; }

int32_t alpha_color_limit(TexBits bits) { return bits == TexBits::b4 ? 4 : 16; }

// Multiplies before halving, so only the total is rounded: 3 x 3 texels at 4 bits give 9 / 2 = 4
// bytes, with the ninth texel left in a fifth byte that texture_read_size adds. A bits value
// outside the enum gives 0.
int64_t texture_size64(int64_t width, int64_t height, TexBits bits) {
    int64_t texels = width * height;
    switch (bits) {
    case TexBits::b4: return texels / 2;
    case TexBits::b8: return texels;
    case TexBits::b16: return texels * 2;
    case TexBits::b32: return texels * 4;
    }
    return 0;
}

int32_t texture_size(int32_t width, int32_t height, TexBits bits) {
    int64_t size = texture_size64(width, height, bits);
    assert(size >= INT32_MIN && size <= INT32_MAX && "texture size overflows 32 bits: check sizes from outside with texture_size64");
    return int32_t(size);
}

int64_t texture_read_size(int64_t width, int64_t height, TexBits bits) {
    int64_t size = texture_size64(width, height, bits);
    if (bits == TexBits::b4 && (width * height) % 2 != 0) size++;
    return size;
}

// ---------------------------------------------------------------------------------------
// Decoding.

const uint8_t scale3to8[8] = {0, 36, 73, 109, 146, 182, 219, 255};
// Each value is v * 17, which repeats the nibble: 10 (hex A) becomes 170 (hex AA). Narrowing with
// scale_down gives the same v back.
const uint8_t scale4to8[16] = {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255};
const uint8_t scale5to8[32] = {0,   8,   16,  25,  33,  41,  49,  58,  66,  74,  82,
                               90,  99,  107, 115, 123, 132, 140, 148, 156, 165, 173,
                               181, 189, 197, 206, 214, 222, 230, 239, 247, 255};

// Takes the values by copy, so a caller may pass values read from the very bytes that dst
// overwrites.
static void set_grey(uint8_t* dst, uint8_t i, uint8_t a) {
    dst[0] = i;
    dst[1] = i;
    dst[2] = i;
    dst[3] = a;
}

// Both source bytes are gathered in w before dst is written, because for texel 0 of an in-place
// decode dst and src are the same address. The word holds five bits each of red, green and blue,
// then one of alpha: bytes F8 01 give red 31, green 0, blue 0 and alpha 1, hence 255, 0, 0, 255.
static void decode_rgba16(uint8_t* dst, const uint8_t* src) {
    unsigned w = unsigned(src[0]) << 8 | src[1];
    dst[0] = scale5to8[w >> 11];
    dst[1] = scale5to8[(w >> 6) & 31];
    dst[2] = scale5to8[(w >> 1) & 31];
    dst[3] = (w & 1) ? 255 : 0;
}
static void decode_rgba32(uint8_t* dst, const uint8_t* src) { std::memmove(dst, src, 4); }
static void decode_ia4(uint8_t* dst, const uint8_t* src) {
    set_grey(dst, scale3to8[src[0] >> 1], (src[0] & 1) ? 255 : 0);
}
static void decode_ia8(uint8_t* dst, const uint8_t* src) {
    uint8_t b = src[0];
    set_grey(dst, scale4to8[b >> 4], scale4to8[b & 15]);
}
static void decode_ia16(uint8_t* dst, const uint8_t* src) {
    uint8_t i = src[0], a = src[1];
    set_grey(dst, i, a);
}
// The intensity also becomes the alpha, so black is fully transparent and white fully opaque.
static void decode_i4(uint8_t* dst, const uint8_t* src) {
    uint8_t i = scale4to8[src[0] & 15];
    set_grey(dst, i, i);
}
static void decode_i8(uint8_t* dst, const uint8_t* src) {
    uint8_t i = src[0];
    set_grey(dst, i, i);
}

// The ci cells hold the rgba16 decoder because decode_texels hands it the palette entry, not the
// index. The null cells double as the validity check in encode_texture, so filling one makes that
// pairing acceptable there.
const TexelDecodeFn texel_decoders[tex_format_count][tex_bits_count] = {
    /* rgba */ {nullptr, nullptr, decode_rgba16, decode_rgba32},
    /* yuv  */ {nullptr, nullptr, nullptr, nullptr},
    /* ci   */ {decode_rgba16, decode_rgba16, nullptr, nullptr},
    /* ia   */ {decode_ia4, decode_ia8, decode_ia16, nullptr},
    /* i    */ {decode_i4, decode_i8, nullptr, nullptr},
};

TexelDecodeFn codec_decoder(int codec) {
    assert(codec >= 0 && codec < codec_count && "codec index out of range");
    const CodecInfo& info = codec_catalogue[codec];
    return texel_decoders[int(info.format)][int(info.bits)];
}

void decode_texels(TexelDecodeFn decoder, uint8_t* dst, const uint8_t* src,
                   const uint8_t* palette, bool use_palette, TexBits bits,
                   int32_t width, int32_t height) {
    assert(decoder && width > 0 && height > 0 && (!use_palette || palette));
    int64_t n = int64_t(width) * height;
    // Starts one past the last pixel. Pixel k covers bytes 4k to 4k + 3, while the texels still to
    // be read lie below byte 4k at every texel size, so an in-place decode never destroys unread
    // input.
    uint8_t* out = dst + 4 * n;
    for (int64_t k = n - 1; k >= 0; k--) {
        out -= 4;
        uint8_t nibble;
        const uint8_t* texel;
        unsigned index;
        switch (bits) {
        case TexBits::b4:
            // Even texels sit in the high nibble: k = 5 reads the low nibble of byte 2, k = 4 its
            // high one. The copy in nibble gives the decoder a byte holding just the value 0..15.
            nibble = (k & 1) ? (src[k / 2] & 15) : (src[k / 2] >> 4);
            texel = &nibble;
            index = nibble;
            break;
        case TexBits::b8:
            texel = src + k;
            index = src[k];
            break;
        case TexBits::b16:
            texel = src + 2 * k;
            index = 0;
            break;
        default:
            texel = src + 4 * k;
            index = 0;
            break;
        }
        if (use_palette) texel = palette + 2 * index;
        decoder(out, texel);
    }
}

// ---------------------------------------------------------------------------------------
// Encoding.

static uint8_t alpha_bit(uint8_t a) { return a >= 128 ? 1 : 0; }
// Nearest integer to v * max / 255; for 8-bit v the quotient never falls half-way.
static uint8_t scale_down(uint8_t v, unsigned max) { return uint8_t((v * max + 127) / 255); }

// Keeps the top five bits of each colour without rounding. Every scale5to8 value shifted right by
// 3 returns its own index (206 >> 3 is 25), so a decoded rgba16 texel encodes to the same word
// again. The word is complete before out is written, since out may overlap p.
static void encode_rgba16(const uint8_t* p, uint8_t* out) {
    unsigned w = unsigned(p[0] >> 3) << 11 | unsigned(p[1] >> 3) << 6 | unsigned(p[2] >> 3) << 1 | alpha_bit(p[3]);
    out[0] = uint8_t(w >> 8);
    out[1] = uint8_t(w);
}
static void encode_rgba32(const uint8_t* p, uint8_t* out) { std::memmove(out, p, 4); }
// Grey is taken from red alone; green and blue are ignored, as in the other ia and i encoders. Red
// 100 with alpha 200 gives (700 + 127) / 255 = 3 and alpha bit 1, so the texel is 3 << 1 | 1 = 7.
static void encode_ia4(const uint8_t* p, uint8_t* out) { out[0] = uint8_t(scale_down(p[0], 7) << 1 | alpha_bit(p[3])); }
static void encode_ia8(const uint8_t* p, uint8_t* out) { out[0] = uint8_t(scale_down(p[0], 15) << 4 | scale_down(p[3], 15)); }
static void encode_ia16(const uint8_t* p, uint8_t* out) {
    uint8_t i = p[0], a = p[3];
    out[0] = i;
    out[1] = a;
}
static void encode_i4(const uint8_t* p, uint8_t* out) { out[0] = scale_down(p[0], 15); }
static void encode_i8(const uint8_t* p, uint8_t* out) { out[0] = p[0]; }

const TexelEncodeFn texel_encoders[tex_format_count][tex_bits_count] = {
    /* rgba */ {nullptr, nullptr, encode_rgba16, encode_rgba32},
    /* yuv  */ {nullptr, nullptr, nullptr, nullptr},
    /* ci   */ {nullptr, nullptr, nullptr, nullptr},
    /* ia   */ {encode_ia4, encode_ia8, encode_ia16, nullptr},
    /* i    */ {encode_i4, encode_i8, nullptr, nullptr},
};

namespace {

// d / 255 in single precision for every channel difference d, so the distance below is the
// very same float as (dR / 255 + dG / 255 + dB / 255) / 3 computed directly.
struct ChannelFractions {
    float of[256];
    constexpr ChannelFractions() : of() {
        for (int d = 0; d < 256; d++) of[d] = float(d) / 255.0f;
    }
};
constexpr ChannelFractions fraction;

// The search over palette entries already decoded to R, G, B, A.
//
// The distance is a float of the channel sum s = dR + dG + dB: two sums that differ by 1 are
// 1/765 apart, far more than the rounding of the float, so an entry with a larger s than the
// best one is never taken and one with a smaller s always passes the distance test. Only
// equal sums need the float comparison itself; this keeps the result the float rule's.
int nearest_decoded_index(const uint8_t* pixel, const uint8_t (*entries)[4], int count) {
    // These are the largest possible differences, so the first entry always passes the tests below
    // and replaces them.
    float best_distance = 1.0f;
    int best_sum = 765;
    int best_alpha = 255;
    int best = 0;
    for (int i = 0; i < count; i++) {
        const uint8_t* entry = entries[i];
        int dr = std::abs(int(pixel[0]) - entry[0]);
        int dg = std::abs(int(pixel[1]) - entry[1]);
        int db = std::abs(int(pixel[2]) - entry[2]);
        int sum = dr + dg + db;
        if (sum > best_sum) continue;
        int da = std::abs(int(pixel[3]) - entry[3]);
        // The limit follows the last entry taken, so the order of the palette matters. Once an
        // entry with alpha difference 0 is taken, one with difference 255 is skipped even if its
        // colour is exact.
        if (da > best_alpha + 4) continue;
        float distance = (fraction.of[dr] + fraction.of[dg] + fraction.of[db]) / 3.0f;
        // Equal sums can be split differently over the channels, such as 3 + 0 + 0 and 1 + 1 + 1,
        // and may then round to different floats.
        if (sum == best_sum && !(distance <= best_distance)) continue;
        best_distance = distance;
        best_sum = sum;
        best_alpha = da;
        // Stopping here means that among identical exact entries the first one wins, unlike
        // inexact ties, which go to the later entry.
        if ((sum | da) == 0) return i;
        best = i;
    }
    return best;
}

}  // namespace

// Decodes the palette anew on every call, whereas encode_texture does it once per texture. The cap
// keeps the count within the local array.
int nearest_palette_index(const uint8_t* pixel, const uint8_t* palette, int palette_count) {
    uint8_t entries[256][4];
    if (palette_count > 256) palette_count = 256;
    for (int i = 0; i < palette_count; i++) decode_rgba16(entries[i], palette + 2 * i);
    return nearest_decoded_index(pixel, entries, palette_count);
}

const char* encode_texture(uint8_t* dst, const uint8_t* src, const uint8_t* palette,
                           int palette_count, int format, int bits,
                           int32_t width, int32_t height, int32_t* out_size) {
    if (!dst || !src) return "no buffer";
    if (format < 0 || format >= tex_format_count || bits < 0 || bits >= tex_bits_count ||
        !texel_decoders[format][bits])
        return "invalid format";
    bool ci = format == int(TexFormat::ci);
    if (ci && (!palette || palette_count <= 0)) return "ci format but no palette provided";
    if (width <= 0 || height <= 0) return "invalid dimensions (<= 0)";

    TexBits tex_bits = TexBits(bits);
    if (tex_bits == TexBits::b4 && palette_count > 16) palette_count = 16;
    if (out_size) *out_size = texture_size(width, height, tex_bits);

    int64_t n = int64_t(width) * height;
    if (tex_bits == TexBits::b32) {
        if (dst != src) std::memmove(dst, src, size_t(n) * 4);
        return nullptr;
    }
    TexelEncodeFn encoder = texel_encoders[format][bits];
    // The palette decoded once for the whole texture.
    uint8_t entries[256][4];
    if (palette_count > 256) palette_count = 256;
    if (ci)
        for (int i = 0; i < palette_count; i++) decode_rgba16(entries[i], palette + 2 * i);
    // A ci texel depends on its pixel's four bytes alone, and textures repeat their colours:
    // the entry found for a value is kept in a small table (a value whose slot another one
    // holds is looked up anew).
    struct Found {
        uint32_t value;
        int32_t index;  // -1: empty
    };
    constexpr int found_bits = 10;
    Found found[1 << found_bits];
    if (ci)
        for (Found& f : found) f = {0, -1};
    uint8_t* out = dst;
    for (int64_t k = 0; k < n; k++) {
        const uint8_t* pixel = src + 4 * k;
        uint8_t texel[2] = {0, 0};   // a ci texel sets only the first
        if (ci) {
            uint32_t value;
            std::memcpy(&value, pixel, 4);
            Found& f = found[(value * 2654435761u) >> (32 - found_bits)];
            if (f.index < 0 || f.value != value) f = {value, nearest_decoded_index(pixel, entries, palette_count)};
            texel[0] = uint8_t(f.index);
        } else {
            encoder(pixel, texel);
        }
        switch (tex_bits) {
        case TexBits::b4:
            if ((k & 1) == 0) {
                *out = uint8_t(texel[0] << 4);
            } else {
                *out = uint8_t(*out | (texel[0] & 15));
                out++;
            }
            break;
        case TexBits::b8:
            *out++ = texel[0];
            break;
        default:
            out[0] = texel[0];
            out[1] = texel[1];
            out += 2;
            break;
        }
    }
    return nullptr;
}

// Encoding packs the texels into the first half of the buffer, and decoding spreads them out again
// from the end. A channel of 200 becomes 200 >> 3 = 25 and returns as 206; a second pass changes
// nothing. On failure the pixels are untouched, as the checks come before any write.
const char* snap_to_rgba16(uint8_t* pixels, int32_t width, int32_t height) {
    const char* message = encode_texture(pixels, pixels, nullptr, 0, int(TexFormat::rgba),
                                         int(TexBits::b16), width, height, nullptr);
    if (message) return message;
    decode_texels(decode_rgba16, pixels, pixels, nullptr, false, TexBits::b16, width, height);
    return nullptr;
}
