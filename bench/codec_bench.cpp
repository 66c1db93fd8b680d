// Decoding and encoding 256x256 texels per codec: the work of one preview frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace {

// Static initialization registers a decode and an encode benchmark for each entry of
// codec_catalogue, so a codec added there is timed with no change here. Both cases receive the
// catalogue index, fill their buffers with random bytes from fixed seeds to keep runs comparable,
// and count side * side texels per iteration.
constexpr int32_t side = 256;

std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) b = uint8_t(rng());
    return bytes;
}

void decode_256(benchmark::State& state, int codec) {
    const CodecInfo& info = codec_catalogue[codec];
    // Four bytes per texel leave room for 32-bit texels; narrower codecs need only the front of
    // the buffer.
    std::vector<uint8_t> texture = random_bytes(size_t(side) * side * 4, 1);
    std::vector<uint8_t> palette = random_bytes(512, 2);
    std::vector<uint8_t> out(size_t(side) * side * 4);
    bool ci = info.format == TexFormat::ci;
    for (auto _ : state) {
        decode_texels(codec_decoder(codec), out.data(), texture.data(), palette.data(), ci, info.bits, side, side);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}

void encode_256(benchmark::State& state, int codec) {
    const CodecInfo& info = codec_catalogue[codec];
    std::vector<uint8_t> pixels = random_bytes(size_t(side) * side * 4, 3);
    std::vector<uint8_t> palette = random_bytes(512, 4);
    int palette_count = palette_entries(info.bits);
    std::vector<uint8_t> work(pixels.size() + 1);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(pixels.begin(), pixels.end(), work.begin());
        state.ResumeTiming();
        // Input and output are the same buffer, so encoding overwrites the pixels; they are
        // restored from the untouched copy before each call, with the clock paused.
        const char* message = encode_texture(work.data(), work.data(), palette.data(), palette_count,
                                             int(info.format), int(info.bits), side, side, nullptr);
        benchmark::DoNotOptimize(message);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}

int register_codec_benchmarks() {
    for (int c = 0; c < codec_count; c++) {
        std::string name = codec_catalogue[c].name;
        benchmark::RegisterBenchmark(("decode/" + name + "_256x256").c_str(), decode_256, c);
        benchmark::RegisterBenchmark(("encode/" + name + "_256x256").c_str(), encode_256, c);
    }
    return 0;
}
// Exists for its initializer, which runs before main and so registers the cases before the library
// selects what to run.
const int registered = register_codec_benchmarks();

}  // namespace
