// While tickstat waits on an input that a terminal user watches (typically
// `tickprobe | tickstat`, which stays open 60 s after the last line), one
// line on standard error says what has come so far. Nothing of it appears
// when standard error is a file or a pipe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tickstat::io {

class status_line {
  public:
    // `columns`: standard error's width, 0 when it is not a terminal.
    explicit status_line(std::size_t columns) : columns_(columns) {}
    [[nodiscard]] bool on() const { return columns_ > 0; }

    // Redrawn at most ten times a second, and on every idle wait.
    void show(const std::string& name, const std::vector<std::int64_t>& v, bool idle);
    void erase();

  private:
    void draw(std::string text);

    std::size_t columns_;
    std::size_t shown_ = 0;
    std::chrono::steady_clock::time_point drawn_{};
};

}  // namespace tickstat::io
