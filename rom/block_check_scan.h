// What the block scan asks of the decoders beyond block_check (for rom/ alone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rom/rom.h"

// The reasons only the scan is given.
extern const char* const block_over_budget;   // "more items than the budget"
extern const char* const block_not_laid_out;  // "streams not laid out one after another"

// block_check that decodes at most `budget` items (literals and copies; block_over_budget
// once they are spent) and refuses an MIO0 or Yay0 block with block_not_laid_out as soon as
// its streams' reads run into each other (so that every block it passes still needs
// the scan's test of the gaps between them). Otherwise its answer is block_check's. Past the budget *block holds the
// header's offset, format and size (its packed size is not known).
const char* block_check_scan(std::span<const uint8_t> file, uint32_t offset, size_t budget, Block* block,
                             BlockStreams* streams);
