// Writing changed blocks back into the file image.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "rom/rom.h"

uint32_t block_room(std::span<const uint8_t> file, const Block& block) {
    const uint64_t end = uint64_t(block.offset) + block.packed_size;
    if (end > file.size()) return block.packed_size;
    const uint64_t boundary = std::min<uint64_t>((end + 15) & ~uint64_t(15), file.size());
    uint64_t k = end;
    while (k < boundary && file[size_t(k)] == 0) k++;
    return uint32_t(k - block.offset);
}

std::string block_write_back(std::span<uint8_t> file, std::span<const BlockChange> changes, std::vector<Block>* updated) {
    std::vector<std::vector<uint8_t>> packed;
    std::vector<uint32_t> rooms;
    for (const BlockChange& change : changes) {
        const Block& block = change.block;
        const char* name = block_format_names[int(block.format)];
        char text[160];
        if (uint64_t(block.offset) + block.packed_size > file.size()) {
            std::snprintf(text, sizeof text, "%s block at 0x%08" PRIX32 " lies past the end of the file", name, block.offset);
            return text;
        }
        if (change.decoded.empty()) {
            std::snprintf(text, sizeof text, "%s block at 0x%08" PRIX32 " would hold no bytes", name, block.offset);
            return text;
        }
        packed.push_back(block_encode(block.format, change.decoded));
        const uint64_t room_left = file.size() - block.offset;
        rooms.push_back(change.room ? uint32_t(std::min<uint64_t>(change.room, room_left)) : block_room(file, block));
        if (packed.back().size() > rooms.back()) {
            std::snprintf(text, sizeof text, "%s block at 0x%08" PRIX32 " does not fit: packs to %" PRIu64 " bytes, room for %" PRIu32,
                          name, block.offset, uint64_t(packed.back().size()), rooms.back());
            return text;
        }
    }
    if (updated) updated->clear();
    for (size_t k = 0; k < changes.size(); k++) {
        uint8_t* at = file.data() + changes[k].block.offset;
        std::memcpy(at, packed[k].data(), packed[k].size());
        std::memset(at + packed[k].size(), 0, rooms[k] - packed[k].size());
        if (updated) {
            Block block = changes[k].block;
            block.packed_size = uint32_t(packed[k].size());
            block.unpacked_size = uint32_t(changes[k].decoded.size());
            updated->push_back(block);
        }
    }
    return "";
}
