/*
 * Turns the raw bytes of one input into signed 64-bit samples, and makes text from outside fit to
 * show. parse_samples first settles the encoding by the byte-order mark, converting UTF-16LE to
 * UTF-8, and then reads line by line, stopping at the first bad one. Offending lines go through
 * shorten_for_display on their way into an error message. The UTF-8 helpers serve the two ends:
 * append_utf8 encodes, utf8_sequence validates.
 */
#include "read.h"

#include <charconv>

namespace tickstat {

namespace {

// Picks the length by range and puts six bits in each continuation byte: U+20AC becomes E2 82 AC.
// There is no check for surrogates here; utf16le_to_utf8 replaces them before calling.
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

// UTF-16LE (after its byte-order mark) to UTF-8. Lone surrogates and an odd
// last byte become U+FFFD, so that they show up in an error, not vanish.
std::string utf16le_to_utf8(std::string_view in)
{
    std::string out;
    out.reserve(in.size() / 2);
    const auto unit = [&](std::size_t k) {
        // Bytes go through unsigned char, since a negative char would be sign-extended and spoil
        // the other half of the unit.
        return static_cast<char16_t>(static_cast<unsigned char>(in[k]) |
                                     (static_cast<unsigned char>(in[k + 1]) << 8));
    };
    std::size_t k = 0;
    for (; k + 1 < in.size(); k += 2) {
        const char16_t u = unit(k);
        // The second unit must be there in full, hence k + 3. If it is not a low surrogate, just
        // the first becomes U+FFFD and the second is decoded on its own in the next round.
        if (u >= 0xD800 && u < 0xDC00 && k + 3 < in.size()) {
            const char16_t low = unit(k + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half gives ten bits: D83D DE00 yields 0x10000 + (0x3D << 10) + 0x200 =
                // U+1F600.
                append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                k += 2;
                continue;
            }
        }
        append_utf8(out, u >= 0xD800 && u < 0xE000 ? char32_t{0xFFFD} : char32_t{u});
    }
    if (k < in.size()) {
        append_utf8(out, 0xFFFD);
    }
    return out;
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence(std::string_view s)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // `s` must not be empty, as its first byte is read before any size check.
    const unsigned char c = b(0);
    std::size_t len = 0;
    char32_t cp = 0;
    // C0 and C1 are left out because they can begin nothing but overlong forms, which is why the
    // check further down covers lengths 3 and 4 alone.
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
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // A longer form than needed is refused: E0 80 AF decodes to 0x2F, below the 0x800 where three
    // bytes begin.
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    const bool invalid = (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF;
    return overlong || invalid ? 0 : len;
}

// Checks shape, not size: "+5", " 5", a lone "-" and a blank line fail, while a number of any
// length passes. Range is left to from_chars in parse_samples.
bool is_timestamp(std::string_view line)
{
    if (!line.empty() && line.front() == '-') {
        line.remove_prefix(1);
    }
    if (line.empty()) {
        return false;
    }
    for (const char c : line) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string shorten_for_display(std::string_view text, std::size_t max_chars)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    std::size_t shown = 0;
    std::size_t k = 0;
    while (k < text.size()) {
        // Tested while text remains, so text of exactly `max_chars` gets no dots. The dots come on
        // top of the limit.
        if (shown == max_chars) {
            out += "...";
            break;
        }
        const auto c = static_cast<unsigned char>(text[k]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++k;
        } else if (const std::size_t len = c >= 0x80 ? utf8_sequence(text.substr(k)) : 0; len > 0) {
            out.append(text.substr(k, len));
            k += len;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
            // One byte at a time, so that valid text right after a bad byte is still recognised.
            ++k;
        }
        // An escape such as \x1b counts as one character though it takes four columns, so the
        // result can be wider than `max_chars`.
        ++shown;
    }
    return out;
}

std::string display_name(const std::string& name, std::size_t max_chars)
{
    return name == "-" ? "(stdin)" : shorten_for_display(name, max_chars);
}

samples parse_samples(std::string_view bytes)
{
    samples result;
    // Lives as long as the function because `bytes` becomes a view of it after a UTF-16
    // conversion.
    std::string decoded;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        decoded = utf16le_to_utf8(bytes.substr(2));
        bytes = decoded;
    } else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        result.error = read_error{0, "UTF-16 big-endian input is not supported; use UTF-8 or UTF-16LE"};
        return result;
    } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    // Comes after the mark is removed, so a file holding nothing but a byte-order mark is reported
    // as empty too.
    if (bytes.empty()) {
        result.error = read_error{0, "empty input: no samples"};
        return result;
    }

    std::size_t number = 0;
    while (!bytes.empty()) {
        ++number;
        const std::size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!is_timestamp(line)) {
            result.error = read_error{number, "not a timestamp (an optional minus and decimal digits): \"" +
                                                  shorten_for_display(line) + "\""};
            return result;
        }
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
        // The line is already known to be digits with an optional minus, so a failure here means
        // range: 9223372036854775808 is one too many.
        if (ec != std::errc{} || end != line.data() + line.size()) {
            result.error = read_error{
                number, "number outside the signed 64-bit range: \"" + shorten_for_display(line) + "\""};
            return result;
        }
        result.values.push_back(value);
    }
    // With no input the function has returned earlier, so the size here is exactly 1, as the
    // message says.
    if (result.values.size() < 2) {
        result.error = read_error{0, "only 1 sample: at least 2 are needed for a gap"};
    }
    return result;
}

}  // namespace tickstat
