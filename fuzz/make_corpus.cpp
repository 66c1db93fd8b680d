// Writes the seed corpora under fuzz/corpus/<target>/: PNGs made with png_save (and a few
// kinds only other editors write: grey, 16-bit, palette), slices of the real ROM images,
// blocks packed from them, and inputs in each target's own layout built from them. Run once by hand when the targets'
// layouts change:
//     make_corpus OUT_FOLDER ROM_FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "rom/rom.h"
#include "sys/file.h"
#include "sys/png.h"
#include "tests/testing/png_writer.h"
#include "viewer/texture_image.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

std::string out_root;

void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(out_root + "/" + target);
    std::string path = out_root + "/" + target + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

Bytes encode_png(const uint8_t* pixels, int32_t width, int32_t height) {
    int size = 0;
    HeapBytes stream = png_encode(pixels, width, height, &size);
    return Bytes(stream.get(), stream.get() + size);
}

Bytes read_slice(const std::string& path, size_t offset, size_t length) {
    Bytes bytes(length);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::fseek(f, long(offset), SEEK_SET);
    bytes.resize(std::fread(bytes.data(), 1, length, f));
    std::fclose(f);
    return bytes;
}

// A command line written as one literal with the arguments separated by "\0".
template <size_t N>
Bytes arg_line(const char (&text)[N]) {
    return Bytes(text, text + N - 1);
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void append_u16(Bytes& out, size_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_corpus OUT_FOLDER ROM_FOLDER\n");
        return 2;
    }
    out_root = argv[1];
    const std::string roms = argv[2];

    // ROM slices: the cartridge header and stretches of texture data, 1 KiB each.
    struct Slice {
        const char* rom;
        size_t offset;
        const char* name;
    };
    const Slice slices[] = {
        {"krom_Cycle1TextureRectangle16BPPRGBA16B320X240.z64", 0x0, "header"},
        {"krom_Cycle1TextureRectangle16BPPRGBA16B320X240.z64", 0x1000, "rgba16_code"},
        {"krom_Cycle1TextureRectangle16BPPTLUTRGBA4B320X240.z64", 0x1800, "ci4"},
        {"krom_Cycle1TextureRectangle16BPPTLUTRGBA8B320X240.z64", 0x1800, "ci8"},
        {"krom_Cycle1TextureRectangle16BPPIA8B320X240.z64", 0x1800, "ia8"},
        {"krom_RDPI4Decode.z64", 0x2000, "i4"},
        {"sausage64.z64", 0x40000, "sausage"},
    };
    std::vector<Bytes> rom_slices;
    for (const Slice& s : slices) {
        Bytes bytes = read_slice(roms + "/" + s.rom, s.offset, 1024);
        if (bytes.empty()) continue;
        rom_slices.push_back(bytes);
        put("file_decode", std::string(s.name) + ".bin", bytes);
    }
    put("file_decode", "one.bin", Bytes{0x7F});
    put("file_decode", "odd.bin", Bytes{0x12, 0x34, 0x56});

    // PNGs: made by the program's writer (decoded ROM textures and drawn images) and a few
    // other kinds.
    std::vector<Bytes> pngs;
    for (size_t i = 0; i < rom_slices.size() && i < 4; i++) {
        int codec = int(i) * 2 % codec_count;
        RgbaImage image = decode_texture_image(rom_slices[i].data(), rom_slices[i].data(), codec, 16, 16);
        pngs.push_back(encode_png(image.data(), 16, 16));
    }
    {
        Bytes pixels(5 * 3 * 4);
        for (size_t k = 0; k < pixels.size(); k++) pixels[k] = uint8_t(k % 4 == 3 ? (k / 4 % 3 ? 255 : 0) : k * 29);
        pngs.push_back(encode_png(pixels.data(), 5, 3));  // odd size, some invisible pixels
        Bytes one = {0x10, 0x80, 0xF0, 0x80};
        pngs.push_back(encode_png(one.data(), 1, 1));  // partial alpha
    }
    RawPng grey{4, 4, 0, 8, Bytes(16)};
    for (size_t k = 0; k < 16; k++) grey.rows[k] = uint8_t(k * 17);
    pngs.push_back(encode_raw_png(grey));
    RawPng deep{2, 2, 2, 16, Bytes(2 * 2 * 6)};
    for (size_t k = 0; k < deep.rows.size(); k++) deep.rows[k] = uint8_t(k * 40);
    pngs.push_back(encode_raw_png(deep));
    RawPng indexed{4, 2, 3, 4, Bytes{0x01, 0x23, 0x32, 0x10}, Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}, Bytes{255, 0}};
    pngs.push_back(encode_raw_png(indexed));
    for (size_t i = 0; i < pngs.size(); i++) put("png_import", "png" + std::to_string(i) + ".png", pngs[i]);
    Bytes cut = pngs[0];
    cut.resize(cut.size() / 2);
    put("png_import", "truncated.png", cut);

    // Convert: count, codec, alpha mode, AlphaColorMax, then each PNG as length and bytes.
    for (size_t i = 0; i + 2 < pngs.size(); i++) {
        Bytes input = {uint8_t(i % 3), uint8_t(i % codec_count), uint8_t(i % 5), 4};
        for (size_t k = 0; k <= i % 3; k++) {
            append_u16(input, pngs[i + k].size());
            append(input, pngs[i + k]);
        }
        put("convert", "batch" + std::to_string(i) + ".bin", input);
    }

    // Search kernels: step, needle length, index, resume (2 bytes), needle, haystack.
    for (size_t i = 0; i < rom_slices.size(); i++) {
        const Bytes& s = rom_slices[i];
        Bytes input = {uint8_t(i * 40), uint8_t(16 + i * 8), s[64], 0xFF, 0xFF};
        input.insert(input.end(), s.begin() + 256, s.begin() + 256 + input[1]);
        input.insert(input.end(), s.begin(), s.begin() + 1024);
        put("search_kernels", "slice" + std::to_string(i) + ".bin", input);
    }

    // Search: image shape, codec choice, flags, the image's pixels, then the file. The image
    // is a texture decoded from the file, so that it is found.
    for (size_t i = 0; i < rom_slices.size(); i++) {
        const Bytes& s = rom_slices[i];
        const int codec = int(i) % codec_count;
        RgbaImage image = decode_texture_image(s.data() + 512, s.data(), codec, 4, 4);
        Bytes input = {uint8_t(3 | 3 << 3), uint8_t(i % 2 ? 0 : 2 + codec), uint8_t(i)};
        input.insert(input.end(), image.data(), image.data() + image.byte_size());
        input.insert(input.end(), s.begin(), s.end());
        put("search_run", "slice" + std::to_string(i) + ".bin", input);
    }

    // Blocks of each format (without their magic, which the targets put first): ROM slices
    // packed both ways, a run, and one cut short.
    const char* const block_targets[block_format_count] = {"mio0_decode", "yay0_decode", "yaz0_decode"};
    for (int f = 0; f < block_format_count; f++) {
        std::vector<Bytes> inputs;
        for (size_t i = 0; i < rom_slices.size(); i++)
            inputs.push_back(block_encode(BlockFormat(f), rom_slices[i], i % 2 ? BlockParse::greedy : BlockParse::optimal));
        inputs.push_back(block_encode(BlockFormat(f), Bytes(600, 0xAB)));
        Bytes short_block = inputs[0];
        short_block.resize(short_block.size() * 2 / 3);
        inputs.push_back(short_block);
        for (size_t i = 0; i < inputs.size(); i++)
            put(block_targets[f], "block" + std::to_string(i) + ".bin", Bytes(inputs[i].begin() + 4, inputs[i].end()));
    }

    // Command lines, arguments separated by zero bytes.
    const Bytes lines[] = {
        arg_line("export\0rom.bin\0--codec\0rgba16\0--size\0008x8\0-o\0out.png"),
        arg_line("export\0rom.bin\0--codec\0ci8\0--size\00016x4\0--offset\0000x100\0--palette-offset\0000x200\0-o\0out.png"),
        arg_line("export\0rom.bin\0--codec\0ci4\0--size\0003x3\0--palette-file\0pal.bin\0--eof\0ff\0-o\0out.png"),
        arg_line("export\0empty.bin\0--codec\0i4\0--size\0001x1\0-o\0out.png"),
        arg_line("export\0dir\0--codec\0i8\0--size=2x2\0-o\0dir"),
        arg_line("export\0--help"),
        arg_line("--version"),
        arg_line("convert\0in.png\0--codec\0ci8\0-o\0new.bin"),
        arg_line("search\0rom.bin\0in.png\0--codec\0auto"),
    };
    int n = 0;
    for (const Bytes& line : lines) put("cli", "args" + std::to_string(n++) + ".txt", line);
    return 0;
}
