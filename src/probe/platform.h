// The three things the probe needs from the operating system. Each platform
// supplies them in one file (posix/platform.cpp, win/platform.cpp) with the
// same contract, so the probe's logic never sees a platform type.
#pragma once

#include <cstdint>
#include <string_view>

namespace tickprobe {

// Suspends the calling thread for at least `ns` nanoseconds, measured from
// the call. Interruptions are resumed, never cut short. A request of zero or
// less returns at once.
void sleep_ns(std::int64_t ns) noexcept;

// The wall clock (it follows every adjustment of the system time) as signed
// nanoseconds since 1970-01-01 00:00:00 UTC. A reading that does not fit in
// 64 bits saturates at the nearer limit.
std::int64_t now_ns() noexcept;

// Hands `bytes` to the inherited standard output in a single write, with no
// buffering and no translation. An output that is only busy (full for now,
// or taking part of the bytes) gets the rest once it has room, as a blocking
// one would. Failure (no standard output, a closed pipe, a full disk, a
// file-size limit) is deliberately ignored: no message, no retry.
void write_out(std::string_view bytes) noexcept;

}  // namespace tickprobe
