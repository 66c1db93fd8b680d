// The program's icon, drawn at any size: a 4x4 checker of texture colours under a
// magnifier. The window backends build their icons from it and the build draws the desktop
// theme's PNG with it, so every place shows the same picture.
#pragma once

#include <cstdint>

// Colour 0xRRGGBB of pixel (x, y) of the icon at size x size pixels (size at least 4); the
// icon is opaque.
uint32_t icon_rgb(int size, int x, int y);
