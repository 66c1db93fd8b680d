// The whole search on small files: any image (1x1 to 8x8 pixels from the input) searched
// in any codec choice and in both modes over the rest of the input loaded as a file, with or
// without an external palette. The first hit of "1st match" must be among the hits of
// "find all", every hit must lie in the file, and the progress never reads 1.0.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "search/search.h"
#include "sys/file.h"

namespace {

void check_outcome(const SearchOutcome& outcome, uint32_t file_size, uint32_t palette_size, bool external) {
    if ((outcome.status == SearchStatus::found) != !outcome.results.empty()) std::abort();
    if ((outcome.searched & ~outcome.chosen) != 0) std::abort();
    for (const SearchResult& r : outcome.results) {
        if (r.codec < 0 || r.codec >= codec_count || !((outcome.searched >> r.codec) & 1)) std::abort();
        if (r.texture_offset >= file_size) std::abort();
        const bool ci = codec_catalogue[r.codec].format == TexFormat::ci;
        if (!ci && (r.partial || r.external || r.palette_offset)) std::abort();
        if (ci && r.external != int32_t(external)) std::abort();
        if (ci && !r.partial && r.palette_offset >= palette_size) std::abort();
        if (search_result_line(r).empty() || search_result_item(0, r).empty()) std::abort();
    }
    std::string table = search_results_table(outcome.results);
    if (table.size() < 2 || table.compare(table.size() - 2, 2, "\r\n") != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quiet_messages();
    FuzzInput in{data, size};
    const uint8_t shape = in.byte();
    const int32_t width = 1 + shape % 8, height = 1 + (shape >> 3) % 8;
    const int choice = in.byte() % (search_codec_choice_count + 1);  // one past the last: invalid
    const uint8_t flags = in.byte();
    const size_t image_bytes = size_t(width) * height * 4;
    if (in.size < image_bytes + 1) return 0;

    RgbaImage image;
    image.pixels.reset(static_cast<uint8_t*>(std::malloc(image_bytes)));
    std::memcpy(image.data(), in.data, image_bytes);
    image.width = width;
    image.height = height;
    in.data += image_bytes;
    in.size -= image_bytes;

    std::string path = fuzz_write_file("search.bin", in.data, in.size);
    FileBuffer file = load_file(path.c_str(), true, flags & 1 ? 0xFF : 0x00);
    if (!file) std::abort();
    // The external palette: the file's bytes again, in a buffer of their own.
    FileBuffer external;
    if (flags & 2) external = load_file(path.c_str(), false, 0x00);

    SearchSource source;
    source.file = file.data();
    source.file_size = file.size;
    if (flags & 4) source.nibble_copy = search_make_nibble_copy(file.data(), file.size);
    else if (choice == search_choice_all || choice == search_choice_auto || choice == search_choice_first_codec + codec_ci4)
        source.nibble_copy = search_make_nibble_copy(file.data(), file.size);
    if (external) {
        source.external_palette = external.data();
        source.external_palette_size = external.size;
    }

    std::atomic<float> progress{-1.0f};
    SearchOutcome first = search_run(image, source, choice, SearchMode::first_match, &progress);
    if (progress.load() < 0.0f || progress.load() >= 1.0f) std::abort();
    check_outcome(first, file.size, file.size, bool(external));
    if (first.results.size() > 1) std::abort();

    SearchOutcome all = search_run(image, source, choice, SearchMode::find_all, &progress);
    if (progress.load() < 0.0f || progress.load() >= 1.0f) std::abort();
    check_outcome(all, file.size, file.size, bool(external));
    if (all.chosen != first.chosen) std::abort();
    if (!first.results.empty()) {
        const SearchResult& hit = first.results.front();
        bool listed = false;
        for (const SearchResult& r : all.results)
            listed |= r.codec == hit.codec && r.texture_offset == hit.texture_offset &&
                      r.palette_offset == hit.palette_offset && r.partial == hit.partial;
        if (!listed) std::abort();
    }
    return 0;
}
