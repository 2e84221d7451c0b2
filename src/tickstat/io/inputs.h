// Reading tickstat's inputs through the system layer: the names given
// turned into the inputs to read, each read as it arrives, and every one
// either summarised once or named, with the reason, as left out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tickstat/core/fleet.h"
#include "tickstat/io/status_line.h"

namespace tickstat::io {

// Says a message to the user as it happens ("NAME: reason").
using say_fn = std::function<void(const std::string&)>;

// The first few of `names` as messages show them, and how many more of
// `total` (0: of `names`).
std::string some_names(const std::vector<std::string>& names, std::size_t total = 0);

struct gathered {
    std::vector<std::string> names;  // to read, in order
    std::vector<left_out> left;      // named and left out already
};
// A directory (a snapshot of a fleet) gives its regular files, each a
// host's one run, and its folders, each a host's several runs, in name
// order; hidden entries are passed over, and said. An entry it cannot look
// at, and a directory with nothing in it, are left out, and said. With
// `files_are_runs` (a history), a directory of files and no folder is one
// host's folder of runs.
gathered gather_inputs(const std::vector<std::string>& given, const say_fn& say, bool files_are_runs = false);
// Whether a name gather_inputs gave is a host's folder: it ends in "/",
// which no file's name does, so that telling costs no look at the disk.
bool is_host_folder(const std::string& name);

struct read_options {
    std::size_t lines = 0;    // each input is complete after this many lines; 0: at its end
    bool keep_series = true;  // keep each input's gaps one by one, not just its figures
    // Otherwise, the gaps of inputs that are not fine, up to this many in all.
    std::size_t unfine_gaps = 0;
};
// While one lives, Ctrl+C ends the read of the input being read (the first
// time) instead of the process.
class catching_interrupts {
  public:
    catching_interrupts();
    ~catching_interrupts();
    catching_interrupts(const catching_interrupts&) = delete;
    catching_interrupts& operator=(const catching_interrupts&) = delete;
};

// Reads `names` in order, each up to its end, its first bad line, or
// `lines` lines, into `inputs` (a folder as one host, from all its runs), or into `left` with the reason,
// said as well. A file named twice is read once. After Ctrl+C (under catching_interrupts) the input being
// read is summarised as far as it came and the rest are left unread; then it returns false.
bool read_inputs(const std::vector<std::string>& names, const read_options& o, status_line& status,
                 const say_fn& say, std::vector<input>& inputs, std::vector<left_out>& left);

}  // namespace tickstat::io
