// Texture search: finds where the data of a search image (normally a PNG) lies in a file.
//
//   1. Choices        search_codec_choice_*, search_codec_choice_name, SearchMode
//   2. Records        SearchResult, SearchSource, SearchStatus, SearchOutcome
//   3. The nibble copy   search_nibble_copy, search_make_nibble_copy
//   4. Image facts    SearchImageFacts, search_image_facts, search_choose_codecs
//   5. The search     search_run, search_status_message
//   6. Texts          search_results_table, search_results_row, search_result_item, ...
//   7. Deep search    DeepSearchHit, DeepSearchOutcome, search_deep, search_deep_table
//
// The search encodes the image into each chosen codec exactly as the program's encoder
// would (colour-indexed codecs through a palette generated from the image), scans the file
// for the encoded bytes with the kernels of search/kernels.h at a step of 4 bytes and, for a
// colour-indexed hit, looks for a palette that gives the found indices the image's colours.
// Everything it needs comes in through its arguments and everything it finds goes out in a
// SearchOutcome: the GUI's worker thread and the command line call the same function and get
// the same results; it writes no shared value.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "rom/rom.h"

// ---------------------------------------------------------------------------------------
// 1. Choices, as the Search pane's drop-downs list them.

// Codec choice: 0 "auto", 1 "all (slow!)", 2 + k the single codec k of codec_catalogue.
inline constexpr int search_choice_auto = 0;
inline constexpr int search_choice_all = 1;
inline constexpr int search_choice_first_codec = 2;
inline constexpr int search_codec_choice_count = search_choice_first_codec + codec_count;

// Drop-down text of a codec choice ("auto", "all (slow!)", "rgba16", ...); null when
// `choice` is outside 0 .. search_codec_choice_count - 1.
const char* search_codec_choice_name(int choice);

// Whether a scan stops at its first hit (and no further codec is tried) or lists every hit.
enum class SearchMode : int32_t { first_match = 0, find_all = 1 };
inline constexpr int search_mode_count = 2;
inline constexpr const char* search_mode_names[search_mode_count] = {"1st match", "find all (slow!)"};

// ---------------------------------------------------------------------------------------
// 2. Records.

// One hit. Offsets are byte offsets from the start of the file searched (texture) and of the
// palette source (palette: the external palette when one was given, else the file searched,
// or the file around it when palette_in_file).
struct SearchResult {
    uint32_t texture_offset;
    uint32_t palette_offset;  // 0 when the result has none
    int32_t codec;            // index into codec_catalogue
    int32_t partial;          // 1: colour-indexed data found, but no palette that fits
    int32_t external;         // 1: colour-indexed result searched with an external palette
    int32_t palette_in_file;  // 1: a hit inside a block whose palette lies in the file around it
};

// What is searched. Nothing here is written by the search.
struct SearchSource {
    // The loaded file: `file_size` bytes (at most max_loadable_size(true), sys/file.h).
    const uint8_t* file = nullptr;
    uint32_t file_size = 0;
    // The file expanded to one byte per 4-bit texel, 2 * file_size bytes, as made by
    // search_make_nibble_copy; may be null. Read only when ci4 is searched, in "1st match"
    // and where the slices are gathered: "find all" expands each window's nibbles as it
    // scans it, and without the copy every scan expands the nibbles it reads.
    const uint8_t* nibble_copy = nullptr;
    // The external palette file, when one is loaded (null otherwise): colour-indexed hits
    // look for their palette there instead of in the file, and carry the external flag.
    const uint8_t* external_palette = nullptr;
    uint32_t external_palette_size = 0;
    // When `file` is the decoded bytes of a block: the file that holds the block (null
    // otherwise). A colour-indexed hit without an external palette looks for its palette in
    // the block first and then in this file, and carries palette_in_file when it is found
    // there (its offset is then one of this file).
    const uint8_t* around_file = nullptr;
    uint32_t around_file_size = 0;
};

enum class SearchStatus : uint8_t {
    found = 0,       // at least one result
    solid = 1,       // every chosen codec encoded the image to data that cannot be searched
    no_matches = 2,  // codecs were searched, nothing was found
};

struct SearchOutcome {
    // The hits, newest first (the order of the Search pane's list and of the clipboard
    // table); back() is the first hit found, the one the viewer jumps to.
    std::vector<SearchResult> results;
    SearchStatus status = SearchStatus::no_matches;
    uint16_t chosen = 0;    // bit k: codec k was chosen
    uint16_t searched = 0;  // bit k: codec k was scanned (chosen, and its data not solid)
};

// ---------------------------------------------------------------------------------------
// 3. The nibble copy. The buffer of a file loaded with room (load_file with with_room set)
// holds, after its file_size bytes and the file_tail_size tail, room for 2 * file_size
// bytes; the copy lives there. It depends on the file bytes only, so the caller makes it
// once per loaded file (and again after the bytes change).

// Where the copy lives in such a buffer: file_bytes + file_size + file_tail_size.
uint8_t* search_nibble_copy(uint8_t* file_bytes, uint32_t file_size);

// Expands the file_size bytes at file_bytes into the room (byte 2i is the high nibble of
// byte i, 2i + 1 its low nibble) and returns the copy. The buffer must have been allocated
// with the room; file_size at most max_loadable_size(true).
uint8_t* search_make_nibble_copy(uint8_t* file_bytes, uint32_t file_size);

// ---------------------------------------------------------------------------------------
// 4. Image facts and the choice of codecs.

struct SearchImageFacts {
    int32_t distinct_colors;  // distinct RGBA values, 1..256, or 257 for more than 256
    int32_t distinct_alphas;  // distinct alpha values (all pixels) when grey, else 0
    bool grey;                // every pixel with alpha other than 0 has red = green = blue
    bool partial_alpha;       // some pixel has alpha 1..254
};

// Facts about width x height RGBA pixels (positive sizes, pixels not null).
SearchImageFacts search_image_facts(const uint8_t* pixels, int32_t width, int32_t height);

// The codecs a choice searches, as a mask (bit k = codec k): "all" every codec, a single
// codec that one, "auto" by the facts: rgba16 when not grey and without partial alpha;
// rgba32 when not grey; ci4 / ci8 when not grey, without partial alpha and with at most 16 /
// 256 colours; ia4 when grey without partial alpha; ia8 when grey with at most 16 alpha
// values; ia16, i4 and i8 when grey. An invalid choice chooses nothing.
uint16_t search_choose_codecs(const SearchImageFacts& facts, int choice);

// ---------------------------------------------------------------------------------------
// 5. The search.

// How a search is shared among threads. The calling thread is one of them: it hands out the
// slices of the file (every search below cuts the file into slices, on one thread too) and
// gathers their hits in order, and it alone stores progress. The outcome is the same
// whatever the threads and the slices; tests and benchmarks set them, the program does not.
struct SearchSplit {
    int threads = 0;           // 0: one per processor
    uint32_t slice_bytes = 0;  // file bytes per slice (any size from 1 on); 0: chosen by size
};

// Searches `source` for `image` (width x height RGBA pixels, as png_load gives them; the
// image is only read: the search works on its own copy) in the codecs of `codec_choice`, in
// catalogue order, and returns what it found. An image without pixels or sizes, which no
// codec can encode, ends as status solid with nothing chosen.
// - `mode` first_match: the codecs are scanned one after the other; the scan ends at the
//   first hit and no further codec starts. find_all: every chosen codec is scanned over the
//   whole file (the scans go through the file together, a window of it at a time, so that
//   it is read from memory once; the results are those of one whole pass per codec).
// - Candidates lie on a grid of 4 bytes from the start of the file (2 bytes for ci4). After
//   a hit the scan goes on at the first grid position behind it, so hits never overlap.
// - A candidate holding one repeated byte value is filler, never a hit. A colour-indexed
//   candidate must pass the index test of find_ci_pattern for every opaque palette index the
//   needle uses (transparent ones take part in none). Its palette is then looked for in the
//   palette source, from its start at a step of 4, comparing only the entries the candidate
//   uses for opaque texels (in a block's bytes with an around_file: the block, then that
//   file); when there is none, the hit is partial with palette offset 0.
// - The file is searched in slices on the threads of `split`, each slice read up to a
//   needle's length past its end, so that a hit across a slice's edge is found; the slices
//   are gathered in order into the hits of one scan from the start (each hit once, in the
//   same order, on any number of threads). find_all scans every codec over a slice (a window
//   at a time, so that the file is read from memory once); first_match scans codec after
//   codec, each one's slices on all threads, and hands out no further slice once the first
//   hit is known. The needles are made once and shared; nothing is allocated per candidate.
// - `progress` (may be null) receives 0 first, then in first_match mode k / 9 before codec k
//   is handled, in find_all mode the share of the file scanned so far. The search never
//   stores 1.0: that value means "the job is over", and the caller stores it last, after it
//   has acted on the outcome. Only the calling thread stores it.
// - status solid: no codec was scanned because every chosen one encoded the image to one
//   repeated byte value (or to no bytes at all: a one-pixel image in a 4-bit codec).
//   status no_matches: no hit. In both cases results is empty.
// Allocation failures end the program ("memory error"), and so does a thread that cannot be
// started ("threading error"). Runs on any thread, several at once.
SearchOutcome search_run(const RgbaImage& image, const SearchSource& source, int codec_choice,
                         SearchMode mode, std::atomic<float>* progress, const SearchSplit& split = {});

// The needles of a search, made once for many sources (the deep search makes them once for
// the file and all its blocks): the codecs `codec_choice` chooses for `image` and each one's
// encoded image, as search_run makes them, the codecs side by side on the threads of `split`.
// Read only afterwards, so searches on several threads may share them.
struct SearchPrepared;
using SearchNeedles = std::shared_ptr<const SearchPrepared>;
SearchNeedles search_prepare(const RgbaImage& image, int codec_choice, const SearchSplit& split = {});

// search_run with needles made by search_prepare: the same outcome as search_run of their
// image and choice.
SearchOutcome search_run(const SearchNeedles& needles, const SearchSource& source, SearchMode mode,
                         std::atomic<float>* progress, const SearchSplit& split = {});

// The message the GUI shows (show_error) for a status: "texture converts as solid color
// data, can't search that" for solid, "no matches found; try a different search codec" for
// no_matches, null for found.
const char* search_status_message(SearchStatus status);

// ---------------------------------------------------------------------------------------
// 6. Texts.

// The clipboard table of "Results -> Clipboard", rows in the order given (newest first),
// every line ending in CR LF. Header "format  offset  " without colour-indexed results; with
// some, "format  offset    palette " or, when any colour-indexed result is external,
// "format  offset    palette (external)". Rows: "ci8     00001000  00002000" for a
// colour-indexed result, "ci4-P   00001000  ????????" for a partial one, "rgba16  00003000"
// for the others.
std::string search_results_table(std::span<const SearchResult> results);

// The table's parts: its header line for `results`, and one row. With `block` (not null) the
// row's offsets lie inside the block at that file offset and read "BLOCK+OFFSET"
// ("rgba16  00A87000+00001230"; an external palette's offset, and one in the file around the
// block, stay plain).
std::string search_results_header(std::span<const SearchResult> results);
std::string search_results_row(const SearchResult& result, const uint32_t* block);

// The results drop-down's item for the result at `position` (0 = newest):
// "%d  %08X (%s%s)", e.g. "0  00001000 (ci4-P)".
std::string search_result_item(int position, const SearchResult& result);

// The line written to standard error when the viewer jumps to a result, newline included:
// "ci8     00001000  00002000\n" for ci4 / ci8, "rgba16  00003000\n" for the others.
std::string search_result_line(const SearchResult& result);

// ---------------------------------------------------------------------------------------
// 7. Deep search: search_run over the file, then over each compressed block's decoded bytes
// (rom/rom.h) in the order given, with the same image, codec choice and mode each time
// (first_match stops at the first hit of each, not of all of them).

struct DeepSearchHit {
    SearchResult result;  // for a hit in a block, offsets inside its decoded bytes (the
                          // palette's too, unless the hit is external)
    int32_t block = -1;   // index into the blocks searched; -1 for a hit in the file itself
};

struct DeepSearchOutcome {
    // The file's hits (newest first, as search_run gives them), then each block's.
    std::vector<DeepSearchHit> hits;
    SearchStatus status = SearchStatus::no_matches;  // found when any source has a hit
};

// `source` is the file as for search_run; each block's bytes are decoded into a buffer that
// holds them and, when ci4 is searched in "1st match" or in slices, their nibble copy right
// behind them; a block that no longer decodes is skipped.
// The threads of `split` share one queue of tasks: the file's slices (as search_run cuts
// them), then the blocks in order. A block no larger than a slice is one task, decoded into
// a buffer of the thread's own kept for all its blocks; a larger one is decoded by the task
// that takes it into a buffer of its own, then searched in slices like the file, taken next
// by every thread. The calling thread gathers each source's slices in order and stores the
// progress: the hits are the same, in the same order, whatever the threads and the slices.
// `progress` (may be null) goes from 0 to below 1 over the bytes searched. Runs on any
// thread. `edited` (empty, or one entry per block) gives the bytes to search instead of a
// block's decoded ones where its entry is not empty: a block changed in memory and not yet
// written back.
DeepSearchOutcome search_deep(const RgbaImage& image, const SearchSource& source, std::span<const Block> blocks,
                              int codec_choice, SearchMode mode, std::atomic<float>* progress,
                              const SearchSplit& split = {}, std::span<const std::span<const uint8_t>> edited = {});

// The results table (as search_results_table, CR LF line ends): one header for all the hits,
// the file's rows, then the blocks' rows, whose offsets read "BLOCK+OFFSET"
// ("rgba16  00A87000+00001230").
std::string search_deep_table(const DeepSearchOutcome& outcome, std::span<const Block> blocks);
