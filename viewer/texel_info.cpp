/*
 * Turns a position in a preview or a palette into the file offset, raw value and decoded colour
 * found there, then formats them as one line of text. The two inspect functions fill the same
 * TexelInfo and leave x at -1 for a palette entry, which is how texel_info_text tells the two
 * apart. Nothing is bounds-checked here, so the caller must keep the bytes readable.
 */
#include "viewer/texel_info.h"

#include <cstdio>

#include "codec/codec.h"

namespace {

uint32_t read_be(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
    return v;
}

}  // namespace

TexelInfo inspect_texel(const uint8_t* data, uint32_t texture_offset, int codec, int32_t view_width, int32_t x,
                        int32_t y, const uint8_t* palette) {
    const CodecInfo& info = codec_catalogue[codec];
    const bool ci = info.format == TexFormat::ci;
    const int bits = tex_bits_per_texel(info.bits);
    // Widened before multiplying, so a large view cannot overflow 32 bits. With 4-bit texels in a
    // view 64 wide, x 5 and y 2 give k = 133, byte 133 * 4 / 8 = 66 and, k being odd, its low
    // nibble.
    const uint64_t k = uint64_t(y) * uint64_t(view_width) + uint64_t(x);
    TexelInfo t;
    t.x = x;
    t.y = y;
    t.offset = texture_offset + k * uint64_t(bits) / 8;
    const uint8_t* texel = data + t.offset;
    // Decoded as the previews decode it: the pair of 4-bit texels sharing the byte, or the
    // one texel.
    uint8_t pixels[8];
    if (bits == 4) {
        // Decoding starts on a whole byte, so both texels of the pair are decoded and the wanted
        // one is picked afterwards.
        decode_texels(codec_decoder(codec), pixels, texel, palette, ci, info.bits, 2, 1);
        const int low = int(k & 1);
        t.raw = low ? texel[0] & 15u : uint32_t(texel[0] >> 4);
        t.raw_digits = 1;
        for (int i = 0; i < 4; i++) t.rgba[i] = pixels[4 * low + i];
    } else {
        decode_texels(codec_decoder(codec), pixels, texel, palette, ci, info.bits, 1, 1);
        t.raw = read_be(texel, bits / 8);
        t.raw_digits = bits / 4;
        for (int i = 0; i < 4; i++) t.rgba[i] = pixels[i];
    }
    if (ci) t.index = int32_t(t.raw);
    return t;
}

TexelInfo inspect_palette_entry(const uint8_t* data, uint32_t palette_offset, int32_t index) {
    TexelInfo t;
    t.offset = uint64_t(palette_offset) + 2 * uint64_t(index);
    t.raw = read_be(data + t.offset, 2);
    t.raw_digits = 4;
    t.index = index;
    codec_decoder(codec_rgba16)(t.rgba, data + t.offset);
    return t;
}

char* texel_info_text(const TexelInfo& info, char* out, size_t size) {
    if (size == 0) return out;
    const auto offset = static_cast<unsigned long long>(info.offset);
    const unsigned raw = info.raw;
    int n;
    if (info.x < 0)
        n = std::snprintf(out, size, "palette 0x%llX entry %d raw 0x%0*X", offset, info.index, info.raw_digits, raw);
    else if (info.index >= 0)
        n = std::snprintf(out, size, "offset 0x%llX x %d y %d raw 0x%0*X index %d", offset, info.x, info.y,
                          info.raw_digits, raw, info.index);
    else
        n = std::snprintf(out, size, "offset 0x%llX x %d y %d raw 0x%0*X", offset, info.x, info.y, info.raw_digits, raw);
    // snprintf returns the length the full text would have had. When that does not fit, the colour
    // is left out, since size - n would wrap around.
    if (n >= 0 && size_t(n) < size)
        std::snprintf(out + n, size - size_t(n), " RGBA %d %d %d %d", info.rgba[0], info.rgba[1], info.rgba[2],
                      info.rgba[3]);
    return out;
}
