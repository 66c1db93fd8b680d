/*
 * Turns a RawPng into the bytes of a PNG file: signature, IHDR, the optional palette chunks, one
 * IDAT and IEND, each chunk framed and checksummed by chunk. Pixel rows are wrapped in an
 * uncompressed zlib stream. Values are not validated, so tests can also describe images no reader
 * should accept.
 */
#include "tests/testing/png_writer.h"

#include <cstring>
#include <string>

namespace {

// Returns the running value without the final inversion, which chunk applies. The mask 0 - (crc &
// 1) is all ones when the low bit is set, so the polynomial is mixed in without a branch.
uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0xFFFFFFFFu) {
    for (size_t i = 0; i < n; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    // The length counts the data only, while the checksum covers type and data.
    put32(out, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

int channels(int color_type) {
    switch (color_type) {
    case 0: case 3: return 1;
    case 2: return 3;
    case 4: return 2;
    default: return 4;
    }
}

}  // namespace

std::vector<uint8_t> encode_raw_png(const RawPng& png, bool header_only) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, uint32_t(png.width));
    put32(ihdr, uint32_t(png.height));
    ihdr.insert(ihdr.end(), {uint8_t(png.bit_depth), uint8_t(png.color_type), 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    if (header_only) return out;
    if (!png.palette.empty()) chunk(out, "PLTE", png.palette);
    if (!png.alphas.empty()) chunk(out, "tRNS", png.alphas);

    // Rounds up to whole bytes: three 1-bit grey pixels give (3 + 7) / 8 = 1.
    size_t row_bytes = (size_t(png.width) * channels(png.color_type) * png.bit_depth + 7) / 8;
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < png.height; y++) {
        raw.push_back(0);  // filter: none
        // rows must hold height x row_bytes bytes; a header_only call returns earlier and may
        // leave it empty.
        raw.insert(raw.end(), png.rows.begin() + long(y * row_bytes), png.rows.begin() + long((y + 1) * row_bytes));
    }
    // zlib stream of stored blocks.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    do {
        // A stored block keeps its length in 16 bits, hence the 65535 limit.
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        // Length and its complement go low byte first, unlike the big-endian put32.
        z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        z.insert(z.end(), raw.begin() + long(pos), raw.begin() + long(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Adler-32 over the unpacked bytes, as zlib requires at the end of the stream.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, b << 16 | a);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}
