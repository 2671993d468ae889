#include "common/texts.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// The catalogue msgfmt made of po/zh_TW.po, built into the program.
std::span<const std::uint8_t> chinese_catalogue();

namespace {
constexpr std::uint32_t mo_magic = 0x950412de, mo_magic_swapped = 0xde120495;
std::atomic<const texts*> chosen{nullptr};
} // namespace

// A .mo file: a header of 32-bit words (magic, revision, count, offset of the originals' table,
// offset of the translations' table), then each table holds (length, offset) pairs; the
// originals are sorted, so a text is found by halving.
texts::texts(std::span<const std::uint8_t> mo) : mo_(mo) {
    if (mo.size() < 28)
        return;
    std::uint32_t magic = 0;
    std::memcpy(&magic, mo.data(), 4);
    if (magic != mo_magic && magic != mo_magic_swapped)
        return;
    swapped_ = magic == mo_magic_swapped;
    const std::uint32_t count = word(8), originals = word(12), translations = word(16);
    // Both tables, and every string they point at, lie inside the bytes: else English.
    const auto table_fits = [&](std::uint32_t at) {
        return at <= mo.size() && count <= (mo.size() - at) / 8;
    };
    if (!table_fits(originals) || !table_fits(translations))
        return;
    for (std::uint32_t i = 0; i < count; ++i)
        for (const std::uint32_t table : {originals, translations}) {
            const std::uint32_t length = word(table + 8 * i), offset = word(table + 8 * i + 4);
            if (offset > mo.size() || length >= mo.size() - offset || mo[offset + length] != 0)
                return;
        }
    count_ = count;
    originals_ = originals;
    translations_ = translations;
}

std::uint32_t texts::word(std::uint32_t at) const {
    std::uint32_t w = 0;
    std::memcpy(&w, mo_.data() + at, 4);
    return swapped_ ? __builtin_bswap32(w) : w;
}

std::string_view texts::original(std::uint32_t i) const {
    return {reinterpret_cast<const char*>(mo_.data()) + word(originals_ + 8 * i + 4),
            word(originals_ + 8 * i)};
}

const char* texts::translation(std::uint32_t i) const {
    return reinterpret_cast<const char*>(mo_.data()) + word(translations_ + 8 * i + 4);
}

const char* texts::lookup(const char* key) const {
    const std::string_view wanted(key);
    std::uint32_t low = 0, high = count_;
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        const std::string_view here = original(mid);
        if (here == wanted) {
            const char* t = translation(mid);
            // An entry left untranslated says its text in English.
            return *t ? t : key;
        }
        if (here < wanted)
            low = mid + 1;
        else
            high = mid;
    }
    return key;
}

const char* texts::in_context(const char* context, const char* text) const {
    if (count_ == 0)
        return text;
    // msgfmt keeps a text with its context as "context\4text".
    thread_local std::string key;
    key.assign(context).append(1, '\4').append(text);
    const char* found = lookup(key.c_str());
    return found == key.c_str() ? text : found;
}

std::string texts::language_tag() const {
    const std::string_view header = lookup("");
    const std::size_t at = header.find("Language: ");
    if (at == std::string_view::npos)
        return "en";
    std::string tag(header.substr(at + 10, header.find('\n', at) - at - 10));
    for (char& c : tag)
        c = c == '_' ? '-' : c;
    return tag.empty() ? "en" : tag;
}

const texts& texts::english() {
    static const texts none;
    return none;
}

const texts& texts::of_language(int language_id) {
    static const texts chinese(chinese_catalogue());
    return language_id == 1028 || language_id == 3076 || language_id == 2052 ? chinese : english();
}

void choose_language(int language_id) {
    chosen.store(&texts::of_language(language_id));
}

const texts& window_texts() {
    const texts* t = chosen.load();
    return t ? *t : texts::english();
}

std::string format_text(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    std::string out;
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf)
        out.assign(buf, static_cast<std::size_t>(n));
    else if (n >= 0) {
        out.resize(static_cast<std::size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}
