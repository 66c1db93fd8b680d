#include "convert/convert.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "palette/index_signature.h"
#include "palette/quantizer.h"
#include "sys/file.h"
#include "sys/memory.h"
#include "sys/png.h"

namespace {

constexpr int32_t palette_buffer_entries = 256;

void release_block(void* block) { std::free(block); }

uint64_t align8(uint64_t position) { return (position + 7) & ~uint64_t(7); }

bool has_visible_pixel(const RgbaImage& image) {
    const uint8_t* p = image.data();
    for (size_t i = 0, n = image.byte_size(); i < n; i += 4)
        if (p[i + 3] != 0) return true;
    return false;
}

// Encodes a ci texture in place, as encode_texture does, but looks the nearest palette entry
// up once per distinct pixel value: after the quantizer every pixel holds one of a few
// hundred colours, while a batch has hundreds of thousands of pixels. nearest_palette_index
// depends on nothing but its arguments, so the bytes are those encode_texture writes (4-bit
// texels two per byte, high nibble first, an odd last texel in the byte after the counted
// ones). Returns texture_size.
int32_t encode_indexed(RgbaImage& image, const uint8_t* palette, int32_t palette_count, TexBits bits) {
    if (bits == TexBits::b4) palette_count = std::min(palette_count, 16);
    std::unordered_map<uint32_t, uint8_t> chosen;
    chosen.reserve(1024);
    uint8_t* bytes = image.data();
    size_t texels = size_t(image.width) * size_t(image.height);
    for (size_t k = 0; k < texels; k++) {
        const uint8_t* pixel = bytes + 4 * k;
        uint32_t key = uint32_t(pixel[0]) << 24 | uint32_t(pixel[1]) << 16 | uint32_t(pixel[2]) << 8 | pixel[3];
        auto [slot, added] = chosen.try_emplace(key, 0);
        if (added) slot->second = uint8_t(nearest_palette_index(pixel, palette, palette_count));
        uint8_t index = slot->second;
        // The output never overtakes the input: texel k is written at or before byte k.
        if (bits == TexBits::b8)
            bytes[k] = index;
        else if (k % 2 == 0)
            bytes[k / 2] = uint8_t(index << 4);
        else
            bytes[k / 2] = uint8_t(bytes[k / 2] | (index & 15));
    }
    return texture_size(image.width, image.height, bits);
}

// One conversion in progress: the settings in force, the shared quantizer and the alpha
// colour count. The quantizer goes with the batch, also when it is abandoned.
struct Batch {
    const CodecInfo* info = nullptr;
    AlphaColorMode mode = AlphaColorMode::edge;
    bool ci = false;
    int32_t alpha_max = 0;     // AlphaColorMax in its range (ci only; 0 otherwise)
    int32_t alpha_budget = 0;  // alpha colours that abandon the batch: half the palette
    int32_t alpha_used = 0;
    // "white" and "black" share one colour over the batch; an image without any visible
    // pixel is filled black in every mode, which under "white" is a second shared colour.
    bool shared_mode_color = false;
    bool shared_black = false;
    // The textures' bytes so far, a size the new file cannot be below: a batch that passes
    // what may be loaded is abandoned before any more work is done on it.
    uint64_t least_size = 0;
    OctreeQuantizer* quantizer = nullptr;
    uint8_t palette[palette_buffer_entries * 4] = {};

    Batch() = default;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() { quantizer_destroy(quantizer); }
};

void fail(ConvertResult& result, const char* message) {
    result.status = ConvertStatus::failed;
    result.message = message;
}

void fail_load(ConvertResult& result, size_t index, const char* reason) {
    result.status = ConvertStatus::load_failed;
    result.failed_index = index;
    result.message = reason;
}

// Checks the settings and sets the batch up. False (with the result filled) when they are
// not usable.
bool batch_begin(Batch& batch, const ConvertSettings& settings, ConvertResult& result) {
    if (settings.codec < 0 || settings.codec >= codec_count) {
        fail(result, convert_invalid_format);
        return false;
    }
    if (uint8_t(settings.alpha_mode) >= alpha_color_mode_count) {
        fail(result, convert_invalid_alpha_mode);
        return false;
    }
    batch.info = &codec_catalogue[settings.codec];
    batch.mode = settings.alpha_mode;
    batch.ci = batch.info->format == TexFormat::ci;
    if (batch.ci) {
        int32_t palette_size = palette_entries(batch.info->bits);
        batch.alpha_max = std::clamp(settings.alpha_color_max, 1, alpha_color_limit(batch.info->bits));
        batch.alpha_budget = palette_size / 2;
        batch.quantizer = quantizer_create(palette_size, batch.palette, palette_buffer_entries,
                                           calloc_or_die, realloc_or_die, release_block);
    }
    return true;
}

// Prepares one image of the batch: alpha colours, and for ci its place in the shared
// palette. False (with the result filled) when the batch is abandoned.
bool batch_add(Batch& batch, RgbaImage& image, size_t index, ConvertResult& result) {
    if (!image || image.width <= 0 || image.height <= 0) {
        fail_load(result, index, "invalid dimensions (<= 0)");
        return false;
    }
    batch.least_size += uint64_t(texture_read_size(image.width, image.height, batch.info->bits));
    if (batch.least_size > max_loadable_size(true)) {
        fail(result, convert_too_large);
        return false;
    }
    uint8_t* pixels = image.data();
    if (!batch.ci) {
        alpha_colors_apply(pixels, image.width, image.height, batch.mode, 0);
        return true;
    }
    snap_to_rgba16(pixels, image.width, image.height);
    bool visible = has_visible_pixel(image);
    int32_t brought = alpha_colors_apply(pixels, image.width, image.height, batch.mode, batch.alpha_max);
    bool shared = batch.mode == AlphaColorMode::white || batch.mode == AlphaColorMode::black;
    if (brought != 0 && shared) {
        if (visible || batch.mode == AlphaColorMode::black)
            batch.shared_mode_color = true;
        else
            batch.shared_black = true;
        batch.alpha_used = int32_t(batch.shared_mode_color) + int32_t(batch.shared_black);
    } else {
        batch.alpha_used += brought;
    }
    if (batch.alpha_used >= batch.alpha_budget) {
        fail(result, convert_out_of_alpha_colors);
        return false;
    }
    quantizer_add_image(batch.quantizer, pixels, image.width, image.height);
    return true;
}

// Builds the file from the prepared images (in the order given; the file holds them in
// reverse) once all of them are in.
void batch_finish(Batch& batch, std::span<ConvertImage> images, ConvertResult& result) {
    if (images.empty()) {
        result.status = ConvertStatus::nothing_loaded;
        return;
    }
    int32_t palette_count = 0;
    if (batch.quantizer) {
        batch.quantizer->color_limit -= batch.alpha_used;
        palette_count = quantizer_reduce(batch.quantizer);
        quantizer_destroy(batch.quantizer);
        batch.quantizer = nullptr;
    }

    // The layout first, so that a file too large to be loaded is refused before any work.
    TexBits bits = batch.info->bits;
    std::vector<uint64_t> offsets(images.size());
    uint64_t end = uint64_t(palette_count) * 2;
    for (size_t k = 0; k < images.size(); k++) {
        const RgbaImage& image = images[images.size() - 1 - k].image;
        offsets[k] = align8(end);
        end = offsets[k] + uint64_t(texture_read_size(image.width, image.height, bits));
    }
    if (end > max_loadable_size(true)) {
        fail(result, convert_too_large);
        return;
    }

    if (palette_count > 0)
        encode_texture(batch.palette, batch.palette, nullptr, 0, int(TexFormat::rgba), int(TexBits::b16),
                       palette_count, 1, nullptr);
    std::vector<IndexTexture> index_textures;
    result.textures.resize(images.size());
    for (size_t k = 0; k < images.size(); k++) {
        ConvertImage& source = images[images.size() - 1 - k];
        RgbaImage& image = source.image;
        ConvertedTexture& texture = result.textures[k];
        texture.offset = uint32_t(offsets[k]);
        texture.width = image.width;
        texture.height = image.height;
        texture.length = 0;
        texture.name = base_name(source.path.c_str());
        if (batch.ci)
            texture.length = encode_indexed(image, batch.palette, palette_count, bits);
        else  // cannot fail: the codec and the sizes were checked above
            encode_texture(image.data(), image.data(), nullptr, 0, int(batch.info->format), int(bits),
                           image.width, image.height, &texture.length);
        index_textures.push_back({image.data(), texture.length});
    }
    if (batch.ci && bits == TexBits::b8)
        apply_index_signature(batch.palette, palette_count * 2, 256, index_textures);

    result.bytes.assign(size_t(end), 0);
    char line[32];
    if (palette_count > 0) {
        std::memcpy(result.bytes.data(), batch.palette, size_t(palette_count) * 2);
        std::snprintf(line, sizeof line, "%08X : palette\r\n", 0u);
        result.notes += line;
    }
    for (size_t k = 0; k < images.size(); k++) {
        const ConvertedTexture& texture = result.textures[k];
        const RgbaImage& image = images[images.size() - 1 - k].image;
        std::memcpy(result.bytes.data() + texture.offset, image.data(),
                    size_t(texture_read_size(image.width, image.height, bits)));
        std::snprintf(line, sizeof line, "%08X : ", unsigned(texture.offset));
        result.notes += line;
        result.notes += texture.name;
        result.notes += "\r\n";
    }
    result.palette_count = palette_count;
    result.status = ConvertStatus::done;
}

// Whether the textures of the PNGs, by the sizes their headers claim, may be too large to
// load as one file: known before any PNG is decoded. A header that cannot be read says
// nothing here; loading that PNG reports it in its turn.
bool headers_too_large(std::span<const char* const> paths, TexBits bits) {
    uint64_t least_size = 0;
    for (const char* path : paths) {
        int32_t width = 0, height = 0;
        if (!path || !png_read_size(path, &width, &height)) return false;
        least_size += uint64_t(texture_read_size(width, height, bits));
    }
    return least_size > max_loadable_size(true);
}

}  // namespace

ConvertResult convert_png_files(std::span<const char* const> paths, const ConvertSettings& settings) {
    ConvertResult result;
    Batch batch;
    if (!batch_begin(batch, settings, result)) return result;
    if (headers_too_large(paths, batch.info->bits)) {
        fail(result, convert_too_large);
        return result;
    }
    std::vector<ConvertImage> images;
    images.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); i++) {
        RgbaImage image = png_load(paths[i] ? paths[i] : "");
        if (!image) {
            fail_load(result, i, png_failure_reason());
            return result;
        }
        images.push_back({std::move(image), paths[i]});
        if (!batch_add(batch, images.back().image, i, result)) return result;
    }
    batch_finish(batch, images, result);
    return result;
}

ConvertResult convert_images(std::span<ConvertImage> images, const ConvertSettings& settings) {
    ConvertResult result;
    Batch batch;
    if (!batch_begin(batch, settings, result)) return result;
    for (size_t i = 0; i < images.size(); i++)
        if (!batch_add(batch, images[i].image, i, result)) return result;
    batch_finish(batch, images, result);
    return result;
}

uint32_t convert_view_offset(const ConvertResult& result, uint32_t previous_offset) {
    for (const ConvertedTexture& texture : result.textures)
        if (texture.offset == previous_offset) return previous_offset;
    return result.textures.empty() ? 0 : result.textures[0].offset;
}
