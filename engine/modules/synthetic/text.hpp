#pragma once

/* Drawing of the text sources' pictures (FreeType 2). */

#include <cstdint>
#include <string>
#include <vector>

struct FT_MemoryRec_;

namespace synthetic
{

/* Pictures larger than this on either side are cut. */
constexpr int kMaxSide = 8192;

struct TextStyle {
    std::string face;
    std::string style;
    int size = 256;
    int flags = 0;
    uint32_t color1 = 0xFFFFFFFF;
    uint32_t color2 = 0xFFFFFFFF;
    bool outline = false;
    bool drop_shadow = false;
    /* Lines wrap at this width in pixels; 0 does not wrap. */
    int wrap_width = 0;
};

/* The text drawn in its style into RGBA rows; empty for an empty text or
 * when no font could be loaded. The pictures of glyphs that the drawing
 * holds meanwhile take a bounded amount of memory, whatever the text's
 * length: the picture's own size bounds what it needs. FreeType allocates
 * through `memory` when given. */
std::vector<uint8_t> DrawText(const std::string &utf8, const TextStyle &style, uint32_t *width, uint32_t *height,
                              FT_MemoryRec_ *memory = nullptr);

} // namespace synthetic
