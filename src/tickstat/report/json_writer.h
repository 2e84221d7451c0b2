// JSON as every report of tickstat's writes it: the writer places the
// commas, line breaks and indents, so no report counts its members by hand.
// A container is written a member a line, indented by two spaces a level,
// or, opened `one_line`, on one line with its members ", " apart; what is
// inside a one-line container stays on its line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tickstat {

class json_writer {
  public:
    enum class style { lines, one_line };

    json_writer& begin_object(style s = style::lines);
    json_writer& begin_array(style s = style::lines);
    // Closes the innermost object or array.
    json_writer& end();
    // The next value's name, inside an object.
    json_writer& key(std::string_view name);
    // A string: `s` escaped (valid UTF-8, as printable and shown names are).
    json_writer& text(const std::string& s);
    // A number (or other literal) already written as JSON has it; an empty
    // one is null.
    json_writer& number(const std::string& written);
    json_writer& boolean(bool b);
    json_writer& null();
    // The document, with a line end; every container must be closed.
    [[nodiscard]] std::string finish();

  private:
    struct level {
        style s;
        bool object;
        bool empty = true;
    };
    // Whether the innermost container is on one line, as it is inside one.
    [[nodiscard]] bool one_line() const;
    void before_value();
    json_writer& open(char bracket, bool object, style s);
    std::vector<level> open_;
    std::string out_;
    bool after_key_ = false;
};

}  // namespace tickstat
