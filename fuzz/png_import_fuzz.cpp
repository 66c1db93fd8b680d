// Any bytes as a PNG file: loaded through png_load, then imported over a texture of every
// codec and over the palette, with and without "Palette Override", in an alpha colour mode
// taken from the image size. The texture and palette targets are exactly as large as the
// import may write, so a write past them is reported by AddressSanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sys/png.h"
#include "viewer/texture_import.h"

namespace {

RgbaImage copy_image(const RgbaImage& image) {
    RgbaImage copy;
    copy.pixels.reset(static_cast<uint8_t*>(std::malloc(image.byte_size())));
    std::memcpy(copy.data(), image.data(), image.byte_size());
    copy.width = image.width;
    copy.height = image.height;
    return copy;
}

void import_once(const RgbaImage& image, ImportRequest request) {
    RgbaImage work = copy_image(image);
    std::vector<uint8_t> scratch(256 * 4);
    request.palette_buffer = scratch.data();
    TextureImport result = texture_import_encode(work, request);
    bool same_size = request.width == image.width && request.height == image.height;
    if (!same_size && result.ok) std::abort();  // a size mismatch writes nothing
    if (!result.ok) return;
    if (result.size < 0 || result.palette_size < 0 || result.palette_size > 512) std::abort();
    // The target: the texture bytes and the one byte that may hold the odd last texel.
    std::vector<uint8_t> texture(size_t(result.size) + 1, 0x5A);
    std::vector<uint8_t> palette(512, 0xA5);
    texture_import_apply(result, texture.data(), palette.data());
    if (result.odd_nibble && (texture[size_t(result.size)] & 0x0F) != 0x0A) std::abort();  // low nibble kept
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quiet_messages();
    if (fuzz_png_pixels(data, size) > (1u << 20)) return 0;
    std::string path = fuzz_write_file("import.png", data, size);
    RgbaImage image = png_load(path.c_str());
    if (!image) {
        if (!png_failure_reason() || !*png_failure_reason()) std::abort();  // a failure always says why
        return 0;
    }
    if (image.width <= 0 || image.height <= 0) std::abort();
    if (int64_t(image.width) * image.height > 256 * 256) return 0;

    // The palettes the ci imports match against (the image's first bytes, whatever they are),
    // exactly as large as a ci4 / ci8 texture may read.
    std::vector<uint8_t> palette4(32, 0), palette8(512, 0);
    std::memcpy(palette4.data(), image.data(), std::min<size_t>(32, image.byte_size()));
    std::memcpy(palette8.data(), image.data(), std::min<size_t>(512, image.byte_size()));
    AlphaColorMode mode = AlphaColorMode(uint32_t(image.width + image.height) % alpha_color_mode_count);
    int32_t colors = int32_t(size % 257);

    for (int codec = 0; codec < codec_count; codec++) {
        for (bool override_palette : {false, true}) {
            ImportRequest request;
            request.kind = ImportKind::texture;
            request.width = image.width;
            request.height = image.height;
            request.codec = codec;
            request.palette = codec == codec_ci4 ? palette4.data() : palette8.data();
            request.palette_colors = colors;
            request.palette_override = override_palette;
            request.alpha_mode = mode;
            import_once(image, request);
            if (codec_catalogue[codec].format != TexFormat::ci) break;  // override only matters for ci
        }
    }
    // Over the palette: a Colors x 1 target, and a target of another size.
    ImportRequest request;
    request.kind = ImportKind::palette;
    request.width = image.width;
    request.height = image.height;
    request.palette_colors = colors;
    import_once(image, request);
    request.width = image.width + 1;
    import_once(image, request);
    return 0;
}
