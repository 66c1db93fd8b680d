// The deep search: the texture search over the file, then inside every block.
#include "search/search.h"

DeepSearchOutcome search_deep(const RgbaImage& image, const SearchSource& source, std::span<const Block> blocks,
                                  int codec_choice, SearchMode mode, std::atomic<float>* progress) {
    DeepSearchOutcome deep;
    // Progress by bytes searched: the file, then the blocks' decoded bytes.
    double total = double(source.file_size), done = 0;
    for (const Block& block : blocks) total += double(block.unpacked_size);
    auto report = [&] {
        if (progress && total > 0) progress->store(float(done / total * 0.999));
    };
    report();
    const SearchOutcome in_file = search_run(image, source, codec_choice, mode, nullptr);
    for (const SearchResult& result : in_file.results) deep.hits.push_back({result, -1});
    done += double(source.file_size);
    report();

    const bool nibbles = (in_file.chosen & (1u << codec_ci4)) != 0;
    const std::span<const uint8_t> file(source.file, source.file_size);
    for (size_t k = 0; k < blocks.size(); k++) {
        const char* error = nullptr;
        FileBuffer decoded = block_decode_buffer(file, blocks[k], nibbles, 0x00, &error);
        if (decoded) {
            SearchSource inside = source;
            inside.file = decoded.data();
            inside.file_size = decoded.size;
            inside.nibble_copy = nibbles ? search_make_nibble_copy(decoded.data(), decoded.size) : nullptr;
            const SearchOutcome outcome = search_run(image, inside, codec_choice, mode, nullptr);
            for (const SearchResult& result : outcome.results) deep.hits.push_back({result, int32_t(k)});
        }
        done += double(blocks[k].unpacked_size);
        report();
    }
    deep.status = !deep.hits.empty() ? SearchStatus::found : in_file.status;
    return deep;
}

std::string search_deep_table(const DeepSearchOutcome& outcome, std::span<const Block> blocks) {
    std::vector<SearchResult> all;
    for (const DeepSearchHit& hit : outcome.hits) all.push_back(hit.result);
    std::string table = search_results_header(all);
    for (const DeepSearchHit& hit : outcome.hits) {
        const bool in_block = hit.block >= 0 && size_t(hit.block) < blocks.size();
        table += search_results_row(hit.result, in_block ? &blocks[size_t(hit.block)].offset : nullptr);
    }
    return table;
}
