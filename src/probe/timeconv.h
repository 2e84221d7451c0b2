// Arithmetic shared by every platform: turning the systems' own clock
// representations into signed 64-bit nanoseconds since the Unix epoch,
// turning nanosecond requests into the coarser units that sleep calls take,
// and formatting a timestamp as an output line. Kept free of platform types
// so that it is tested natively whatever the target.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace tickprobe {

inline constexpr std::int64_t ns_per_s = 1'000'000'000;
inline constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// A POSIX timespec as nanoseconds; `nsec` is in [0, 1e9) as the kernel
// returns it. Exact wherever the result fits, saturating elsewhere.
constexpr std::int64_t ns_from_timespec(std::int64_t sec, std::int64_t nsec) noexcept
{
    // Before the epoch, borrow a second so that the two parts share a sign:
    // then the last representable second (-9223372037 s + 0.145224192 s) is
    // exact instead of overflowing in the multiplication.
    if (sec < 0 && nsec > 0) {
        sec += 1;
        nsec -= ns_per_s;
    }
    std::int64_t whole = 0;
    if (__builtin_mul_overflow(sec, ns_per_s, &whole)) {
        return sec < 0 ? int64_min : int64_max;
    }
    std::int64_t sum = 0;
    if (__builtin_add_overflow(whole, nsec, &sum)) {
        return nsec < 0 ? int64_min : int64_max;
    }
    return sum;
}

// 100-nanosecond ticks between 1601-01-01 (the Windows FILETIME epoch) and
// 1970-01-01.
inline constexpr std::uint64_t filetime_unix_epoch = 116'444'736'000'000'000;

// A Windows FILETIME (100 ns ticks since 1601-01-01 UTC) as nanoseconds since
// the Unix epoch. Only about 292 years either side of 1970 fit; the rest,
// including 1601 itself, saturates.
constexpr std::int64_t ns_from_filetime(std::uint64_t ticks) noexcept
{
    constexpr std::uint64_t max_ticks = static_cast<std::uint64_t>(int64_max / 100);
    constexpr std::uint64_t min_ticks = static_cast<std::uint64_t>(-(int64_min / 100));
    if (ticks >= filetime_unix_epoch) {
        const std::uint64_t after = ticks - filetime_unix_epoch;
        return after > max_ticks ? int64_max : static_cast<std::int64_t>(after) * 100;
    }
    const std::uint64_t before = filetime_unix_epoch - ticks;
    return before > min_ticks ? int64_min : -static_cast<std::int64_t>(before) * 100;
}

// Sleep calls that count in coarser units must round up, never down, so that
// a sleep lasts at least what was asked. Non-positive requests give 0.
constexpr std::int64_t ceil_units(std::int64_t ns, std::int64_t ns_per_unit) noexcept
{
    if (ns <= 0) {
        return 0;
    }
    return ns / ns_per_unit + (ns % ns_per_unit != 0 ? 1 : 0);
}

// One output line: an optional minus sign, the decimal digits and a line
// feed. "-9223372036854775808\n" is the longest, at 21 bytes.
class line {
  public:
    explicit line(std::int64_t value) noexcept
    {
        const auto res = std::to_chars(buf_.data(), buf_.data() + buf_.size() - 1, value);
        *res.ptr = '\n';
        size_ = static_cast<std::size_t>(res.ptr - buf_.data()) + 1;
    }
    [[nodiscard]] std::string_view bytes() const noexcept { return {buf_.data(), size_}; }

  private:
    std::array<char, 21> buf_{};
    std::size_t size_ = 0;
};

}  // namespace tickprobe
