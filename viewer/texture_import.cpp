#include "viewer/texture_import.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "palette/index_signature.h"
#include "palette/quantizer.h"
#include "sys/memory.h"

namespace {

constexpr int rgba_format = int(TexFormat::rgba);
constexpr int bits16 = int(TexBits::b16);

// Builds the new palette for a ci texture: `colors` entries of the image's own colours in
// result.palette_bytes (rgba16), the image's pixels mapped onto them. Returns the palette's
// byte size, or 0 when the encoder refused.
int32_t generate_palette(uint8_t* pixels, int32_t width, int32_t height, int32_t colors,
                         uint8_t* palette_buffer, TextureImport& result) {
    OctreeQuantizer* quantizer = quantizer_create(colors, palette_buffer, quant_max_colors,
                                                  calloc_or_die, realloc_or_die, std::free);
    quantizer_add_image(quantizer, pixels, width, height);
    const int32_t made = quantizer_reduce(quantizer);
    quantizer_destroy(quantizer);
    // An image with fewer colours than the count leaves entries that hold nothing of it (the
    // buffer is shared scratch): they become transparent black rather than stale colours.
    if (made < colors) std::memset(palette_buffer + 4 * made, 0, size_t(colors - made) * 4);
    int32_t size = 0;
    if (encode_texture(result.palette_bytes, palette_buffer, nullptr, 0, rgba_format, bits16, colors, 1, &size))
        return 0;
    return size;
}

}  // namespace

TextureImport texture_import_encode(RgbaImage& image, const ImportRequest& request) {
    TextureImport result;
    if (!image || image.width != request.width || image.height != request.height) return result;
    if (request.codec < 0 || request.codec >= codec_count) return result;
    uint8_t* pixels = image.data();
    const int32_t width = image.width, height = image.height;
    int32_t size = 0;

    if (request.kind == ImportKind::palette) {
        // The first colours of the image, row by row; never more than it holds.
        const auto colors = int32_t(std::min<int64_t>({request.palette_colors, int64_t(width) * height, 256}));
        if (encode_texture(pixels, pixels, nullptr, 0, rgba_format, bits16, colors, 1, &size)) return result;
        result.ok = true;
        result.bytes = pixels;
        result.size = size;
        return result;
    }

    const CodecInfo& info = codec_catalogue[request.codec];
    const int format = int(info.format), bits = int(info.bits);
    if (info.format != TexFormat::ci) {
        alpha_colors_apply(pixels, width, height, request.alpha_mode, 0);
        if (encode_texture(pixels, pixels, nullptr, 0, format, bits, width, height, &size)) return result;
    } else if (!request.palette_override) {
        if (encode_texture(pixels, pixels, request.palette, std::min(request.palette_colors, 256), format, bits,
                           width, height, &size))
            return result;
    } else {
        // A ci4 texture reaches 16 entries: a longer palette would only overwrite the data
        // that follows its 32 bytes.
        const int32_t limit = palette_entries(info.bits);
        const int32_t colors = std::min(request.palette_colors, limit);
        if (colors <= 0 || !request.palette_buffer) return result;
        const int32_t palette_size =
            generate_palette(pixels, width, height, colors, request.palette_buffer, result);
        if (palette_size == 0) return result;
        if (encode_texture(pixels, pixels, result.palette_bytes, colors, format, bits, width, height, &size))
            return result;
        if (info.bits == TexBits::b8) {
            const IndexTexture texture{pixels, size};
            apply_index_signature(result.palette_bytes, palette_size, colors, std::span(&texture, 1));
        }
        result.palette_size = palette_size;
    }
    result.ok = true;
    result.bytes = pixels;
    result.size = size;
    result.odd_nibble = info.bits == TexBits::b4 && (int64_t(width) * height) % 2 == 1;
    return result;
}

void texture_import_apply(const TextureImport& result, uint8_t* dest, uint8_t* palette_dest) {
    if (!result.ok || !dest) return;
    if (result.palette_size > 0 && palette_dest)
        std::memcpy(palette_dest, result.palette_bytes, size_t(result.palette_size));
    std::memmove(dest, result.bytes, size_t(result.size));
    if (result.odd_nibble)
        dest[result.size] = uint8_t((result.bytes[result.size] & 0xF0) | (dest[result.size] & 0x0F));
}
