// What tickstat needs from the operating system, one file per platform
// (posix.cpp, win.cpp) with the same contract, tested by tests/sys_test.cpp
// against each. Every name and text crossing this line is UTF-8; on Windows
// the file converts to and from UTF-16 itself, so that any file name opens
// and shows as it is. Nothing here knows what tickstat does.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tickstat::sys {

// The program's arguments, its name first, as UTF-8: on Windows from the
// wide command line, not the C runtime's argv, which holds them in the ANSI
// code page ("??.txt" for a CJK name).
std::vector<std::string> arguments(int argc, char** argv);

// Readies the process's standard streams before anything is opened: a
// standard stream that was closed gets a placeholder, so that no file
// opened later takes its number (and a report meant for standard output
// goes into it); and a file-size limit or a reader gone from a pipe makes a
// write fail, to be reported, rather than end the process before the other
// reports are written.
void prepare_streams();

// The width of the terminal that standard output is; when it is not one,
// COLUMNS where that is a width (what `COLUMNS=200 tickstat ... > file`
// asks for), else 80. Of standard error's, or 0 when standard error is not
// a terminal.
std::size_t output_columns() noexcept;
// How many lines the terminal that standard output is shows at once; 0
// when it is not one, or does not say.
std::size_t output_rows() noexcept;
// COLUMNS as a width, or `otherwise` where it is unset or no width.
std::size_t columns_from_environment(std::size_t otherwise) noexcept;
std::size_t error_columns() noexcept;
bool output_is_terminal() noexcept;
// Whether standard output is a terminal that shows colour and the user has
// not turned it off: NO_COLOR set and not empty (https://no-color.org), or
// TERM=dumb.
bool output_takes_colour() noexcept;
// NO_COLOR and TERM's part of that, the same on each platform.
bool colour_allowed_by_environment() noexcept;

// Which file a name or a standard stream is, so that two names for one file
// are seen to be one.
struct file_id {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    auto operator<=>(const file_id&) const = default;
};

enum class kind { missing, regular, directory, other };

// `other` without an `id`: something is there but cannot be opened (with
// `read_head`, a regular file that cannot be opened to be read).
struct path_info {
    kind what = kind::missing;
    const char* nature = "";  // with `other`, what it is, as a refusal says it: "a FIFO", "a device"
    std::optional<file_id> id;
    std::string head;  // with `read_head`, a regular file's first bytes (up to 4 KiB)
};
path_info inspect(const std::string& path, bool read_head = false);

// What a directory holds for tickstat: its regular files (following links),
// as paths beginning with `dir`, in no particular order; its folders; and
// the entries that are neither, each with the reason: one that could not be
// looked at (a broken link, a link into a directory that may not be read)
// with the system's, and a FIFO, device or socket, which is no run, as
// "it is a FIFO, not a regular file".
struct listing {
    struct problem {
        std::string path;
        std::string reason;
    };
    std::vector<std::string> files;
    std::vector<problem> problems;
    std::vector<std::string> directories;  // the names of its subdirectories, for a hint
};
// False with the system's reason when the directory itself cannot be read.
bool list_directory(const std::string& dir, listing& found, std::string& reason);
std::optional<file_id> stdout_id();
std::optional<file_id> stdin_id();

// Where an input's bytes come from: a file by name, or standard input for
// "-", read as bytes (no CR LF translation, no end at Ctrl+Z).
class source {
  public:
    source() = default;
    source(const source&) = delete;
    source& operator=(const source&) = delete;
    ~source();

    // False with the system's reason when it cannot be opened.
    bool open(const std::string& name, std::string& reason);
    // Which file it is, where the system can tell (not for every pipe).
    [[nodiscard]] std::optional<file_id> id() const;

    enum class got { data, end, idle, interrupted, failed };
    // Waits up to `timeout_ms` (-1: as long as it takes) for bytes and reads
    // what has come, up to `size`. `idle`: nothing came in that time;
    // `interrupted`: Ctrl+C, see catch_interrupts.
    got read(char* buf, std::size_t size, std::size_t& n, int timeout_ms, std::string& reason);

  private:
    std::intptr_t handle_ = -1;
    bool owned_ = false;
    bool regular_ = false;  // a regular file has bytes or its end at once: no waiting
    std::optional<file_id> id_;
};

// While on, the first Ctrl+C (SIGINT, or the console's Ctrl+C and Ctrl+Break
// on Windows) ends whatever source::read is waiting for, and every read
// after it, with `interrupted`; the second ends the process at once, as
// Ctrl+C does by default.
void catch_interrupts(bool on);

// Creates or replaces the regular file at `path` with `bytes` without ever
// leaving it half written: the bytes go to a new file beside it, which is
// renamed over it only once complete and on disk. A symbolic link is
// followed as link_end follows it, even to a file that is not there yet
// (refused where link_end refuses), and a replaced file keeps its
// permissions; with `readable_by_all`, it is made readable by every
// user whatever the umask (0644 on POSIX when new): a metrics file read by
// an exporter that runs as another user. Windows files inherit their folder's
// access rules either way. A replaced file keeps its owner and group where
// the writer may give them (as root); where it may not, the file is
// replaced all the same and `note`, when given, says whose it now is.
bool replace_file(const std::string& path, std::string_view bytes, std::string& reason,
                  bool readable_by_all = false, std::string* note = nullptr);
// Removes what replace_file left beside `path` when a writer died before
// its rename: its temporary files, by their pattern, once they are older
// than a minute. Only for a writer that holds `path`'s lock, so that no
// live writer's file is taken for a dead one's.
void remove_stale_temporaries(const std::string& path);
// The path of a file beside `path` (the end of its links), named for it
// with `suffix` added: the name cut short, where the whole would be longer
// than the file system takes, so that any name that can be written has one.
std::string name_beside(const std::string& path, std::string_view suffix);
// `path` made absolute, its "." and ".." and links resolved, as the system
// resolves it; `path` itself where the system cannot (it is not there).
std::string full_path(const std::string& path);
// The characters that separate the parts of a path: "/" on POSIX, where a
// backslash is part of a name, and both slashes on Windows.
const char* path_separators() noexcept;

// Where a chain of symbolic links from `path` ends: `path` itself when it
// is not a link, and a link to a file not there yet ends at that file's
// name, which is what a shell's > would create. The file replace_file
// replaces. Nothing, with `reason` (a refusal's sentence: "it ..."), where
// a link on the way may not be followed: a loop, or a chain longer than the
// system follows; or a link in a sticky folder that others may write, owned
// by neither this user nor the folder's owner, which Linux refuses to
// follow under fs.protected_symlinks and which is refused here whatever
// that setting says. On Windows, where a link itself is replaced, `path`.
std::optional<std::string> link_end(const std::string& path, std::string& reason);

// An exclusive lock on the file at `path`, made when missing and never
// removed (removing it would let the next two writers lock two different
// files), held until destruction or the process's end, however it ends.
// For writers that read a file before they replace it: each waits for the
// one before to have replaced it.
class file_lock {
  public:
    file_lock() = default;
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;
    ~file_lock();

    enum class got { locked, busy, failed };
    // Waits up to `timeout_ms` for the lock on the file that guards
    // `guarded`. Made, it takes `guarded`'s permissions (0644 while there is
    // none), so that whoever may replace that file may take its lock. Never
    // taken through anything but a regular file: whatever else is there (a
    // FIFO, whose opening would wait for a writer; a directory) fails at
    // once. `busy`: another process held it all that time; `failed`: with
    // the reason.
    got acquire(const std::string& path, const std::string& guarded, int timeout_ms, std::string& reason);

  private:
    std::intptr_t handle_ = -1;
};

// Standard output, each write checked; close_stdout reports what only
// closing tells (a delayed write error on a network file system, say).
bool write_stdout(std::string_view bytes, std::string& reason);
// Whether a write to standard output failed because its reader is gone: a
// pipe to head that has had what it wanted (EPIPE; on Windows, a pipe
// broken or being closed).
bool stdout_reader_gone() noexcept;
bool close_stdout(std::string& reason);

// A message on standard error; on a Windows console, shown as UTF-16 so that
// names in any script appear as they are.
void write_stderr(std::string_view text) noexcept;

}  // namespace tickstat::sys
