// The probe's platform facilities on Windows (x86-64 console programs).

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it depends on.
#include <timeapi.h>

#include "probe/platform.h"
#include "probe/timeconv.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace tickprobe {

namespace {

// The default Windows tick is 15.625 ms, so a plain Sleep(1) would show the
// tick rather than what the host can do. A high-resolution waitable timer
// (Windows 10 1803 and later) gets there without changing the timer
// resolution of every other process. Older systems refuse the flag; there
// the process raises the resolution to 1 ms for its own lifetime instead.
HANDLE high_resolution_timer() noexcept
{
#ifdef TICKPROBE_TEST_WITHOUT_HIGH_RESOLUTION_TIMER
    // A test build: behave as a system that refuses the flag, so that the
    // fallback is exercised on systems that have it.
    HANDLE timer = nullptr;
#else
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_MODIFY_STATE | SYNCHRONIZE);
#endif
    if (timer == nullptr) {
        timeBeginPeriod(1);
    }
    return timer;
}

}  // namespace

void sleep_ns(std::int64_t ns) noexcept
{
    static const HANDLE timer = high_resolution_timer();

    if (ns <= 0) {
        return;
    }
    if (timer != nullptr) {
        LARGE_INTEGER due{};
        // Negative due times are relative, in 100 ns units.
        due.QuadPart = -ceil_units(ns, 100);
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != 0 &&
            WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0) {
            return;
        }
    }
    // Sleep takes a DWORD of milliseconds in which INFINITE is reserved, so
    // very long requests are slept in pieces.
    std::int64_t ms = ceil_units(ns, 1000000);
    while (ms > 0) {
        const std::int64_t piece = ms < INFINITE - 1 ? ms : INFINITE - 1;
        Sleep(static_cast<DWORD>(piece));
        ms -= piece;
    }
}

std::int64_t now_ns() noexcept
{
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    return ns_from_filetime((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

void write_out(std::string_view bytes) noexcept
{
    // WriteFile on the raw handle: no CRT stdio, so no text-mode LF to CRLF
    // translation and no buffering. Without a standard output the handle is
    // null or invalid and the write simply fails. A write that succeeds with
    // fewer bytes than asked leaves the rest of the line to go.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == 0 ||
            written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

}  // namespace tickprobe
