// Texture Convert: a batch of PNG files into one ci8 file with a shared palette.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "convert/convert.h"
#include "sys/png.h"

namespace {

// Generates ten pictures, saves them as PNG files in a temporary folder, and times
// convert_png_files over the whole list. Making the files stays outside the timed loop. Each
// iteration counts the pixels of all the files, 10 * 256 * 256 = 655,360 items.
constexpr int32_t side = 256;
constexpr int png_count = 10;

// A photo-like picture: smooth colour fields with grain, and invisible pixels outside a
// disc and in a few holes, so that the edge alpha colours have work to do.
std::vector<uint8_t> photo(uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> grain(0.0f, 6.0f);
    // Shifts the colour waves by seed, so the pictures differ and the shared palette has to serve
    // them all.
    float phase = float(seed) * 0.7f;
    std::vector<uint8_t> rgba(size_t(side) * side * 4);
    for (int32_t y = 0; y < side; y++)
        for (int32_t x = 0; x < side; x++) {
            float u = float(x) / side, v = float(y) / side;
            float r = 128 + 100 * std::sin(3.1f * u + phase) * std::cos(2.3f * v);
            float g = 110 + 90 * std::sin(2.2f * v + 1.3f * u + phase);
            float b = 90 + 80 * std::cos(4.0f * u * v + phase);
            float dx = u - 0.5f, dy = v - 0.5f;
            // Splits the picture into 6 x 6 cells and empties those whose column + row + seed is a
            // multiple of 7. With seed 1 that is the diagonal where column + row = 6, such as
            // column 2, row 4.
            bool hole = std::fmod(std::floor(u * 6) + std::floor(v * 6) + float(seed), 7.0f) == 0.0f;
            bool visible = dx * dx + dy * dy < 0.23f && !hole;
            uint8_t* p = rgba.data() + (size_t(y) * side + x) * 4;
            // The grain has no bound, so the sum can leave 0 to 255, and converting such a float
            // to uint8_t would be undefined.
            p[0] = uint8_t(std::clamp(r + grain(rng), 0.0f, 255.0f));
            p[1] = uint8_t(std::clamp(g + grain(rng), 0.0f, 255.0f));
            p[2] = uint8_t(std::clamp(b + grain(rng), 0.0f, 255.0f));
            p[3] = visible ? 255 : 0;
        }
    return rgba;
}

void convert_ci8_edge(benchmark::State& state) {
    BenchFolder folder;
    if (folder.path.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::vector<std::string> paths;
    for (int i = 0; i < png_count; i++) {
        paths.push_back(folder.file("photo" + std::to_string(i) + ".png"));
        std::vector<uint8_t> rgba = photo(uint32_t(i + 1));
        png_save(paths.back().c_str(), rgba.data(), side, side);
    }
    std::vector<const char*> list;
    // These pointers refer to the strings in paths, which must therefore be complete before this
    // loop and stay unchanged while list is in use.
    for (const std::string& p : paths) list.push_back(p.c_str());
    ConvertSettings settings{codec_ci8, AlphaColorMode::edge, 4};

    for (auto _ : state) {
        ConvertResult result = convert_png_files(list, settings);
        if (result.status != ConvertStatus::done) {
            state.SkipWithError(result.message.c_str());
            // SkipWithError does not leave the loop by itself.
            break;
        }
        benchmark::DoNotOptimize(result.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * png_count * side * side);
}

BENCHMARK(convert_ci8_edge)->Name("convert/ci8_edge_10x256")->Unit(benchmark::kMillisecond);

}  // namespace
