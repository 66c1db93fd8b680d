/*
 * Turns wheel steps, drags and keys into a new file offset. view_steps gives the byte sizes of the
 * moves, offset_after_key applies them, and results past either end are clamped.
 */
#include "viewer/navigation.h"

#include "codec/codec.h"

uint32_t offset_after_wheel(uint32_t offset, int wheel_step, uint32_t step, uint32_t size) {
    if (wheel_step > 0) return offset < step ? 0 : offset - step;
    if (wheel_step < 0) {
        // The sum is taken in 64 bits because an offset near 4 GiB plus a step would wrap to a
        // small number.
        const uint64_t forward = uint64_t(offset) + step;
        return forward > size ? size : uint32_t(forward);
    }
    return offset;
}

uint32_t offset_after_drag(uint32_t anchor, int64_t moved, uint32_t size) {
    const int64_t target = int64_t(anchor) - moved;
    if (target >= 0 && target <= int64_t(size)) return uint32_t(target);
    // Here the target is outside the range: below 0 exactly when moved exceeds the anchor,
    // otherwise beyond size.
    if (moved > 0 && moved > int64_t(anchor)) return 0;
    return size;
}

int32_t drag_rows(int32_t dy, int32_t scale) { return dy / (scale < 1 ? 1 : scale); }

ViewSteps view_steps(int codec, int32_t width, int32_t height) {
    const CodecInfo& info = codec_catalogue[codec];
    ViewSteps steps;
    steps.texel = info.nudge_step ? uint32_t(info.nudge_step) : 1;
    // Two 4-bit texels share a byte, so a row of 16 texels moves 8 bytes.
    steps.row = info.nudge_step ? uint32_t(width) * steps.texel : uint32_t(width) / 2;
    steps.texture = uint32_t(texture_size64(width, height, info.bits));
    return steps;
}

uint32_t offset_after_key(uint32_t offset, NavKey key, const ViewSteps& steps, uint32_t size) {
    const auto back = [&](uint32_t step) { return offset < step ? 0 : offset - step; };
    const auto forward = [&](uint32_t step) {
        const uint64_t to = uint64_t(offset) + step;
        return to > size ? size : uint32_t(to);
    };
    switch (key) {
    case NavKey::texel_back: return back(steps.texel);
    case NavKey::texel_forward: return forward(steps.texel);
    case NavKey::row_back: return back(steps.row);
    case NavKey::row_forward: return forward(steps.row);
    case NavKey::texture_back: return back(steps.texture);
    case NavKey::texture_forward: return forward(steps.texture);
    case NavKey::first: return 0;
    case NavKey::last: {
        // Without this check the unsigned subtraction below would wrap.
        if (size < steps.texture) return 0;
        const uint32_t texel = steps.texel ? steps.texel : 1;
        // With size 1003, texture 128 and texel 2, 875 rounds down to 874.
        return (size - steps.texture) / texel * texel;
    }
    }
    return offset;
}
