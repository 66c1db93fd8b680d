// The previous block encoder (an exact hash-chain match finder walking the whole 4 KiB window
// at every position), kept here only as the reference the block encoding benchmark compares
// the encoder in rom/ with: same formats, same parses, same output layout.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rom/rom.h"

std::vector<uint8_t> previous_block_encode(BlockFormat format, std::span<const uint8_t> data, BlockParse parse);
