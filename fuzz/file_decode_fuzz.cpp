// Any bytes as a file: loaded through the file layer (with or without the search's room, the
// tail filled with 0x00 or 0xFF), then decoded with every codec at every offset from 0 to the
// file's size, colour-indexed codecs with the palette at every offset of the file and of the
// same bytes loaded as the external palette; at the end of the file, the largest textures,
// which read from the tail alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sys/file.h"
#include "viewer/texture_image.h"

namespace {

std::string last_box;
int record_box(int, int, int default_choice, const char*, const char* text) {
    last_box = text;
    return default_choice;
}

void check_tail(const FileBuffer& file, uint8_t fill) {
    static const std::vector<uint8_t> zeros(file_tail_size, 0x00), ones(file_tail_size, 0xFF);
    if (std::memcmp(file.data() + file.size, (fill ? ones : zeros).data(), file_tail_size) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_message_box_backend(record_box);
    last_box.clear();
    const bool with_room = size % 2 == 1;
    const uint8_t fill = (size / 2) % 2 ? 0xFF : 0x00;
    std::string path = fuzz_write_file("input.bin", data, size);

    FileBuffer file = load_file(path.c_str(), with_room, fill);
    if (size == 0) {
        if (file || last_box != path + ": size of file == 0") std::abort();
        return 0;
    }
    if (!file || file.size != size || !last_box.empty()) std::abort();
    if (std::memcmp(file.data(), data, size) != 0) std::abort();
    check_tail(file, fill);
    if (with_room) file.data()[3 * uint64_t(size) + file_tail_size - 1] = 0;  // the room is there

    FileBuffer external = load_file(path.c_str(), false, uint8_t(~fill));
    if (!external) std::abort();
    check_tail(external, uint8_t(~fill));

    const int32_t width = 1 + data[0] % 8;
    const int32_t height = 1 + (size > 1 ? data[1] : 0) % 8;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t offset = 0; offset <= file.size; offset++) {
        for (int codec = 0; codec < codec_count; codec++) {
            const CodecInfo& info = codec_catalogue[codec];
            const bool ci = info.format == TexFormat::ci;
            decode_texels(codec_decoder(codec), pixels.data(), file.data() + offset, file.data() + offset, ci,
                          info.bits, width, height);
            if (ci)
                decode_texels(codec_decoder(codec), pixels.data(), file.data() + offset, external.data() + offset,
                              true, info.bits, width, height);
        }
    }
    // The largest textures at the end: 256 KiB of rgba32 reads the whole tail.
    for (int codec : {codec_rgba32, codec_ci8, codec_i4}) {
        RgbaImage image = decode_texture_image(file.data() + file.size, external.data() + file.size, codec, 256, 256);
        if (!image || image.width != 256 || image.height != 256) std::abort();
    }
    return 0;
}
