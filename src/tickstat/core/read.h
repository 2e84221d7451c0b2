// Reading probe output as people really have it: from a Linux pipe, a file a
// Windows console wrote, or one that Windows PowerShell 5 re-encoded; and as
// it arrives, so that an endless or huge input is judged by its first bad
// line, not read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tickstat {

struct read_error {
    std::size_t line = 0;  // 1-based; 0 when the error is about the whole input
    std::string message;   // printable UTF-8 only: offending text is escaped
};

// More samples than this in one input are an error: no probe run comes near,
// and it keeps what one input can cost bounded whatever is fed in.
inline constexpr std::size_t max_samples = 1'000'000;

// One input's samples, taken in chunks of any size as they arrive. The input
// is UTF-8 (with or without a byte-order mark) or UTF-16LE with a byte-order
// mark, decided from its first bytes; lines end in LF or CR LF. Every line
// must be an optional minus and decimal digits that fit a signed 64-bit
// integer, and there must be at least two. Memory stays within the samples
// kept plus a line's worth of bytes.
//
// The last line may lack its line feed (hand-made files often do), but the
// probe never leaves one out: a write cut short by a full disk or a
// file-size limit does. So a last line without a line feed counts only when
// it is at least as long as the line before it; a shorter one is a cut
// line, named by cut_line() and left out, and the rest is still summarised.
class sample_reader {
  public:
    // With `max_lines` > 0, the input is complete after that many lines.
    explicit sample_reader(std::size_t max_lines = 0) : max_lines_(max_lines) {}

    // Takes the next bytes. Returns false once no more are wanted: an error
    // was found, or `max_lines` lines were read (the rest is ignored).
    bool feed(std::string_view chunk);
    // The input ended: takes a last line without a line end, and checks that
    // there were samples enough.
    void finish();

    [[nodiscard]] bool done() const { return error_.has_value() || full(); }
    [[nodiscard]] const std::vector<std::int64_t>& values() const { return values_; }
    [[nodiscard]] const std::optional<read_error>& error() const { return error_; }
    // After finish(): the cut last line that was left out, if there was one.
    [[nodiscard]] const std::optional<read_error>& cut_line() const { return cut_; }

  private:
    enum class encoding { undecided, utf8, utf16le };

    bool full() const { return max_lines_ > 0 && values_.size() >= max_lines_; }
    void decide();
    void take_utf8(std::string_view bytes);
    void take_utf16le(std::string_view bytes);
    void take_char(char c);
    void end_line();
    void fail(std::size_t line, std::string message);

    std::size_t max_lines_;
    encoding enc_ = encoding::undecided;
    std::string head_;  // the first bytes, until the encoding is decided
    bool any_content_ = false;
    std::string line_;          // the current line, decoded, up to line_cap bytes
    std::size_t line_len_ = 0;  // its whole length so far
    std::size_t line_no_ = 0;   // lines ended so far
    std::size_t prev_len_ = 0;  // the last ended line's length, without its CR
    int odd_byte_ = -1;         // UTF-16LE: a unit's first byte, awaiting its second
    char16_t high_ = 0;         // UTF-16LE: a high surrogate awaiting its low one
    std::vector<std::int64_t> values_;
    std::optional<read_error> error_;
    std::optional<read_error> cut_;
};

struct samples {
    std::vector<std::int64_t> values;
    std::optional<read_error> error;
    std::optional<read_error> cut_line;
};

// A whole input at once: what sample_reader gives for it.
samples parse_samples(std::string_view bytes);

}  // namespace tickstat
