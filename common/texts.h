// The texts people read, in one message catalogue (po/*.po, the format translators' tools
// read): the source says each text in English, and the catalogue of a language gives it in that
// language. The window's language is chosen once at start; a report or an export asks the
// catalogue of its own, and records keep English whatever the window shows.
//
// xgettext finds the texts by their marks: tr("text") in the window's language, N_("text") for
// a text named here and looked up later, tr_in("context", "text") where one English text needs
// two translations (po/README.md says how).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class texts {
  public:
    // English: every text as the source says it.
    texts() = default;
    // A catalogue compiled by msgfmt (a .mo file's bytes, kept for the catalogue's life). Bytes
    // that are no catalogue give English.
    explicit texts(std::span<const std::uint8_t> mo);

    // The catalogue of a Windows language identifier: Traditional Chinese for 1028, 3076 and
    // 2052, English for every other.
    static const texts& of_language(int language_id);
    static const texts& english();

    const char* operator()(const char* text) const { return lookup(text); }
    // A text that needs its context to be translated: "outcome" / "FAIL".
    const char* in_context(const char* context, const char* text) const;
    bool is_english() const { return count_ == 0; }
    // The language as a document names it: "en", "zh-TW" (from the catalogue's header).
    std::string language_tag() const;

  private:
    const char* lookup(const char* key) const;
    std::string_view original(std::uint32_t i) const;
    const char* translation(std::uint32_t i) const;
    std::uint32_t word(std::uint32_t at) const;

    std::span<const std::uint8_t> mo_;
    bool swapped_ = false;
    std::uint32_t count_ = 0, originals_ = 0, translations_ = 0;
};

// The window's language, chosen once as the program starts (and again by each test that makes
// a window): what _() gives.
void choose_language(int language_id);
const texts& window_texts();

inline const char* tr(const char* text) {
    return window_texts()(text);
}
inline const char* tr_in(const char* context, const char* text) {
    return window_texts().in_context(context, text);
}
// The dialect of the C library's printf: MinGW-w64 names its C99 one (with %zu and %lld), which
// its plain "printf" check does not know.
#ifdef __MINGW_PRINTF_FORMAT
#define TESTAP_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define TESTAP_PRINTF_FORMAT printf
#endif

// printf-style formatting of a text of any length; a format from the catalogue has the same
// conversions as its English (msgfmt --check holds it to them).
std::string format_text(const char* fmt, ...) __attribute__((format(TESTAP_PRINTF_FORMAT, 1, 2)));

// Marks a text for the catalogue where it is only named; it is looked up where it is shown.
#define N_(text) text
