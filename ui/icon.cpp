/*
 * Works out each pixel from geometry alone, testing lens, rim and handle in that order before
 * falling back to the checker square, so the first match wins.
 */
#include "ui/icon.h"

#include <cmath>

uint32_t icon_rgb(int size, int x, int y) {
    constexpr uint32_t colours[4] = {0xD04040, 0x40A040, 0x4060D0, 0xE0C040};
    const int column = x * 4 / size, row = y * 4 / size;
    uint32_t rgb = colours[(column + 2 * row) % 4];
    if ((column + row) % 2) rgb = (rgb >> 1) & 0x7F7F7F;
    const double centre = size * 0.42, radius = size * 0.28, ring = size * 0.07;
    const double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
    const double distance = std::sqrt(dx * dx + dy * dy);
    const double along = (dx + dy) / std::sqrt(2.0), across = (dx - dy) / std::sqrt(2.0);
    // The mask drops bits shifted in from the neighbouring channel, so each channel is at most
    // 0x7F and adding 0x80 cannot carry.
    if (distance < radius - ring) return ((rgb >> 1) & 0x7F7F7F) + 0x808080;  // the lens brightens
    if (distance < radius + ring) return 0x202020;                           // rim
    if (along > radius && along < size * 0.75 && std::fabs(across) < ring * 1.4) return 0x202020;  // handle
    return rgb;
}
