// tickprobe: sleeps 1 ms 101 times and prints the wall clock, in whole
// milliseconds since the Unix epoch, straight after each sleep; then stays
// alive 60 s in silence. The gaps between lines show what a 1 ms sleep really
// costs on this host and how coarse its clock is.

#include <cstdint>

#include "probe/platform.h"
#include "probe/timeconv.h"

int main()
{
    // Each sleep is relative to its own request, not to a schedule: whatever
    // a pass costs on top of the sleep is part of what the output shows.
    for (std::int64_t i = 0;; ++i) {
        tickprobe::sleep_ns(1000000);
        // The clock is read first, before anything else happens in the pass,
        // so that formatting and writing never sit inside a measurement.
        const std::int64_t ms = tickprobe::now_ns() / 1000000;
        tickprobe::write_out(tickprobe::line(ms).bytes());
        if (i == 100) {
            break;
        }
    }
    // The closing wait is part of the probe's contract: callers rely on the
    // process staying alive, and silent, for 60 s after the last line.
    tickprobe::sleep_ns(60000000000);
    return 0;
}
