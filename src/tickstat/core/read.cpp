#include "tickstat/core/read.h"

#include <algorithm>
#include <charconv>

#include "tickstat/core/utf8.h"

namespace tickstat {

namespace {

// The longest valid line: "-9223372036854775808" and a CR. Anything longer
// is an error as soon as it has come, whether or not a line end follows.
constexpr std::size_t max_line = 21;
// What is kept of a line for its error message: enough for the 40
// characters shown and a sign that there was more.
constexpr std::size_t line_cap = 64;

bool is_timestamp(std::string_view line)
{
    if (!line.empty() && line.front() == '-') {
        line.remove_prefix(1);
    }
    return !line.empty() &&
           std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a timestamp's line may look like once its end was cut off: an
// optional minus and digits, possibly none.
bool is_timestamp_start(std::string_view line)
{
    if (!line.empty() && line.front() == '-') {
        line.remove_prefix(1);
    }
    return std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void sample_reader::fail(std::size_t line, std::string message)
{
    error_ = read_error{line, std::move(message)};
}

void sample_reader::take_char(char c)
{
    if (c == '\n') {
        end_line();
        return;
    }
    any_content_ = true;
    if (line_len_ < line_cap) {
        line_ += c;
    }
    ++line_len_;
}

void sample_reader::end_line()
{
    ++line_no_;
    const bool more = line_len_ > line_.size();
    std::string_view line(line_);
    if (!more && !line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    prev_len_ = more ? line_len_ : line.size();
    // The common case first: a whole line of digits that from_chars takes
    // in one pass; only a line it rejects is looked at again, to say why.
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    const bool whole = ec == std::errc{} && end == line.data() + line.size() && line_len_ <= max_line;
    if (whole && values_.size() == max_samples) {
        fail(line_no_, "more than " + std::to_string(max_samples) + " samples: far more than any probe run");
    } else if (whole) {
        values_.push_back(value);
    } else if (!is_timestamp(line)) {
        fail(line_no_,
             "not a timestamp (an optional minus and decimal digits): \"" + excerpt(line, 40, more) + "\"");
    } else {
        fail(line_no_, "number outside the signed 64-bit range: \"" + excerpt(line, 40, more) + "\"");
    }
    line_.clear();
    line_len_ = 0;
}

void sample_reader::take_utf8(std::string_view bytes)
{
    // A line at a time: what take_char does byte by byte, in bulk.
    while (!bytes.empty() && !done() && line_len_ <= line_cap) {
        const std::size_t lf = bytes.find('\n');
        const std::string_view part = bytes.substr(0, lf);
        if (!part.empty()) {
            any_content_ = true;
            line_.append(part.substr(0, line_cap - std::min(line_len_, line_cap)));
            line_len_ += part.size();
        }
        if (lf == std::string_view::npos) {
            return;
        }
        end_line();
        bytes.remove_prefix(lf + 1);
    }
}

void sample_reader::take_utf16le(std::string_view bytes)
{
    std::string utf8;
    const auto emit = [&](char32_t cp) {
        utf8.clear();
        append_utf8(utf8, cp);
        for (const char c : utf8) {
            take_char(c);
        }
    };
    for (std::size_t k = 0; k < bytes.size() && !done() && line_len_ <= line_cap; ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        if (odd_byte_ < 0) {
            odd_byte_ = b;
            continue;
        }
        const auto u = static_cast<char16_t>(odd_byte_ | (b << 8));
        odd_byte_ = -1;
        // Lone surrogates become U+FFFD, so that they show in an error
        // rather than vanish.
        if (high_ != 0) {
            const char16_t high = high_;
            high_ = 0;
            if (u >= 0xDC00 && u < 0xE000) {
                emit(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (u - 0xDC00));
                continue;
            }
            emit(0xFFFD);
        }
        if (u >= 0xD800 && u < 0xDC00) {
            high_ = u;
        } else {
            emit(u >= 0xDC00 && u < 0xE000 ? char32_t{0xFFFD} : char32_t{u});
        }
    }
}

void sample_reader::decide()
{
    const std::string head = std::move(head_);
    head_.clear();
    const std::string_view h(head);
    if (h.substr(0, 2) == "\xFF\xFE") {
        enc_ = encoding::utf16le;
        take_utf16le(h.substr(2));
    } else if (h.substr(0, 2) == "\xFE\xFF") {
        fail(0, "UTF-16 big-endian input is not supported; use UTF-8 or UTF-16LE");
    } else {
        enc_ = encoding::utf8;
        take_utf8(h.substr(0, 3) == "\xEF\xBB\xBF" ? h.substr(3) : h);
    }
}

bool sample_reader::feed(std::string_view chunk)
{
    if (done()) {
        return false;
    }
    if (enc_ == encoding::undecided) {
        const std::size_t take = std::min(chunk.size(), 3 - head_.size());
        head_.append(chunk.substr(0, take));
        chunk.remove_prefix(take);
        const bool bom16 = head_ == "\xFF\xFE" || head_ == "\xFE\xFF";
        if (head_.size() < 3 && !bom16) {
            return true;
        }
        decide();
    }
    if (enc_ == encoding::utf16le) {
        take_utf16le(chunk);
    } else if (enc_ == encoding::utf8) {
        take_utf8(chunk);
    }
    if (!done() && line_len_ > max_line) {
        // No valid line is this long: say so now rather than wait for a
        // line end that may never come.
        end_line();
    }
    return !done();
}

void sample_reader::finish()
{
    if (error_) {
        return;
    }
    if (!full()) {
        if (enc_ == encoding::undecided) {
            decide();
        }
        // An odd last byte or a high surrogate with nothing after it: shown
        // as U+FFFD in the last line's error, as any broken unit is.
        if (odd_byte_ >= 0 || high_ != 0) {
            odd_byte_ = -1;
            high_ = 0;
            std::string bad;
            append_utf8(bad, 0xFFFD);
            take_utf8(bad);
        }
        if (!error_ && line_len_ > 0) {
            std::string_view last(line_);
            if (!last.empty() && last.back() == '\r') {
                last.remove_suffix(1);
            }
            if (line_no_ > 0 && line_len_ <= line_cap && last.size() < prev_len_ &&
                is_timestamp_start(last)) {
                cut_ = read_error{line_no_ + 1,
                                  "a cut line, left out: \"" + excerpt(last) +
                                      "\" (it has no line end and is shorter than the line before)"};
                line_.clear();
                line_len_ = 0;
            } else {
                end_line();
            }
        }
    }
    if (error_) {
        return;
    }
    if (!any_content_) {
        fail(0, "empty input: no samples");
    } else if (values_.size() < 2) {
        fail(0, "only 1 sample: at least 2 are needed for a gap");
    }
}

samples parse_samples(std::string_view bytes)
{
    sample_reader reader;
    reader.feed(bytes);
    reader.finish();
    return {reader.values(), reader.error(), reader.cut_line()};
}

}  // namespace tickstat
