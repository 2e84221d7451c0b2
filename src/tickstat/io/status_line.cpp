#include "tickstat/io/status_line.h"

#include "tickstat/core/stats.h"
#include "tickstat/core/utf8.h"
#include "tickstat/report/format.h"
#include "tickstat/sys/system.h"

namespace tickstat::io {

namespace {

constexpr const char* hint = "Ctrl+C summarises now";

}  // namespace

void status_line::show(const std::string& name, const std::vector<std::int64_t>& v, bool idle)
{
    const auto now = std::chrono::steady_clock::now();
    if (!on() || (!idle && now - drawn_ < std::chrono::milliseconds(100))) {
        return;
    }
    drawn_ = now;
    std::string text = std::to_string(v.size()) + " samples";
    if (idle && v.size() >= 101) {
        // The line a puzzled user must see whole: on a narrow terminal
        // the explanation goes, never the hint.
        const std::string count = text;
        text = count + "; the probe waits 60 s after its last line: " + hint;
        for (const std::string& shorter :
             {count + "; in the probe's closing wait: " + hint, count + "; " + hint, std::string(hint)}) {
            if (display_width(text) < columns_) {
                break;
            }
            text = shorter;
        }
    } else {
        text.insert(0, display_name(name, 30) + ": ");
        if (v.size() >= 2) {
            const wide span = static_cast<wide>(v.back()) - v.front();
            text += ", last gap " + to_string(static_cast<wide>(v.back()) - v[v.size() - 2]) + " ms, mean " +
                    mean_text(span, v.size() - 1, 3) + " ms";
        }
    }
    draw(text);
}
void status_line::erase()
{
    if (shown_ > 0) {
        // Built piece by piece: "literal" + std::string trips a false
        // -Wrestrict in GCC 12's MinGW libstdc++.
        std::string blank(shown_ + 2, ' ');
        blank.front() = '\r';
        blank.back() = '\r';
        sys::write_stderr(blank);
        shown_ = 0;
    }
}

void status_line::draw(std::string text)
{
    // Kept to one terminal line: a wrapped line could not be redrawn.
    while (display_width(text) > columns_ - 1) {
        text.resize(prev_char(text, text.size()));
    }
    const std::size_t width = display_width(text);
    std::string line(1, '\r');
    line += text;
    line.append(shown_ > width ? shown_ - width : 0, ' ');
    sys::write_stderr(line);
    shown_ = width;
}

}  // namespace tickstat::io
