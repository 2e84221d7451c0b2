/*
 * Reads the terminal's width by ioctl; a terminal that reports 0 columns counts as 80.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "console.h"

namespace tickstat {

std::size_t output_columns() noexcept
{
    winsize ws{};
    if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        return ws.ws_col;
    }
    return 80;
}

// POSIX streams have no text mode to leave.
void binary_stdin() noexcept {}

}  // namespace tickstat
