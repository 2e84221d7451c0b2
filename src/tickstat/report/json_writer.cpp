/*
 * Builds JSON by appending to one string while a stack holds the containers still open. Keys and
 * values alike pass through before_value(), which writes the comma and the line break or space.
 * Calls have to nest: a key before each member's value in an object, an end() for each begin, and
 * finish() last.
 */
#include "tickstat/report/json_writer.h"

#include <cassert>

#include "tickstat/report/format.h"

namespace tickstat {

// One such level anywhere on the stack is enough, so a container opened with the default style
// inside it stays on the line too.
bool json_writer::one_line() const
{
    for (const level& l : open_) {
        if (l.s == style::one_line) {
            return true;
        }
    }
    return false;
}

void json_writer::before_value()
{
    // The separator went out before the key, so the value after it only clears the flag.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (open_.empty()) {
        return;
    }
    level& l = open_.back();
    if (!l.empty) {
        out_ += ',';
    }
    if (one_line()) {
        out_ += l.empty ? "" : " ";
    } else {
        out_ += '\n';
        out_.append(2 * open_.size(), ' ');
    }
    l.empty = false;
}

json_writer& json_writer::open(char bracket, bool object, style s)
{
    // Must come before the push: the bracket is itself a member of the enclosing container.
    before_value();
    out_ += bracket;
    open_.push_back({s, object});
    return *this;
}

json_writer& json_writer::begin_object(style s)
{
    return open('{', true, s);
}

json_writer& json_writer::begin_array(style s)
{
    return open('[', false, s);
}

json_writer& json_writer::end()
{
    assert(!open_.empty() && !after_key_);
    // Asked before the pop, while the closing container's own style still counts.
    const bool was_one_line = one_line();
    const level l = open_.back();
    open_.pop_back();
    if (!was_one_line && !l.empty) {
        out_ += '\n';
        out_.append(2 * open_.size(), ' ');
    }
    out_ += l.object ? '}' : ']';
    return *this;
}

json_writer& json_writer::key(std::string_view name)
{
    assert(!open_.empty() && open_.back().object && !after_key_);
    before_value();
    out_ += json_string(std::string(name));
    out_ += ": ";
    after_key_ = true;
    return *this;
}

json_writer& json_writer::text(const std::string& s)
{
    before_value();
    out_ += json_string(s);
    return *this;
}

json_writer& json_writer::number(const std::string& written)
{
    before_value();
    out_ += written.empty() ? "null" : written;
    return *this;
}

json_writer& json_writer::boolean(bool b)
{
    before_value();
    out_ += b ? "true" : "false";
    return *this;
}

json_writer& json_writer::null()
{
    before_value();
    out_ += "null";
    return *this;
}

std::string json_writer::finish()
{
    assert(open_.empty());
    return out_ + "\n";
}

}  // namespace tickstat
