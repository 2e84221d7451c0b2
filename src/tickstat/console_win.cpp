/*
 * Measures the visible console window, not its scroll-back buffer, and switches the C runtime's
 * stdin to untranslated bytes.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "console.h"

namespace tickstat {

std::size_t output_columns() noexcept
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) != 0) {
        // Both edges are inclusive, hence the 1: Left 0 and Right 119 make 120 columns.
        const int cols = info.srWindow.Right - info.srWindow.Left + 1;
        if (cols > 0) {
            return static_cast<std::size_t>(cols);
        }
    }
    return 80;
}

void binary_stdin() noexcept
{
    _setmode(_fileno(stdin), _O_BINARY);
}

}  // namespace tickstat
