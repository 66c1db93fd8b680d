// Any bytes as a Yay0 block (after its magic): see fuzz/block_fuzz.h.
#include "fuzz/block_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_block(BlockFormat::yay0, data, size); }
