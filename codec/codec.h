// Texture codec library: the nine Nintendo 64 texture codecs.
//
//   1. The catalogue       TexFormat, TexBits, CodecInfo, codec_catalogue, codec_find,
//                          codec_is_ci, palette_entries, alpha_color_limit
//   2. Sizes               texture_size, texture_size64, texture_read_size
//   3. Decoding            scale tables, texel_decoders, decode_texels
//   4. Encoding            texel_encoders, encode_texture, nearest_palette_index, snap_to_rgba16
//
// Texture data is big-endian in 16-bit words; 4-bit texels are packed two per byte, the
// first texel in the high nibble; a palette is a run of rgba16 entries (entry i at bytes
// 2i, 2i + 1). Pixels exchanged with the rest of the program are 8-bit R, G, B, A.
// Nothing here keeps state: every function may run on any thread.
#pragma once

#include <cstdint>

#include "sys/buffer.h"  // RgbaImage, HeapBytes

// ---------------------------------------------------------------------------------------
// 1. The catalogue.

enum class TexFormat : uint8_t { rgba = 0, yuv = 1, ci = 2, ia = 3, i = 4 };
enum class TexBits : uint8_t { b4 = 0, b8 = 1, b16 = 2, b32 = 3 };

inline constexpr int tex_format_count = 5;
inline constexpr int tex_bits_count = 4;

struct CodecInfo {
    const char* name;     // display name ("rgba16" ...), also used in tables and notes
    TexFormat format;
    TexBits bits;
    int preview_alpha;    // 2 = one-bit alpha, 4 = blended alpha (previews with blend on)
    int nudge_step;       // bytes per texel for offset nudges; 0 for the 4-bit codecs
};

inline constexpr int codec_count = 9;
// The nine codecs in drop-down order; a codec is identified everywhere by its index here.
extern const CodecInfo codec_catalogue[codec_count];

enum CodecIndex : int {
    codec_rgba16 = 0, codec_rgba32 = 1, codec_ci4 = 2, codec_ci8 = 3, codec_ia4 = 4,
    codec_ia8 = 5, codec_ia16 = 6, codec_i4 = 7, codec_i8 = 8,
};

// The display name of catalogue codec `codec` (0..codec_count-1), for lists of the codecs.
const char* codec_name(int32_t codec);

// Catalogue index of the codec called `name` (exact, lower case), or -1.
int codec_find(const char* name);

// Bits per texel of a TexBits value: 4, 8, 16 or 32.
int tex_bits_per_texel(TexBits bits);

// Whether catalogue codec `codec` (0..codec_count-1) is colour-indexed (ci4, ci8).
bool codec_is_ci(int codec);

// Palette entries a colour-indexed texture of `bits` reaches: 16 for 4-bit texels, else 256.
int32_t palette_entries(TexBits bits);

// The highest "AlphaColorMax" of a colour-indexed texture of `bits`: how many of its palette
// entries may go to the colours of invisible pixels, 4 for 4-bit texels, else 16.
int32_t alpha_color_limit(TexBits bits);

// ---------------------------------------------------------------------------------------
// 2. Sizes.

// Bytes that a width x height texture occupies: (w*h)/2 rounded down for 4-bit, w*h, w*h*2,
// w*h*4. A 4-bit texture with an odd texel count keeps its last texel in the high nibble of
// the byte after these. The caller guarantees the result fits in 32 bits (checked by an
// assertion); code that takes sizes from outside uses texture_size64 first.
int32_t texture_size(int32_t width, int32_t height, TexBits bits);
// The same for any non-negative sizes, without overflow.
int64_t texture_size64(int64_t width, int64_t height, TexBits bits);

// Bytes a texture reads and writes from its first byte: texture_size64 plus the byte holding
// the last texel of a 4-bit texture with an odd texel count.
int64_t texture_read_size(int64_t width, int64_t height, TexBits bits);

// ---------------------------------------------------------------------------------------
// 3. Decoding.

// Widening tables: v*255/7, v*17 and v*255/31, rounded to the nearest integer.
extern const uint8_t scale3to8[8];
extern const uint8_t scale4to8[16];
extern const uint8_t scale5to8[32];

// Decodes one texel to dst[0..3] = R, G, B, A. For 4-bit codecs `src` points at one byte
// holding the texel value 0..15; for ci codecs at the 2-byte rgba16 palette entry.
using TexelDecodeFn = void (*)(uint8_t* dst, const uint8_t* src);

// Indexed [format][bits]; null where the pairing is no codec.
extern const TexelDecodeFn texel_decoders[tex_format_count][tex_bits_count];

// Decoder of a catalogue codec (never null).
TexelDecodeFn codec_decoder(int codec);

// Decodes width x height texels from `src` into `dst` (width*height*4 bytes).
// Reads texture_size(width, height, bits) bytes of src, plus the next byte when a 4-bit
// texture has an odd texel count. With use_palette, each texel value is an index and the
// decoder gets the rgba16 entry at palette + 2*index (the caller keeps 32 bytes readable for
// ci4, 512 for ci8). Walks from the last texel to the first, so dst may equal src when the
// buffer holds width*height*4 bytes. Never fails; width and height must be positive.
void decode_texels(TexelDecodeFn decoder, uint8_t* dst, const uint8_t* src,
                   const uint8_t* palette, bool use_palette, TexBits bits,
                   int32_t width, int32_t height);

// ---------------------------------------------------------------------------------------
// 4. Encoding.

// Encodes one pixel (R, G, B, A) into `out`: the texel's bytes for 8/16/32-bit codecs, or
// one byte holding the value 0..15 for 4-bit codecs.
using TexelEncodeFn = void (*)(const uint8_t* pixel, uint8_t* out);

// Indexed [format][bits]; null for the ci cells (they search the palette) and for
// pairings that are no codec.
extern const TexelEncodeFn texel_encoders[tex_format_count][tex_bits_count];

// Encodes width x height pixels from `src` into texture bytes at `dst` (normally dst == src;
// encoding never overtakes its input). Returns null on success or one of, checked in this
// order and before anything is written: "no buffer", "invalid format",
// "ci format but no palette provided", "invalid dimensions (<= 0)".
// `format` and `bits` are TexFormat / TexBits values as integers so that bad values can be
// refused. For ci, palette_count entries of `palette` are candidates (at most 16 for ci4,
// 256 for ci8).
// When out_size is given it receives texture_size(...) once the checks pass. A 4-bit
// texture with an odd texel count also writes the byte after those counted.
const char* encode_texture(uint8_t* dst, const uint8_t* src, const uint8_t* palette,
                           int palette_count, int format, int bits,
                           int32_t width, int32_t height, int32_t* out_size);

// Index of the palette entry chosen for one pixel: colour distance first, alpha within 4 of
// the last taken entry's difference, later entries win ties, an exact match ends the search.
// palette_count must be positive.
int nearest_palette_index(const uint8_t* pixel, const uint8_t* palette, int palette_count);

// Reduces pixels in place to what an rgba16 texel holds (colour channels scale5to8[c >> 3],
// alpha 255 when >= 128 else 0). Returns null, "no buffer" or "invalid dimensions (<= 0)".
const char* snap_to_rgba16(uint8_t* pixels, int32_t width, int32_t height);
