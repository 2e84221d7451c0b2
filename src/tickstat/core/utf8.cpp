/*
 * Decodes UTF-8 one character at a time and builds on that the escaping, cutting and measuring of
 * text for reports. A length of 0 from utf8_decode marks a byte that belongs to no valid
 * character: printable and excerpt escape it on its own, and display_width counts it as one
 * column. display_name escapes first and measures afterwards, so the widths it compares are those
 * of the text really shown. The stepping functions at the end do not decode; they only look for
 * continuation bytes. No state is kept between calls.
 */
#include "tickstat/core/utf8.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

namespace tickstat {

// `s` must hold at least one byte, since the first is read before any length is checked. `cp` may
// be left half built when 0 is returned, so callers look at it only after a non-zero length.
std::size_t utf8_decode(std::string_view s, char32_t& cp)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(0);
    std::size_t len = 0;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    // Two-byte leads start at C2 because C0 and C1 could only spell ASCII the long way, and 80 to
    // BF are continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() < len) {
        return 0;
    }
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, ED A0 80 to the surrogate
    // 0xD800 and F4 90 80 80 to 0x110000.
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    const bool invalid = (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF;
    return overlong || invalid ? 0 : len;
}

// The caller must pass a valid code point, as none is checked here: 0xD800 would come out as three
// bytes that utf8_decode rejects.
void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Characters that are valid UTF-8 but must not be shown as they are: they
// are invisible, reorder the rest of a terminal line, or are not allowed in
// XML. Shown escaped, a name or a line that holds one cannot pass for
// another.
bool hidden(char32_t cp)
{
    return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF;
}

// Appends `text[k...]`'s next character, escaped as needed; returns the
// number of bytes of `text` it took.
std::size_t append_printable(std::string& out, std::string_view text, std::size_t k)
{
    static const char hex[] = "0123456789abcdef";
    char32_t cp = 0;
    const std::size_t len = utf8_decode(text.substr(k), cp);
    // Just one byte is taken, even from a broken longer sequence, so that decoding resumes at the
    // very next byte: E2 41 gives \xe2 and then a plain A.
    if (len == 0 || cp < 0x20 || cp == 0x7F) {
        const auto c = static_cast<unsigned char>(text[k]);
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 0xF];
        return 1;
    }
    if (hidden(cp)) {
        std::array<char, 16> buf{};
        std::snprintf(buf.data(), buf.size(), "\\u{%04x}", static_cast<unsigned>(cp));
        out += buf.data();
    } else {
        out.append(text.substr(k, len));
    }
    return len;
}

#include "tickstat/core/unicode_width.inc"

// Whether `cp` lies in one of `ranges`, which are in order.
template <std::size_t n>
bool among(const char32_t (&ranges)[n][2], char32_t cp)
{
    // This finds the first range starting after `cp`, so only the one before it can hold `cp`;
    // there is none when `cp` lies below the first range. Overlapping ranges would break this.
    const auto* it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                                      [](char32_t c, const char32_t(&r)[2]) { return c < r[0]; });
    return it != std::begin(ranges) && cp <= (*(it - 1))[1];
}

}  // namespace

std::string printable(std::string_view text, bool keep_line_breaks)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size();) {
        if (keep_line_breaks && (text[k] == '\n' || text[k] == '\r')) {
            out += text[k++];
        } else {
            k += append_printable(out, text, k);
        }
    }
    return out;
}

std::string excerpt(std::string_view text, std::size_t max_chars, bool more)
{
    std::string out;
    std::size_t shown = 0;
    std::size_t k = 0;
    // The limit counts characters of `text`, not of the result: an escaped one counts once though
    // it adds four or more characters.
    for (; k < text.size() && shown < max_chars; ++shown) {
        k += append_printable(out, text, k);
    }
    if (k < text.size() || more) {
        out += "...";
    }
    return out;
}

std::size_t display_width(std::string_view utf8)
{
    std::size_t width = 0;
    for (std::size_t k = 0; k < utf8.size();) {
        char32_t cp = 0;
        const std::size_t len = utf8_decode(utf8.substr(k), cp);
        if (len == 0) {
            ++width;
            ++k;
            continue;
        }
        width += among(two_columns, cp) ? 2U : among(no_columns, cp) ? 0U : 1U;
        k += len;
    }
    return width;
}

namespace {
bool continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
}  // namespace

std::size_t char_start(std::string_view s, std::size_t at)
{
    while (at > 0 && at < s.size() && continuation(s[at])) {
        --at;
    }
    return at;
}

// At least one byte is always passed before the end, so a loop over malformed text still advances.
std::size_t next_char(std::string_view s, std::size_t at)
{
    if (at >= s.size()) {
        return s.size();
    }
    do {
        ++at;
    } while (at < s.size() && continuation(s[at]));
    return at;
}

std::size_t prev_char(std::string_view s, std::size_t at)
{
    return at == 0 ? 0 : char_start(s, std::min(at, s.size()) - 1);
}

std::string display_name(const std::string& name, std::size_t max_width)
{
    if (is_standard_stream(name)) {
        return "(stdin)";
    }
    std::string whole = printable(name);
    if (display_width(whole) <= max_width) {
        return whole;
    }
    // Both separators: a Windows path may use either.
    const std::size_t sep = whole.find_last_of("/\\");
    if (sep == std::string::npos) {
        return whole;
    }
    const std::string file = whole.substr(sep);
    const std::size_t file_width = display_width(file);
    // A view into `whole`, which must stay unchanged while it is in use.
    std::string_view dirs(whole.data(), sep);
    // Drop whole characters from the left until the rest fits beside the
    // file name and the "...".
    while (!dirs.empty() && display_width(dirs) + file_width + 3 > max_width) {
        // With `max_width` 12, /home/user/log.txt has 8 columns for the file part and 3 for the
        // dots, which leaves 1: the result is ...r/log.txt. If the file part alone is too wide,
        // `dirs` runs empty and the result exceeds the limit.
        dirs.remove_prefix(next_char(dirs, 0));
    }
    return "..." + std::string(dirs) + file;
}

}  // namespace tickstat
