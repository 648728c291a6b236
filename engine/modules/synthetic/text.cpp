/* Text sources (FreeType 2): the text, from the settings or from a UTF-8
 * file, laid out in the chosen font (found through fontconfig) and drawn
 * into a picture with its two-colour gradient (color1 at the top, color2 at
 * the bottom), outline, drop shadow and word wrap. A text read from a file
 * follows the file: the frame tick looks at it once a second. */

#include "text.hpp"

#include "synthetic.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_MODULE_H
#include FT_STROKER_H
#include FT_SYNTHESIS_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace synthetic
{
namespace
{

/* What the glyphs of one text may keep of their pictures while it is
 * drawn: a glyph met again is drawn from there. The others are rendered
 * again for each use, so a text's length does not hold memory. */
constexpr size_t kGlyphCacheBytes = 16u << 20;

/* Bits of the font's "flags". */
enum FontFlags {
    kBold = 1,
    kItalic = 2,
    kUnderline = 4,
    kStrikeout = 8,
};

/* How large a text file may be: it is read whole. */
constexpr size_t kMaxTextFile = 1024 * 1024;

struct TextSource : Source {
    std::mutex text_mutex;
    TextStyle style;
    /* Raised by every change of the style, and by every change of what is
     * drawn (the style, the text): a picture drawn for an older change
     * is not shown. */
    uint64_t style_serial = 0;
    uint64_t serial = 0;
    /* What the file gave when it was last read, and its time then. */
    std::string contents;
    bool read = false;
    std::filesystem::file_time_type file_time;
    float since_check = 0.0f;
};

/* ---- fonts ---- */

/* The font file that best matches the face, style and flags; empty when the
 * machine has no font at all. */
std::string FindFontFile(const TextStyle &style, int *index)
{
    static std::mutex fontconfig_mutex;
    std::lock_guard lock(fontconfig_mutex);
    FcPattern *pattern = FcPatternCreate();
    if (!style.face.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(style.face.c_str()));
    if (style.flags & (kBold | kItalic)) {
        FcPatternAddInteger(pattern, FC_WEIGHT, (style.flags & kBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, (style.flags & kItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    } else if (!style.style.empty()) {
        FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8 *>(style.style.c_str()));
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    *index = 0;
    if (match) {
        FcChar8 *path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char *>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch)
            *index = 0;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

/* UTF-8 to code points; a byte that starts no valid sequence gives U+FFFD. */
std::u32string DecodeUtf8(const std::string &text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        auto byte = (unsigned char)text[i];
        int extra = byte < 0x80 ? 0 : (byte >> 5) == 6 ? 1 : (byte >> 4) == 14 ? 2 : (byte >> 3) == 30 ? 3 : -1;
        char32_t code = extra == 0 ? byte : extra == 1 ? byte & 0x1F : extra == 2 ? byte & 0x0F : byte & 0x07;
        bool valid = extra >= 0 && i + (size_t)extra < text.size();
        for (int k = 1; valid && k <= extra; k++) {
            auto next = (unsigned char)text[i + (size_t)k];
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(0xFFFD);
            i++;
            continue;
        }
        out.push_back(code);
        i += (size_t)extra + 1;
    }
    return out;
}

/* ---- layout ---- */

struct Glyph {
    FT_UInt index;
    FT_Pos x; /* pen position in 1/64 pixels */
    FT_Pos advance;
    bool space;
};

struct Line {
    std::vector<Glyph> glyphs;
    /* Width up to the end of the last glyph that is not a space, in 1/64
     * pixels. */
    FT_Pos Width() const
    {
        for (auto it = glyphs.rbegin(); it != glyphs.rend(); ++it)
            if (!it->space)
                return it->x + it->advance;
        return 0;
    }
};

FT_Pos Advance(FT_Face face, FT_UInt index)
{
    return FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 ? face->glyph->advance.x : 0;
}

/* Lines of the text: one per paragraph, and with a wrap width, a new line
 * at the last space that fits (or before the glyph that does not fit, for a
 * word longer than the width). */
std::vector<Line> Layout(FT_Face face, const std::u32string &text, int wrap_width)
{
    const FT_Pos limit = (FT_Pos)wrap_width * 64;
    const FT_UInt space = FT_Get_Char_Index(face, ' ');
    const FT_Pos space_advance = Advance(face, space);
    std::vector<Line> lines(1);
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    for (char32_t c : text) {
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines.emplace_back();
            pen = 0;
            previous = 0;
            continue;
        }
        bool is_space = c == ' ' || c == '\t';
        FT_UInt index = is_space ? space : FT_Get_Char_Index(face, c);
        FT_Pos advance = c == '\t' ? 4 * space_advance : is_space ? space_advance : Advance(face, index);
        if (previous && index && FT_HAS_KERNING(face)) {
            FT_Vector kerning;
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning) == 0)
                pen += kerning.x;
        }
        Line *line = &lines.back();
        if (limit > 0 && !is_space && !line->glyphs.empty() && pen + advance > limit) {
            auto last_space =
                std::find_if(line->glyphs.rbegin(), line->glyphs.rend(), [](const Glyph &g) { return g.space; });
            Line next;
            if (last_space != line->glyphs.rend()) {
                /* The word after the last space moves to the next line. */
                auto word = last_space.base();
                FT_Pos shift = word != line->glyphs.end() ? word->x : pen;
                for (auto it = word; it != line->glyphs.end(); ++it)
                    next.glyphs.push_back({it->index, it->x - shift, it->advance, false});
                line->glyphs.erase(word, line->glyphs.end());
                pen -= shift;
            } else {
                pen = 0;
            }
            lines.push_back(std::move(next));
            line = &lines.back();
        }
        line->glyphs.push_back({index, pen, advance, is_space});
        pen += advance;
        previous = index;
    }
    return lines;
}

/* ---- drawing ---- */

/* An 8-bit coverage picture with its origin anywhere on the plane. */
struct Coverage {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> values;

    void Resize(int l, int t, int w, int h)
    {
        left = l;
        top = t;
        width = w;
        height = h;
        values.assign((size_t)w * h, 0);
    }
    uint8_t At(int x, int y) const
    {
        x -= left;
        y -= top;
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : values[(size_t)y * width + x];
    }
    void Max(int x, int y, uint8_t value)
    {
        x -= left;
        y -= top;
        if (x >= 0 && y >= 0 && x < width && y < height) {
            uint8_t &v = values[(size_t)y * width + x];
            v = std::max(v, value);
        }
    }
};

struct Bounds {
    int left = 0, top = 0, right = 0, bottom = 0;
    void Add(int l, int t, int r, int b)
    {
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
    }
};

/* Renders the glyph at `index` as a bitmap glyph; with a stroker, its
 * outline. Bold and italic are made up when the face has none. */
FT_Glyph RenderGlyph(FT_Face face, FT_UInt index, int flags, FT_Stroker stroker)
{
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0)
        return nullptr;
    if ((flags & kBold) && !(face->style_flags & FT_STYLE_FLAG_BOLD))
        FT_GlyphSlot_Embolden(face->glyph);
    if ((flags & kItalic) && !(face->style_flags & FT_STYLE_FLAG_ITALIC))
        FT_GlyphSlot_Oblique(face->glyph);
    FT_Glyph glyph;
    if (FT_Get_Glyph(face->glyph, &glyph) != 0)
        return nullptr;
    if (stroker && glyph->format == FT_GLYPH_FORMAT_OUTLINE && FT_Glyph_Stroke(&glyph, stroker, 1) != 0) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    return glyph;
}

/* Where a glyph's picture lies relative to its origin, and its size. */
struct GlyphBox {
    int left = 0, top = 0, width = 0, rows = 0;
    bool drawn = false; /* the glyph rendered */
};

/* The pictures of a text's glyphs while it is drawn. Each glyph is rendered
 * when it is needed; what it covers is kept for every glyph, its picture
 * only while the kept pictures stay within kGlyphCacheBytes. */
class GlyphPictures
{
public:
    GlyphPictures(FT_Face face, int flags, FT_Stroker stroker) : face(face), flags(flags), stroker(stroker) {}
    ~GlyphPictures()
    {
        for (auto &[key, glyph] : kept)
            FT_Done_Glyph(glyph);
    }
    GlyphPictures(const GlyphPictures &) = delete;
    GlyphPictures &operator=(const GlyphPictures &) = delete;

    /* Where the picture of glyph `index` (its outline with `outline`)
     * lies. */
    GlyphBox Box(FT_UInt index, bool outline)
    {
        const uint64_t key = Key(index, outline);
        auto known = boxes.find(key);
        if (known != boxes.end())
            return known->second;
        FT_Glyph glyph = Render(index, outline);
        GlyphBox box;
        if (glyph) {
            auto *bitmap_glyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
            box = {bitmap_glyph->left, bitmap_glyph->top, (int)bitmap_glyph->bitmap.width,
                   (int)bitmap_glyph->bitmap.rows, true};
            Keep(key, glyph);
        }
        boxes.emplace(key, box);
        return box;
    }

    /* Calls `use` with the picture of glyph `index`, which lives until it
     * returns. */
    template <typename Use> void With(FT_UInt index, bool outline, Use &&use)
    {
        auto it = kept.find(Key(index, outline));
        if (it != kept.end()) {
            use(reinterpret_cast<FT_BitmapGlyph>(it->second));
            return;
        }
        FT_Glyph glyph = Render(index, outline);
        if (!glyph)
            return;
        use(reinterpret_cast<FT_BitmapGlyph>(glyph));
        FT_Done_Glyph(glyph);
    }

private:
    static uint64_t Key(FT_UInt index, bool outline) { return (uint64_t)index << 1 | (outline ? 1 : 0); }

    FT_Glyph Render(FT_UInt index, bool outline)
    {
        return RenderGlyph(face, index, flags, outline ? stroker : nullptr);
    }

    /* Keeps the picture while there is room, else lets it go. */
    void Keep(uint64_t key, FT_Glyph glyph)
    {
        const FT_Bitmap &bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph)->bitmap;
        const size_t size = (size_t)std::abs(bitmap.pitch) * bitmap.rows;
        if (kept_bytes + size > kGlyphCacheBytes) {
            FT_Done_Glyph(glyph);
            return;
        }
        kept_bytes += size;
        kept.emplace(key, glyph);
    }

    FT_Face face;
    int flags;
    FT_Stroker stroker;
    std::unordered_map<uint64_t, GlyphBox> boxes;
    std::unordered_map<uint64_t, FT_Glyph> kept;
    size_t kept_bytes = 0;
};

/* A glyph of the text, or of its outline, where its origin goes. */
struct Placed {
    FT_UInt index;
    bool outline;
    int x, y;
};

/* Adds a glyph's picture to the coverage, where it overlaps. */
void Blit(Coverage &cov, FT_BitmapGlyph bitmap_glyph, int x, int y)
{
    const FT_Bitmap &bitmap = bitmap_glyph->bitmap;
    int x0 = x + bitmap_glyph->left, y0 = y - bitmap_glyph->top;
    for (unsigned row = 0; row < bitmap.rows; row++) {
        const uint8_t *src = bitmap.buffer + (ptrdiff_t)row * bitmap.pitch;
        for (unsigned col = 0; col < bitmap.width; col++)
            cov.Max(x0 + (int)col, y0 + (int)row, src[col]);
    }
}

/* Draws the placed glyphs into their coverage; a glyph wholly outside the
 * picture (cut at its largest size) is not rendered. */
void BlitAll(const std::vector<Placed> &placed, GlyphPictures &pictures, Coverage &text_cov, Coverage &outline_cov)
{
    for (const Placed &p : placed) {
        Coverage &cov = p.outline ? outline_cov : text_cov;
        const GlyphBox box = pictures.Box(p.index, p.outline);
        const int left = p.x + box.left, top = p.y - box.top;
        if (left >= cov.left + cov.width || top >= cov.top + cov.height || left + box.width <= cov.left ||
            top + box.rows <= cov.top)
            continue;
        pictures.With(p.index, p.outline, [&](FT_BitmapGlyph glyph) { Blit(cov, glyph, p.x, p.y); });
    }
}

struct Rgba {
    float r, g, b, a;
};

Rgba ColorOf(uint32_t abgr)
{
    return {(float)(abgr & 0xFF) / 255.0f, (float)((abgr >> 8) & 0xFF) / 255.0f, (float)((abgr >> 16) & 0xFF) / 255.0f,
            (float)((abgr >> 24) & 0xFF) / 255.0f};
}

/* `top` over `under`, both with straight (not premultiplied) alpha. */
Rgba Over(const Rgba &top, const Rgba &under)
{
    float a = top.a + under.a * (1.0f - top.a);
    if (a <= 0.0f)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    auto mix = [&](float t, float u) { return (t * top.a + u * under.a * (1.0f - top.a)) / a; };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), a};
}

uint8_t Byte(float v)
{
    return (uint8_t)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f);
}

/* Ends a library made with `memory` (null: FreeType's own). */
void DoneLibrary(FT_Library library, FT_MemoryRec_ *memory)
{
    if (memory)
        FT_Done_Library(library);
    else
        FT_Done_FreeType(library);
}

} // namespace

std::vector<uint8_t> DrawText(const std::string &utf8, const TextStyle &style, uint32_t *width, uint32_t *height,
                              FT_MemoryRec_ *memory)
{
    *width = *height = 0;
    std::u32string text = DecodeUtf8(utf8);
    if (text.empty())
        return {};
    int face_index = 0;
    std::string file = FindFontFile(style, &face_index);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (file.empty())
        return {};
    if (memory) {
        if (FT_New_Library(memory, &library) != 0)
            return {};
        FT_Add_Default_Modules(library);
    } else if (FT_Init_FreeType(&library) != 0) {
        return {};
    }
    if (FT_New_Face(library, file.c_str(), face_index, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, style.size) != 0) {
        blog(LOG_WARNING, "text source: could not load the font '%s'", file.c_str());
        if (face)
            FT_Done_Face(face);
        DoneLibrary(library, memory);
        return {};
    }

    const int size = style.size;
    const int line_height = std::max(1, (int)((face->size->metrics.height + 63) >> 6));
    const int ascender = (int)((face->size->metrics.ascender + 63) >> 6);
    const int outline = style.outline ? std::max(1, (int)std::lround(size * 0.04)) : 0;
    const int shadow = style.drop_shadow ? std::max(1, (int)std::lround(size * 0.06)) : 0;

    FT_Stroker stroker = nullptr;
    if (outline && FT_Stroker_New(library, &stroker) == 0)
        FT_Stroker_Set(stroker, (FT_Fixed)outline * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    bool drawn = (style.flags & (kUnderline | kStrikeout)) != 0;
    std::vector<Line> lines = Layout(face, text, style.wrap_width);
    Bounds bounds;
    Coverage text_cov, outline_cov;
    {
        /* Place every glyph (and its outline) and find the bounds of all;
         * then draw them into a picture of those bounds. */
        GlyphPictures pictures(face, style.flags, stroker);
        std::vector<Placed> placed;
        bounds.Add(0, 0, 0, (int)lines.size() * line_height);
        for (size_t i = 0; i < lines.size(); i++) {
            int baseline = (int)i * line_height + ascender;
            bounds.Add(0, 0, (int)((lines[i].Width() + 63) >> 6), 0);
            for (const Glyph &g : lines[i].glyphs) {
                if (g.space)
                    continue;
                int x = (int)((g.x + 32) >> 6);
                for (bool is_outline : {false, true}) {
                    if (is_outline && !stroker)
                        continue;
                    const GlyphBox box = pictures.Box(g.index, is_outline);
                    if (!box.drawn)
                        continue;
                    int left = x + box.left, top = baseline - box.top;
                    bounds.Add(left, top, left + box.width, top + box.rows);
                    placed.push_back({g.index, is_outline, x, baseline});
                    drawn |= !is_outline;
                }
            }
        }
        bounds.Add(bounds.left - outline, bounds.top - outline, bounds.right + outline, bounds.bottom + outline);
        const int w = std::min(bounds.right - bounds.left + shadow, kMaxSide);
        const int h = std::min(bounds.bottom - bounds.top + shadow, kMaxSide);
        text_cov.Resize(bounds.left, bounds.top, w, h);
        if (outline)
            outline_cov.Resize(bounds.left, bounds.top, w, h);
        BlitAll(placed, pictures, text_cov, outline_cov);
    }
    const int w = text_cov.width, h = text_cov.height;

    /* Lines under and through the text, as wide as each line. */
    const int stroke =
        std::max(1, (int)((FT_MulFix(face->underline_thickness, face->size->metrics.y_scale) + 32) >> 6));
    const int underline_at = ascender - (int)((FT_MulFix(face->underline_position, face->size->metrics.y_scale)) >> 6);
    const int strikeout_at = ascender - size * 3 / 10;
    for (size_t i = 0; i < lines.size(); i++) {
        int line_width = (int)((lines[i].Width() + 63) >> 6);
        int top = (int)i * line_height;
        for (int at : {(style.flags & kUnderline) ? top + underline_at : -1,
                       (style.flags & kStrikeout) ? top + strikeout_at : -1}) {
            if (at < 0)
                continue;
            for (int y = at; y < at + stroke; y++)
                for (int x = 0; x < line_width; x++) {
                    text_cov.Max(x, y, 255);
                    for (int d = -outline; d <= outline && outline; d++)
                        outline_cov.Max(x, y + d, 255);
                }
        }
    }
    if (stroker)
        FT_Stroker_Done(stroker);
    FT_Done_Face(face);
    DoneLibrary(library, memory);
    if (!drawn)
        return {};

    /* Shadow, outline and text, each over the one before. */
    const Rgba top = ColorOf(style.color1), bottom = ColorOf(style.color2);
    const float text_height = (float)std::max(1, (int)lines.size() * line_height - 1);
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    for (int y = 0; y < h; y++) {
        int py = y + bounds.top;
        float t = std::clamp((float)py / text_height, 0.0f, 1.0f);
        Rgba color = {top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t,
                      top.a + (bottom.a - top.a) * t};
        for (int x = 0; x < w; x++) {
            int px = x + bounds.left;
            Rgba pixel = {0.0f, 0.0f, 0.0f, 0.0f};
            if (shadow) {
                int sx = px - shadow, sy = py - shadow;
                uint8_t s = std::max(text_cov.At(sx, sy), outline_cov.At(sx, sy));
                pixel = Over({0.0f, 0.0f, 0.0f, (float)s / 255.0f}, pixel);
            }
            if (outline)
                pixel = Over({0.0f, 0.0f, 0.0f, (float)outline_cov.At(px, py) / 255.0f}, pixel);
            float coverage = (float)text_cov.At(px, py) / 255.0f;
            pixel = Over({color.r, color.g, color.b, color.a * coverage}, pixel);
            uint8_t *out = rgba.data() + ((size_t)y * w + x) * 4;
            out[0] = Byte(pixel.r);
            out[1] = Byte(pixel.g);
            out[2] = Byte(pixel.b);
            out[3] = Byte(pixel.a);
        }
    }
    *width = (uint32_t)w;
    *height = (uint32_t)h;
    return rgba;
}

namespace
{

/* ---- the source ---- */

void TextDefaults(void *, vyn_data_t *settings)
{
    vyn_data_t *font = vyn_data_create();
    vyn_data_set_default_string(font, "face", "Sans Serif");
    vyn_data_set_default_string(font, "style", "Regular");
    vyn_data_set_default_int(font, "size", 256);
    vyn_data_set_default_int(font, "flags", 0);
    vyn_data_set_default_obj(settings, "font", font);
    vyn_data_release(font);
    vyn_data_set_default_int(settings, "color1", 0xFFFFFFFF);
    vyn_data_set_default_int(settings, "color2", 0xFFFFFFFF);
    vyn_data_set_default_int(settings, "custom_width", 0);
}

/* The file's text, without a byte-order mark; empty when the file is
 * refused or cannot be read. */
std::string ReadTextFile(const std::string &path, const OpenProgress &progress)
{
    std::string text;
    if (!ReadWholeFile(path, kMaxTextFile, "Text", progress, text))
        return {};
    /* Up to a NUL, as C text. */
    text.resize(strlen(text.c_str()));
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return text;
}

std::filesystem::file_time_type FileTime(const std::string &path)
{
    std::error_code error;
    auto time = std::filesystem::last_write_time(path, error);
    return error ? std::filesystem::file_time_type() : time;
}

/* Draws `text` in `style` and shows it, unless a later change (number
 * `serial` was the latest) came meanwhile: that change shows its own. */
void DrawIfCurrent(TextSource *s, const std::string &text, const TextStyle &style, uint64_t serial)
{
    uint32_t width, height;
    std::vector<uint8_t> rgba = DrawText(text, style, &width, &height);
    std::lock_guard lock(s->text_mutex);
    if (s->serial == serial)
        SetPicture(s, std::move(rgba), width, height);
}

/* Reads the text file and draws its text in the style of the request
 * (number `style_serial`); a check first looks whether the file changed
 * since `known`, and leaves the picture as it is when not. The source
 * keeps what the file gave, to draw it again in another style. */
class TextFileRead final : public OpenJob
{
public:
    TextFileRead(TextSource *s, std::string path, TextStyle style, uint64_t style_serial, bool check,
                 std::filesystem::file_time_type known = {})
        : s(s), path(std::move(path)), style(std::move(style)), style_serial(style_serial), check(check), known(known)
    {
    }

    std::string File() const override { return path; }
    void Open(OpenProgress &progress) override
    {
        progress.Opening(path);
        time = FileTime(path);
        if (check && time == known) {
            unchanged = true;
            return;
        }
        text = ReadTextFile(path, progress);
        if (!progress.Superseded())
            rgba = DrawText(text, style, &width, &height);
    }
    void Apply() override
    {
        if (unchanged)
            return;
        std::lock_guard lock(s->text_mutex);
        s->file_time = time;
        s->contents = text;
        s->read = true;
        serial = ++s->serial;
        if (s->style_serial == style_serial)
            SetPicture(s, std::move(rgba), width, height);
        else
            restyle = s->style;
    }
    /* The style changed while the file was read: the text is drawn again in
     * the new one. */
    void After() override
    {
        if (restyle)
            DrawIfCurrent(s, text, *restyle, serial);
    }

private:
    TextSource *s;
    std::string path;
    TextStyle style;
    uint64_t style_serial;
    bool check;
    std::filesystem::file_time_type known, time;
    bool unchanged = false;
    std::string text;
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    uint64_t serial = 0;
    std::optional<TextStyle> restyle;
};

/* A text of the settings draws at once; a text file is read on the source's
 * opener, and the text shows once it has been read. An unchanged file is
 * not read again: its text draws at once in the new style (the frame tick
 * reads it again when it changes). */
void TextUpdate(void *data, vyn_data_t *settings)
{
    auto *s = static_cast<TextSource *>(data);
    TextStyle style;
    vyn_data_t *font = vyn_data_get_obj(settings, "font");
    style.face = vyn_data_get_string(font, "face");
    style.style = vyn_data_get_string(font, "style");
    style.size = (int)std::clamp<long long>(vyn_data_get_int(font, "size"), 1, 1024);
    style.flags = (int)vyn_data_get_int(font, "flags");
    vyn_data_release(font);
    style.color1 = (uint32_t)vyn_data_get_int(settings, "color1");
    style.color2 = (uint32_t)vyn_data_get_int(settings, "color2");
    style.outline = vyn_data_get_bool(settings, "outline");
    style.drop_shadow = vyn_data_get_bool(settings, "drop_shadow");
    style.wrap_width = vyn_data_get_bool(settings, "word_wrap")
                           ? (int)std::clamp<long long>(vyn_data_get_int(settings, "custom_width"), 0, kMaxSide)
                           : 0;
    bool from_file = vyn_data_get_bool(settings, "from_file");
    std::string path = from_file ? vyn_data_get_string(settings, "text_file") : "";
    std::string text;
    uint64_t style_serial, serial;
    bool read, drawn;
    {
        std::lock_guard lock(s->text_mutex);
        s->style = style;
        style_serial = ++s->style_serial;
        serial = ++s->serial;
        const bool changed = path != s->file;
        if (changed) {
            s->file = path;
            s->file_time = {};
            s->contents.clear();
            s->read = false;
        }
        s->since_check = 0.0f;
        read = !path.empty() && (changed || s->unopened);
        /* A read under way draws in this style once it has read. */
        drawn = path.empty() || s->read;
        text = path.empty() ? (from_file ? "" : vyn_data_get_string(settings, "text")) : s->contents;
    }
    if (path.empty()) {
        /* A file read started before no longer shows. */
        s->opener.Drop();
    } else if (read) {
        s->unopened = !s->opener.Start(s->source, std::make_unique<TextFileRead>(s, path, style, style_serial, false));
        return;
    }
    if (drawn)
        DrawIfCurrent(s, text, style, serial);
}

/* Once a second, a text read from a file is read again when the file
 * changed; the look at the file is the opener's too. */
void TextTick(void *data, float seconds)
{
    auto *s = static_cast<TextSource *>(data);
    std::lock_guard lock(s->text_mutex);
    s->since_check += seconds;
    if (s->file.empty() || s->since_check < 1.0f || s->opener.Pending())
        return;
    s->since_check = 0.0f;
    s->unopened = !s->opener.Start(
        s->source, std::make_unique<TextFileRead>(s, s->file, s->style, s->style_serial, true, s->file_time));
}

bool WordWrapModified(vyn_properties_t *props, vyn_property_t *, vyn_data_t *settings)
{
    vyn_property_set_visible(vyn_properties_get(props, "custom_width"), vyn_data_get_bool(settings, "word_wrap"));
    return true;
}

/* The text shown is typed in or read from a file: only the field of the one
 * chosen is shown. */
bool FromFileModified(vyn_properties_t *props, vyn_property_t *, vyn_data_t *settings)
{
    bool fromFile = vyn_data_get_bool(settings, "from_file");
    vyn_property_set_visible(vyn_properties_get(props, "text_file"), fromFile);
    vyn_property_set_visible(vyn_properties_get(props, "text"), !fromFile);
    return true;
}

vyn_properties_t *TextProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_font(props, "font", Text("Font"));
    vyn_properties_add_text(props, "text", Text("Text"), VYN_TEXT_MULTILINE);
    vyn_property_t *fromFile = vyn_properties_add_bool(props, "from_file", Text("ReadFromFile"));
    vyn_property_set_modified_callback(fromFile, FromFileModified);
    vyn_properties_add_path(props, "text_file", Text("TextFile"), VYN_PATH_FILE, "Text files (*.txt)", nullptr);
    vyn_properties_add_color_alpha(props, "color1", Text("Color1"));
    vyn_properties_add_color_alpha(props, "color2", Text("Color2"));
    vyn_properties_add_bool(props, "outline", Text("Outline"));
    vyn_properties_add_bool(props, "drop_shadow", Text("DropShadow"));
    vyn_property_t *wrap = vyn_properties_add_bool(props, "word_wrap", Text("WordWrap"));
    vyn_property_set_modified_callback(wrap, WordWrapModified);
    vyn_property_t *width = vyn_properties_add_int(props, "custom_width", Text("WrapWidth"), 0, kMaxSide, 1);
    vyn_property_int_set_suffix(width, " px");
    return props;
}

} // namespace

void RegisterTextTypes()
{
    vyn_source_info ft2 = BaseInfo("text_ft2_source", "TextFreetype2", VYN_SOURCE_TYPE_INPUT,
                                   VYN_SOURCE_VIDEO | VYN_SOURCE_SRGB, VYN_ICON_TYPE_TEXT);
    ft2.version = 2;
    ft2.create = CreateWith<TextSource, TextUpdate>;
    ft2.update = TextUpdate;
    ft2.get_defaults = TextDefaults;
    ft2.get_properties = TextProperties;
    ft2.video_render = RenderPicture;
    ft2.video_tick = TextTick;
    vyn_register_source(&ft2);
}

} // namespace synthetic
