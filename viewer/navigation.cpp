#include "viewer/navigation.h"

uint32_t offset_after_wheel(uint32_t offset, int wheel_step, uint32_t step, uint32_t size) {
    if (wheel_step > 0) return offset < step ? 0 : offset - step;
    if (wheel_step < 0) {
        const uint64_t forward = uint64_t(offset) + step;
        return forward > size ? size : uint32_t(forward);
    }
    return offset;
}

uint32_t offset_after_drag(uint32_t anchor, int64_t moved, uint32_t size) {
    const int64_t target = int64_t(anchor) - moved;
    if (target >= 0 && target <= int64_t(size)) return uint32_t(target);
    if (moved > 0 && moved > int64_t(anchor)) return 0;
    return size;
}

int32_t drag_rows(int32_t dy, int32_t scale) { return dy / (scale < 1 ? 1 : scale); }
