// The GDI+ backend's text: the font table and its families, the fallback to a family that has
// the characters a face lacks (GDI lists each family's coverage), drawing and measuring.
#include "platform/windows/gdiplus_native.h"
#include "platform/windows/utf16.h"

#include <cmath>

namespace gfx {

// ---- fonts ------------------------------------------------------------------------------

namespace {

GpFontFamily* family_named(const std::wstring& name) {
    GpFontFamily* family = nullptr;
    if (GdipCreateFontFamilyFromName(name.c_str(), nullptr, &family) != Ok)
        return nullptr;
    return family;
}

GpFontFamily* generic_family(std::string_view name) {
    GpFontFamily* family = nullptr;
    if (name == "monospace")
        GdipGetGenericFontFamilyMonospace(&family);
    else if (name == "serif")
        GdipGetGenericFontFamilySerif(&family);
    else
        GdipGetGenericFontFamilySansSerif(&family);
    return family;
}

// Any family the system has, for a system without even its generic families: text in some
// font beats no text at all.
GpFontFamily* any_installed_family() {
    GpFontCollection* installed = nullptr;
    INT count = 0;
    if (GdipNewInstalledFontCollection(&installed) != Ok ||
        GdipGetFontCollectionFamilyCount(installed, &count) != Ok || count <= 0)
        return nullptr;
    std::vector<GpFontFamily*> families(std::size_t(count), nullptr);
    INT found = 0;
    GpFontFamily* copy = nullptr;
    if (GdipGetFontCollectionFamilyList(installed, count, families.data(), &found) == Ok &&
        found > 0)
        GdipCloneFontFamily(families[0], &copy);
    return copy;
}

// The families a text falls back to where the face's own lacks its characters, best first:
// those Windows ships for Traditional Chinese, then for Simplified Chinese and Japanese, then
// those of other systems (Wine takes the host's fonts).
constexpr const wchar_t* fallback_families[] = {L"Microsoft JhengHei UI",
                                                L"Microsoft JhengHei",
                                                L"PMingLiU",
                                                L"MingLiU",
                                                L"Microsoft YaHei UI",
                                                L"Microsoft YaHei",
                                                L"SimSun",
                                                L"Yu Gothic UI",
                                                L"Meiryo",
                                                L"MS Gothic",
                                                L"Noto Sans CJK TC",
                                                L"Noto Sans TC",
                                                L"Source Han Sans TC",
                                                L"WenQuanYi Micro Hei",
                                                L"WenQuanYi Zen Hei",
                                                L"Droid Sans Fallback",
                                                L"Arial Unicode MS"};

// What an installed family has glyphs for, from GDI (GDI+ cannot tell); null where GDI cannot
// say.
std::shared_ptr<const unicode_coverage> coverage_of(const std::wstring& family) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return nullptr;
    LOGFONTW wanted{};
    wanted.lfHeight = -32;
    wanted.lfCharSet = DEFAULT_CHARSET;
    family.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    std::shared_ptr<unicode_coverage> out;
    if (HFONT font = CreateFontIndirectW(&wanted)) {
        const HGDIOBJ before = SelectObject(dc, font);
        if (const DWORD size = GetFontUnicodeRanges(dc, nullptr); size >= sizeof(GLYPHSET)) {
            std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
            auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
            if (GetFontUnicodeRanges(dc, set)) {
                out = std::make_shared<unicode_coverage>();
                for (DWORD i = 0; i < set->cRanges; ++i) {
                    const WCRANGE& r = set->ranges[i];
                    if (r.cGlyphs > 0)
                        out->ranges.emplace_back(r.wcLow, wchar_t(r.wcLow + r.cGlyphs - 1));
                }
                std::sort(out->ranges.begin(), out->ranges.end());
            }
        }
        SelectObject(dc, before);
        DeleteObject(font);
    }
    DeleteDC(dc);
    return out;
}

// Latin, Greek's neighbours below it and the controls: every face the program names has them.
// Halves of a character beyond the Basic Multilingual Plane are not judged (GDI lists none):
// one rare character must not keep the rest of a text from its fallback.
bool surely_covered(wchar_t c) {
    return c < 0x0370 || (c >= 0xD800 && c <= 0xDFFF);
}

// The font that draws the whole of `text`: the face's own where it has every character, else
// the first fallback that has every character it lacks, else the face's own. With in_use held.
const fallback_font* fallback_for(const native_font& f, std::wstring_view text) {
    if (!f.coverage)
        return nullptr;
    const auto lacks = [&](wchar_t c) { return !surely_covered(c) && !f.coverage->covers(c); };
    if (std::none_of(text.begin(), text.end(), lacks))
        return nullptr;
    for (fallback_font& other : f.fallbacks) {
        const bool has_all = std::all_of(text.begin(), text.end(), [&](wchar_t c) {
            return !lacks(c) || other.coverage->covers(c);
        });
        if (!has_all)
            continue;
        if (!other.font)
            if (GpFontFamily* family = family_named(other.family)) {
                GdipCreateFont(family, f.pixel_size, f.style, UnitPixel, &other.font);
                GdipDeleteFontFamily(family);
            }
        if (other.font)
            return &other;
    }
    return nullptr;
}

GpFont* font_for(const native_font& f, std::wstring_view text) {
    const fallback_font* other = fallback_for(f, text);
    return other ? other->font : f.font;
}

bool is_generic(std::string_view family) {
    return family == "monospace" || family == "sans-serif" || family == "serif";
}

struct chosen_family {
    GpFontFamily* family = nullptr;
    bool bold = false;
};

// The family asked for; else, for Arial Black, bold Arial; else the generic family of its
// kind; else the sans-serif families every Windows has; else whatever is installed.
chosen_family choose_family(const std::string& wanted) {
    if (!is_generic(wanted))
        if (GpFontFamily* f = family_named(platform::wide_of(wanted)))
            return {f, false};
    const bool black = _stricmp(wanted.c_str(), "Arial Black") == 0;
    if (black)
        if (GpFontFamily* f = family_named(L"Arial"))
            return {f, true};
    if (GpFontFamily* f = generic_family(wanted))
        return {f, black};
    for (const wchar_t* common : {L"Tahoma", L"Arial", L"Segoe UI"})
        if (GpFontFamily* f = family_named(common))
            return {f, black};
    return {any_installed_family(), black};
}

} // namespace

void prepare_fonts() {
    start_gdiplus();
    if (GpFontFamily* family = generic_family("sans-serif"))
        GdipDeleteFontFamily(family);
}

std::uint64_t texts_drawn_with_own_digits() {
    return 0;
}

bool family_installed(std::string_view family) {
    start_gdiplus();
    GpFontFamily* found = family_named(platform::wide_of(family));
    if (found)
        GdipDeleteFontFamily(found);
    return found != nullptr;
}

font_table::font_table(std::span<const font_face> faces) {
    start_gdiplus();
    std::vector<fallback_font> fallbacks;
    for (const wchar_t* name : fallback_families)
        if (family_installed(platform::utf8_of(name)))
            if (auto coverage = coverage_of(name))
                fallbacks.push_back({name, std::move(coverage), nullptr});
    for (const font_face& face : faces) {
        const chosen_family chosen = choose_family(face.family ? face.family : "sans-serif");
        auto* font = new native_font;
        if (chosen.family) {
            WCHAR name[LF_FACESIZE] = {};
            GdipGetFamilyName(chosen.family, name, LANG_NEUTRAL);
            font->family = platform::utf8_of(name);
            font->coverage = coverage_of(name);
            font->pixel_size = REAL(face.pixel_size);
            font->style = chosen.bold ? FontStyleBold : FontStyleRegular;
            GdipCreateFont(chosen.family, font->pixel_size, font->style, UnitPixel, &font->font);
            GdipDeleteFontFamily(chosen.family);
            for (const fallback_font& other : fallbacks)
                if (other.family != name)
                    font->fallbacks.push_back(other);
        }
        fonts_.push_back(font);
    }
}

font_table::~font_table() {
    for (native_font* f : fonts_) {
        for (fallback_font& other : f->fallbacks)
            if (other.font)
                GdipDeleteFont(other.font);
        if (f->font)
            GdipDeleteFont(f->font);
        delete f;
    }
}

const native_font* font_table::at(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= fonts_.size())
        return nullptr;
    return fonts_[index];
}

std::string font_table::family(int index) const {
    const native_font* f = at(index);
    return f ? f->family : std::string();
}

std::string font_table::family_for(std::string_view text, int index) const {
    const native_font* f = at(index);
    if (!f)
        return {};
    const std::wstring wide = platform::wide_of(text);
    std::lock_guard lk(f->in_use);
    const fallback_font* other = fallback_for(*f, wide);
    return other ? platform::utf8_of(other->family) : f->family;
}

void canvas::draw_text(std::string_view text, const rect& layout_rect, const text_style& style,
                       glyph_places* places) {
    if (places)
        *places = {};
    const native_font* font = style.fonts ? style.fonts->at(style.font_index) : nullptr;
    GpGraphics* g = context_->graphics;
    if (!font || !font->font || text.empty() || layout_rect.empty() || !g)
        return;
    // One line break is one '\n': not every GDI+ takes "\r\n" as one.
    std::wstring wtext = platform::wide_of(text);
    std::erase(wtext, L'\r');
    std::lock_guard lk(font->in_use);
    GpFont* drawing = font_for(*font, wtext);
    // Only lines that fit whole are drawn, but never less than the first: a rectangle lower than
    // one line still shows that line, cut off.
    REAL line_height = 0;
    GdipGetFontHeight(drawing, g, &line_height);
    const INT flags = (REAL(layout_rect.h) >= line_height ? StringFormatFlagsLineLimit : 0) |
                      (style.ellipsis ? StringFormatFlagsNoWrap : 0);
    GpStringFormat* format = nullptr;
    if (GdipCreateStringFormat(flags, LANG_NEUTRAL, &format) != Ok)
        return;
    GdipSetStringFormatAlign(format, string_alignment(style.horizontal));
    GdipSetStringFormatLineAlign(format, string_alignment(style.vertical));
    GdipSetStringFormatTrimming(format, style.ellipsis ? StringTrimmingEllipsisCharacter
                                                       : StringTrimmingWord);
    GdipSetTextRenderingHint(g, style.antialias ? TextRenderingHintAntiAlias
                                                : TextRenderingHintSystemDefault);
    const RectF box{edge(layout_rect.x), edge(layout_rect.y), REAL(layout_rect.w),
                    REAL(layout_rect.h)};
    solid_brush ink(style.color);
    GdipDrawString(g, wtext.c_str(), INT(wtext.size()), drawing, &box, format, ink.brush);
    GdipDeleteStringFormat(format);
}

extent measure_text(std::string_view text, const font_table& fonts, int index) {
    const native_font* font = fonts.at(index);
    if (!font || !font->font || text.empty())
        return {};
    std::wstring wtext = platform::wide_of(text);
    std::erase(wtext, L'\r');
    GpBitmap* bitmap = nullptr;
    GpGraphics* g = nullptr;
    GpStringFormat* format = nullptr;
    GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppPARGB, nullptr, &bitmap);
    if (bitmap)
        GdipGetImageGraphicsContext(bitmap, &g);
    if (g)
        GdipSetPageUnit(g, UnitPixel);
    if (!g || GdipCreateStringFormat(StringFormatFlagsNoWrap, LANG_NEUTRAL, &format) != Ok) {
        if (g)
            GdipDeleteGraphics(g);
        if (bitmap)
            GdipDisposeImage(bitmap);
        return {};
    }
    const RectF unbounded{0, 0, 1e6f, 1e6f};
    RectF box{};
    {
        std::lock_guard lk(font->in_use);
        GdipMeasureString(g, wtext.c_str(), INT(wtext.size()), font_for(*font, wtext), &unbounded,
                          format, &box, nullptr, nullptr);
    }
    GdipDeleteStringFormat(format);
    GdipDeleteGraphics(g);
    GdipDisposeImage(bitmap);
    return {int(std::ceil(box.Width)), int(std::ceil(box.Height))};
}

} // namespace gfx
