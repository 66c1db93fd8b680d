// Palette generation: the octree quantizer on a photo, the alpha colour modes on large images.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "palette/alpha_colors.h"
#include "palette/quantizer.h"
#include "sys/memory.h"

namespace {

// Smooth gradients and soft waves with a little grain: many close colours, as in a photo.
std::vector<uint8_t> photo_like(int32_t side, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(size_t(side) * size_t(side) * 4);
    for (int32_t y = 0; y < side; y++) {
        for (int32_t x = 0; x < side; x++) {
            double u = double(x) / side, v = double(y) / side;
            double r = 128 + 100 * std::sin(6.0 * u + 2.0 * v) + 20 * std::sin(40.0 * u * v);
            double g = 120 + 90 * std::cos(5.0 * v - 3.0 * u) + 15 * std::sin(30.0 * v);
            double b = 110 + 80 * std::sin(4.0 * (u + v)) + 25 * std::cos(25.0 * u);
            uint8_t* px = &p[(size_t(y) * size_t(side) + size_t(x)) * 4];
            double c[3] = {r, g, b};
            for (int i = 0; i < 3; i++) {
                double n = c[i] + double(int(rng() % 13) - 6);
                px[i] = uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
            }
            px[3] = 255;
        }
    }
    return p;
}

void quantizer_photo(benchmark::State& state) {
    constexpr int32_t side = 1024;
    const std::vector<uint8_t> photo = photo_like(side, 1);
    std::vector<uint8_t> work(photo.size());
    std::vector<uint8_t> palette(256 * 4);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), photo.data(), photo.size());
        state.ResumeTiming();
        OctreeQuantizer* q = quantizer_create(256, palette.data(), 256, calloc_or_die, realloc_or_die, std::free);
        quantizer_add_image(q, work.data(), side, side);
        int32_t entries = quantizer_reduce(q);
        quantizer_destroy(q);
        benchmark::DoNotOptimize(entries);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}

// A photo with scattered transparency: single pixels and round holes. The invisible pixels
// keep their photo colours, so "image" finds more than AlphaColorMax of them and falls back
// to "edge".
std::vector<uint8_t> scattered_transparency(int32_t side) {
    std::vector<uint8_t> p = photo_like(side, 2);
    std::mt19937 rng(5);
    for (size_t i = 3; i < p.size(); i += 4)
        if (rng() % 10 == 0) p[i] = 0;
    for (int hole = 0; hole < 200; hole++) {
        int32_t cx = int32_t(rng() % unsigned(side)), cy = int32_t(rng() % unsigned(side));
        int32_t radius = 2 + int32_t(rng() % 40);
        for (int32_t y = std::max(0, cy - radius); y < std::min(side, cy + radius); y++)
            for (int32_t x = std::max(0, cx - radius); x < std::min(side, cx + radius); x++)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius)
                    p[(size_t(y) * size_t(side) + size_t(x)) * 4 + 3] = 0;
    }
    return p;
}

// An invisible image with one opaque pixel in the top-left corner: the "edge" colour has to
// travel across the whole image.
std::vector<uint8_t> one_opaque_corner(int32_t side) {
    std::vector<uint8_t> p(size_t(side) * size_t(side) * 4, 0);
    p[0] = 200, p[1] = 80, p[2] = 40, p[3] = 255;
    return p;
}

// Built on first use, so that runs filtered to other benchmarks do not pay for them.
const std::vector<uint8_t>& scattered_1024() {
    static const std::vector<uint8_t> image = scattered_transparency(1024);
    return image;
}
const std::vector<uint8_t>& sparse_2048() {
    static const std::vector<uint8_t> image = one_opaque_corner(2048);
    return image;
}

void alpha_mode(benchmark::State& state, AlphaColorMode mode, const std::vector<uint8_t>& (*make)(), int32_t side) {
    const std::vector<uint8_t>* image = &make();
    std::vector<uint8_t> work(image->size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), image->data(), image->size());
        state.ResumeTiming();
        int32_t used = alpha_colors_apply(work.data(), side, side, mode, 4);  // the pane's default AlphaColorMax
        benchmark::DoNotOptimize(used);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}

int register_palette_benchmarks() {
    benchmark::RegisterBenchmark("quantizer/photo_1024", quantizer_photo)->Unit(benchmark::kMillisecond);
    for (int m = 0; m < alpha_color_mode_count; m++) {
        std::string name = std::string("alpha/") + alpha_color_mode_names[m] + "_1024";
        benchmark::RegisterBenchmark(name.c_str(), alpha_mode, AlphaColorMode(m), scattered_1024, 1024)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("alpha/edge_sparse_2048", alpha_mode, AlphaColorMode::edge, sparse_2048, 2048)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("alpha/black_sparse_2048", alpha_mode, AlphaColorMode::black, sparse_2048, 2048)
        ->Unit(benchmark::kMillisecond);
    return 0;
}

const int registered = register_palette_benchmarks();

}  // namespace
