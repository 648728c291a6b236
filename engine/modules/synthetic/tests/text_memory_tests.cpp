/* What drawing a text source's picture holds: FreeType's memory, counted
 * through an allocator of the test's own, stays the same however long the
 * text is. */

#include <gtest/gtest.h>

#include "../text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYSTEM_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

/* FreeType's allocations, counted: what it holds at most at once. An
 * allocation past `limit` fails, so a drawing that would hold far more
 * fails here instead of taking the machine's memory. */
struct CountingMemory {
    FT_MemoryRec_ rec{};
    size_t held = 0;
    size_t peak = 0;
    size_t refused = 0;
    size_t limit;

    explicit CountingMemory(size_t limit) : limit(limit)
    {
        rec.user = this;
        rec.alloc = Alloc;
        rec.free = Free;
        rec.realloc = Realloc;
    }

    /* Each block starts with its size. */
    static constexpr size_t kHeader = alignof(std::max_align_t);

    static CountingMemory *Of(FT_Memory memory) { return static_cast<CountingMemory *>(memory->user); }

    static void *Alloc(FT_Memory memory, long size)
    {
        CountingMemory *self = Of(memory);
        if (size <= 0 || self->held + (size_t)size > self->limit) {
            self->refused++;
            return nullptr;
        }
        auto *block = static_cast<unsigned char *>(malloc(kHeader + (size_t)size));
        if (!block)
            return nullptr;
        memcpy(block, &size, sizeof(size));
        self->held += (size_t)size;
        self->peak = std::max(self->peak, self->held);
        return block + kHeader;
    }

    static void Free(FT_Memory memory, void *data)
    {
        if (!data)
            return;
        auto *block = static_cast<unsigned char *>(data) - kHeader;
        long size;
        memcpy(&size, block, sizeof(size));
        Of(memory)->held -= (size_t)size;
        free(block);
    }

    static void *Realloc(FT_Memory memory, long cur_size, long new_size, void *data)
    {
        void *moved = Alloc(memory, new_size);
        if (!moved)
            return nullptr;
        if (data) {
            memcpy(moved, data, (size_t)std::min(cur_size, new_size));
            Free(memory, data);
        }
        return moved;
    }
};

struct Drawn {
    size_t peak = 0;
    size_t refused = 0;
    uint32_t width = 0, height = 0;
};

/* `glyphs` glyphs of letters and digits in turn, at size 1024. */
Drawn Draw(size_t glyphs)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    for (size_t i = 0; i < glyphs; i++)
        text += kLetters[i % (sizeof(kLetters) - 1)];
    synthetic::TextStyle style;
    style.face = "DejaVu Sans";
    style.size = 1024;
    style.outline = true;
    CountingMemory memory(256u << 20);
    Drawn drawn;
    std::vector<uint8_t> rgba = synthetic::DrawText(text, style, &drawn.width, &drawn.height, &memory.rec);
    EXPECT_EQ(rgba.size(), (size_t)drawn.width * drawn.height * 4);
    EXPECT_EQ(memory.held, 0u) << "FreeType's memory was not all given back";
    drawn.peak = memory.peak;
    drawn.refused = memory.refused;
    return drawn;
}

} // namespace

TEST(TextMemory, DrawingHoldsNoMoreForALongerText)
{
    /* Each of the 62 glyphs once, and 2,000 glyphs: the same pictures cut
     * at the same largest size. */
    Drawn once = Draw(62);
    Drawn many = Draw(2000);
    ASSERT_GT(once.width, 0u);
    EXPECT_EQ(many.width, once.width);
    EXPECT_EQ(once.refused, 0u);
    EXPECT_EQ(many.refused, 0u);
    /* The glyphs' pictures at this size take some 30 MB together: the
     * drawing keeps some of them, never all of every use. */
    EXPECT_LT(once.peak, 48u << 20);
    EXPECT_LE(many.peak, once.peak + (1u << 20)) << once.peak << " bytes for 62 glyphs, " << many.peak << " for 2000";
}
