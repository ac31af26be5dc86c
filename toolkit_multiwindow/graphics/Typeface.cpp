#include "toolkit_multiwindow/graphics/Typeface.h"

#include "toolkit_multiwindow/graphics/CairoFontCaches.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace Toolkit::graphics {

namespace {

FT_Library lib(void* p) {
    return static_cast<FT_Library>(p);
}
FT_Face face(void* p) {
    return static_cast<FT_Face>(p);
}

// Font files larger than this are refused rather than read whole.
constexpr std::streamoff kMaxFontFileBytes = 64 * 1024 * 1024;

int moveTo(const FT_Vector* to, void* user) {
    // FreeType leaves contours open; strokes of the outlines need them closed.
    if (!static_cast<Path*>(user)->isEmpty())
        static_cast<Path*>(user)->close();
    static_cast<Path*>(user)->moveTo(static_cast<double>(to->x), -static_cast<double>(to->y));
    return 0;
}
int lineTo(const FT_Vector* to, void* user) {
    static_cast<Path*>(user)->lineTo(static_cast<double>(to->x), -static_cast<double>(to->y));
    return 0;
}
int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<Path*>(user)->quadTo(static_cast<double>(c->x), -static_cast<double>(c->y),
                                     static_cast<double>(to->x), -static_cast<double>(to->y));
    return 0;
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<Path*>(user)->cubicTo(static_cast<double>(c1->x), -static_cast<double>(c1->y),
                                      static_cast<double>(c2->x), -static_cast<double>(c2->y),
                                      static_cast<double>(to->x), -static_cast<double>(to->y));
    return 0;
}

// What Cairo's font face owns: its own FreeType library and face over the shared bytes.
struct CairoFaceOwner {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~CairoFaceOwner() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

const cairo_user_data_key_t kOwnerKey{};

void releaseOwner(void* owner) {
    delete static_cast<CairoFaceOwner*>(owner);
}

} // namespace

std::shared_ptr<Typeface> Typeface::makeFromData(std::shared_ptr<const std::vector<uint8_t>> bytes) {
    if (!bytes || bytes->empty())
        return nullptr;
    std::shared_ptr<Typeface> t(new Typeface());
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return nullptr;
    t->library_ = library;
    t->bytes_ = std::move(bytes);
    FT_Face f = nullptr;
    if (FT_New_Memory_Face(library, t->bytes_->data(), static_cast<FT_Long>(t->bytes_->size()), 0, &f) != 0)
        return nullptr;
    t->face_ = f;
    if (!FT_IS_SCALABLE(f) || f->units_per_EM == 0)
        return nullptr;

    for (FT_ULong c = 0; c < 128; ++c)
        t->asciiGlyphs_[c] = FT_Get_Char_Index(f, c);

    TypefaceMetrics& m = t->metrics_;
    m.unitsPerEm = f->units_per_EM;
    m.ascender = f->ascender;
    m.descender = f->descender;
    m.lineGap = f->height - (f->ascender - f->descender);
    m.xMin = static_cast<double>(f->bbox.xMin), m.xMax = static_cast<double>(f->bbox.xMax);
    m.yMin = static_cast<double>(f->bbox.yMin), m.yMax = static_cast<double>(f->bbox.yMax);
    m.maxAdvance = f->max_advance_width;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    if (os2 && os2->version != 0xffff) {
        m.avgCharWidth = os2->xAvgCharWidth;
        // Fonts that ask for their typographic metrics get them, as in the original.
        if (os2->fsSelection & (1u << 7)) {
            m.ascender = os2->sTypoAscender;
            m.descender = os2->sTypoDescender;
            m.lineGap = os2->sTypoLineGap;
        }
        if (os2->version >= 2)
            m.xHeight = os2->sxHeight;
    }
    if (m.lineGap < 0.0)
        m.lineGap = 0.0;
    if (m.xHeight == 0.0) {
        const Bounds b = t->outline(t->glyphFor(U'x')).bounds();
        m.xHeight = -b.top;
    }
    return t;
}

std::shared_ptr<Typeface> Typeface::makeFromFile(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return nullptr;
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxFontFileBytes)
        return nullptr;
    auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), size))
        return nullptr;
    return makeFromData(std::move(bytes));
}

std::shared_ptr<Typeface> Typeface::defaultTypeface() {
    static const std::shared_ptr<Typeface> fallback = [] {
        std::shared_ptr<Typeface> result;
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config)
            return result;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        if (pattern) {
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult status = FcResultNoMatch;
            FcPattern* match = FcFontMatch(config, pattern, &status);
            if (match) {
                FcChar8* file = nullptr;
                if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
                    result = makeFromFile(reinterpret_cast<const char*>(file));
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pattern);
        }
        FcConfigDestroy(config);
        return result;
    }();
    return fallback;
}

cairo_font_face_t* Typeface::cairoFace() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cairoFaceTried_)
        return cairoFace_;
    cairoFaceTried_ = true;
    auto owner = std::make_unique<CairoFaceOwner>();
    owner->bytes = bytes_;
    if (FT_Init_FreeType(&owner->library) != 0 ||
        FT_New_Memory_Face(owner->library, bytes_->data(), static_cast<FT_Long>(bytes_->size()), 0,
                           &owner->face) != 0)
        return nullptr;
    cairo_font_face_t* face =
        cairo_ft_font_face_create_for_ft_face(owner->face, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(face, &kOwnerKey, owner.get(), releaseOwner) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    owner.release(); // Cairo deletes it with the face
    CairoFontCaches::releaseAtModuleExit();
    cairoFace_ = face;
    return cairoFace_;
}

Typeface::~Typeface() {
    if (cairoFace_)
        cairo_font_face_destroy(cairoFace_);
    if (face_)
        FT_Done_Face(face(face_));
    if (library_)
        FT_Done_FreeType(lib(library_));
}

uint32_t Typeface::glyphFor(char32_t codePoint) const {
    if (codePoint < 128)
        return asciiGlyphs_[codePoint];
    std::lock_guard<std::mutex> lock(mutex_);
    return FT_Get_Char_Index(face(face_), static_cast<FT_ULong>(codePoint));
}

const Typeface::Glyph& Typeface::glyph(uint32_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = glyphs_.find(id);
    if (found != glyphs_.end())
        return found->second;
    Glyph g;
    FT_Face f = face(face_);
    if (FT_Load_Glyph(f, id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
        g.advance = static_cast<double>(f->glyph->advance.x);
        if (f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_Outline_Funcs funcs{};
            funcs.move_to = moveTo;
            funcs.line_to = lineTo;
            funcs.conic_to = conicTo;
            funcs.cubic_to = cubicTo;
            FT_Outline_Decompose(&f->glyph->outline, &funcs, &g.outline);
            if (!g.outline.isEmpty())
                g.outline.close();
        }
    }
    return glyphs_.emplace(id, std::move(g)).first->second;
}

double Typeface::advance(uint32_t id) const {
    return glyph(id).advance;
}

const Path& Typeface::outline(uint32_t id) const {
    return glyph(id).outline;
}

} // namespace Toolkit::graphics
