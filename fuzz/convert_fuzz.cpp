// Texture Convert on one to three PNGs from the input (each given as a 2-byte length and its
// bytes), in every codec and alpha colour mode with the AlphaColorMax from the input, plus
// one conversion with the input's own, possibly invalid, codec and mode. A finished file
// must hold exactly its textures, aligned, in the documented order, and colour-indexed
// texels must index the palette it carries.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "fuzz/fuzz_support.h"
#include "sys/png.h"

namespace {

// The decoded PNGs stay here unchanged for the whole input. Each convert_once call builds its own
// images from them, and check_result takes the expected sizes from them.
struct Loaded {
    std::vector<uint8_t> pixels;
    int32_t width, height;
    std::string path;
};

// settings.codec must be a valid index, since it selects the codec_catalogue entry; convert_once
// calls this only when codec and mode are in range.
void check_result(const ConvertResult& r, const std::vector<Loaded>& loaded, const ConvertSettings& settings) {
    if (r.status != ConvertStatus::done) {
        // A conversion that did not finish must leave no partial output and must give a message.
        if (!r.bytes.empty() || !r.textures.empty() || r.message.empty()) std::abort();
        return;
    }
    const CodecInfo& info = codec_catalogue[settings.codec];
    const bool ci = info.format == TexFormat::ci;
    if (r.bytes.empty() || r.textures.size() != loaded.size()) std::abort();
    if (ci != (r.palette_count > 0) || r.palette_count > palette_entries(info.bits)) std::abort();
    // Palette entries take two bytes each, so the textures start after them. From here on, end
    // marks how far the file is accounted for.
    size_t end = size_t(r.palette_count) * 2;
    for (size_t i = 0; i < r.textures.size(); i++) {
        const ConvertedTexture& t = r.textures[i];
        const Loaded& source = loaded[loaded.size() - 1 - i];  // the PNG given last comes first
        if (t.width != source.width || t.height != source.height) std::abort();
        // The offset must be the first multiple of 8 at or after end: with 9 colours end is 18, so
        // only 24 passes.
        if (t.offset % 8 || t.offset < end || t.offset - end >= 8) std::abort();
        const int64_t texels = int64_t(t.width) * t.height;
        const bool odd4 = info.bits == TexBits::b4 && texels % 2;
        if (t.length != texture_size64(t.width, t.height, info.bits)) std::abort();
        // With an odd number of 4-bit texels, the last one is held in a byte beyond t.length,
        // which must be counted too.
        end = size_t(t.offset) + size_t(t.length) + (odd4 ? 1 : 0);
        if (end > r.bytes.size()) std::abort();
        if (ci) {
            for (int64_t k = 0; k < texels; k++) {
                const uint8_t b = r.bytes[t.offset + (info.bits == TexBits::b4 ? k / 2 : k)];
                // Two 4-bit texels share a byte, the even one in the high nibble: k = 5 reads the
                // low nibble of byte 2.
                const int value = info.bits == TexBits::b4 ? (k % 2 ? b & 15 : b >> 4) : b;
                if (value >= r.palette_count) std::abort();
            }
        }
    }
    // Nothing may follow the last texture, not even padding.
    if (end != r.bytes.size()) std::abort();
    size_t lines = 0;
    for (size_t p = r.notes.find("\r\n"); p != std::string::npos; p = r.notes.find("\r\n", p + 2)) lines++;
    // The notes hold one line per PNG, plus one more for a colour-indexed codec.
    if (lines != loaded.size() + (ci ? 1 : 0)) std::abort();
}

void convert_once(const std::vector<Loaded>& loaded, const ConvertSettings& settings) {
    std::vector<ConvertImage> images(loaded.size());
    for (size_t i = 0; i < loaded.size(); i++) {
        images[i].image.pixels.reset(static_cast<uint8_t*>(std::malloc(loaded[i].pixels.size())));
        std::memcpy(images[i].image.data(), loaded[i].pixels.data(), loaded[i].pixels.size());
        images[i].image.width = loaded[i].width;
        images[i].image.height = loaded[i].height;
        images[i].path = loaded[i].path;
    }
    ConvertResult r = convert_images(images, settings);
    // A valid pair may still fail to convert, but an invalid one must never finish.
    const bool valid = settings.codec >= 0 && settings.codec < codec_count &&
                       int(settings.alpha_mode) < alpha_color_mode_count;
    if (!valid && r.status == ConvertStatus::done) std::abort();
    if (valid) check_result(r, loaded, settings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quiet_messages();
    FuzzInput in{data, size};
    const int count = 1 + in.byte() % 3;
    // The extra value, codec_count itself, is the invalid codec; the mode below works the same
    // way.
    const int own_codec = in.byte() % (codec_count + 1);
    const int own_mode = in.byte() % (alpha_color_mode_count + 1);
    // The byte is read as signed, so 0xFF gives -1 and the range is -128 to 127.
    const int32_t alpha_max = int32_t(int8_t(in.byte()));

    std::vector<Loaded> loaded;
    for (int i = 0; i < count && in.size; i++) {
        size_t length = in.u16();
        if (length > in.size) length = in.size;
        // The header is checked before decoding to avoid the cost of a huge image; the decoded
        // size is checked again below.
        if (fuzz_png_pixels(in.data, length) > 64 * 64) return 0;
        std::string name = "convert" + std::to_string(i) + ".png";
        std::string path = fuzz_write_file(name.c_str(), in.data, length);
        in.data += length;
        in.size -= length;
        RgbaImage image = png_load(path.c_str());
        if (!image) return 0;
        if (int64_t(image.width) * image.height > 64 * 64) return 0;
        loaded.push_back({std::vector<uint8_t>(image.data(), image.data() + image.byte_size()), image.width,
                          image.height, path});
    }
    if (loaded.empty()) return 0;

    for (int codec = 0; codec < codec_count; codec++)
        for (int mode = 0; mode < alpha_color_mode_count; mode++)
            convert_once(loaded, {codec, AlphaColorMode(mode), alpha_max});
    convert_once(loaded, {own_codec, AlphaColorMode(own_mode), alpha_max});
    return 0;
}
