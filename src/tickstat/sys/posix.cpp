// tickstat's system layer on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "tickstat/sys/system.h"

namespace tickstat::sys {

namespace {

std::string reason_of(int err)
{
    return std::strerror(err);
}

std::size_t columns_of(int fd, std::size_t otherwise)
{
    winsize ws{};
    if (isatty(fd) == 1 && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        return ws.ws_col;
    }
    return isatty(fd) == 1 ? 80 : otherwise;
}

bool write_all(int fd, std::string_view bytes, std::string& reason, int* error = nullptr)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
                const int err = errno;
                reason = reason_of(err);
                if (error != nullptr) {
                    *error = err;
                }
                return false;
            }
        } else {
            const int err = n < 0 ? errno : EIO;
            reason = reason_of(err);
            if (error != nullptr) {
                *error = err;
            }
            return false;
        }
    }
    return true;
}

file_id id_of(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Ctrl+C while reading: the handler notes it, wakes the poll in source::read
// through a pipe of its own (a signal that lands just before poll would
// otherwise be missed), and leaves the next Ctrl+C to the default action.
volatile std::sig_atomic_t got_interrupt = 0;
int wake_fds[2] = {-1, -1};

extern "C" void on_interrupt(int)
{
    const int saved = errno;
    got_interrupt = 1;
    std::signal(SIGINT, SIG_DFL);
    const char byte = 1;
    static_cast<void>(::write(wake_fds[1], &byte, 1));
    errno = saved;
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv)
{
    return {argv, argv + argc};
}

void prepare_streams()
{
    // Opened the wrong way round: the placeholder reads as nothing and
    // fails every write.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) < 0) {
            ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        }
    }
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

std::size_t output_columns() noexcept
{
    return columns_of(STDOUT_FILENO, columns_from_environment(80));
}

std::size_t output_rows() noexcept
{
    winsize ws{};
    return isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 ? ws.ws_row : 0;
}

bool output_is_terminal() noexcept
{
    return isatty(STDOUT_FILENO) == 1;
}

bool output_takes_colour() noexcept
{
    return output_is_terminal() && colour_allowed_by_environment();
}

std::size_t error_columns() noexcept
{
    return columns_of(STDERR_FILENO, 0);
}

namespace {

// What is at a path that is neither a regular file nor a directory, as a
// refusal says it.
const char* nature_of(mode_t mode)
{
    return S_ISFIFO(mode)                   ? "a FIFO"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
           : S_ISSOCK(mode)                 ? "a socket"
                                            : "something else";
}

std::string not_regular(mode_t mode)
{
    return std::string("it is ") + (S_ISDIR(mode) ? "a directory" : nature_of(mode)) + ", not a regular file";
}

}  // namespace

path_info inspect(const std::string& path, bool read_head)
{
    path_info info;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return info;
    }
    info.id = id_of(st);
    info.what = S_ISREG(st.st_mode) ? kind::regular : S_ISDIR(st.st_mode) ? kind::directory : kind::other;
    if (info.what == kind::other) {
        info.nature = nature_of(st.st_mode);
    }
    if (info.what == kind::regular && read_head) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            // Unknown, so not known to be a report: as on Windows, where
            // such a file cannot even be looked at.
            info.what = kind::other;
            info.id.reset();
            return info;
        }
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            info.head.assign(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
    }
    return info;
}

bool list_directory(const std::string& dir, listing& found, std::string& reason)
{
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        reason = reason_of(errno);
        return false;
    }
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    listing here;
    for (;;) {
        // readdir says "no more" and "failed" alike, apart from errno, which
        // must not be left over from an entry's stat.
        errno = 0;
        const dirent* e = ::readdir(d);
        if (e == nullptr) {
            break;
        }
        std::string path = prefix + e->d_name;
        if (e->d_type == DT_REG) {
            here.files.push_back(std::move(path));
            continue;
        }
        const std::string name = e->d_name;
        if (e->d_type == DT_DIR && name != "." && name != "..") {
            here.directories.push_back(name);
            continue;
        }
        // A link, or a file system that does not give the type, is asked;
        // so is a FIFO, device or socket, which is no run, and said.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            here.problems.push_back({std::move(path), reason_of(errno)});
        } else if (S_ISREG(st.st_mode)) {
            here.files.push_back(std::move(path));
        } else if (S_ISDIR(st.st_mode)) {
            if (name != "." && name != "..") {
                here.directories.push_back(name);
            }
        } else {
            here.problems.push_back({std::move(path), not_regular(st.st_mode)});
        }
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0) {
        reason = reason_of(err);
        return false;
    }
    found.files.insert(found.files.end(), here.files.begin(), here.files.end());
    found.problems.insert(found.problems.end(), here.problems.begin(), here.problems.end());
    found.directories.insert(found.directories.end(), here.directories.begin(), here.directories.end());
    return true;
}

namespace {

std::optional<file_id> id_of_fd(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    return id_of(st);
}

}  // namespace

std::optional<file_id> stdout_id()
{
    return id_of_fd(STDOUT_FILENO);
}

std::optional<file_id> stdin_id()
{
    return id_of_fd(STDIN_FILENO);
}

source::~source()
{
    if (owned_) {
        ::close(static_cast<int>(handle_));
    }
}

bool source::open(const std::string& name, std::string& reason)
{
    if (name == "-") {
        handle_ = STDIN_FILENO;
        id_ = id_of_fd(STDIN_FILENO);
        return true;
    }
    // Non-blocking open, so that a FIFO without a writer yet does not hang
    // here; the reads that follow wait in poll instead.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = reason_of(errno);
        return false;
    }
    handle_ = fd;
    owned_ = true;
    // A regular file ignores O_NONBLOCK; anything else is read blocking,
    // waiting in poll.
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        id_ = id_of(st);
        regular_ = S_ISREG(st.st_mode);
    }
    if (!regular_) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return true;
}

std::optional<file_id> source::id() const
{
    return id_;
}

source::got source::read(char* buf, std::size_t size, std::size_t& n, int timeout_ms, std::string& reason)
{
    const int fd = static_cast<int>(handle_);
    for (;;) {
        if (got_interrupt != 0) {
            return got::interrupted;
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_fds[0], POLLIN, 0}};
        const int ready = regular_ ? 1 : ::poll(p, wake_fds[0] >= 0 ? 2 : 1, timeout_ms);
        if (ready == 0) {
            return got::idle;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            reason = reason_of(errno);
            return got::failed;
        }
        if ((p[1].revents & POLLIN) != 0) {
            return got::interrupted;
        }
        const ssize_t r = ::read(fd, buf, size);
        if (r > 0) {
            n = static_cast<std::size_t>(r);
            return got::data;
        }
        if (r == 0) {
            return got::end;
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            continue;
        }
        reason = reason_of(errno);
        return got::failed;
    }
}

void catch_interrupts(bool on)
{
    if (on) {
        if (wake_fds[0] < 0 && ::pipe(wake_fds) == 0) {
            for (const int fd : wake_fds) {
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
                ::fcntl(fd, F_SETFL, O_NONBLOCK);
            }
        }
        struct sigaction sa {};
        sa.sa_handler = on_interrupt;  // no SA_RESTART: a blocked read must return
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, nullptr);
    } else {
        std::signal(SIGINT, SIG_DFL);
    }
}

const char* path_separators() noexcept
{
    return "/";
}

std::string full_path(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string out = resolved;
    std::free(resolved);
    return out;
}

namespace {

// The parts of `path` between its slashes, the last first, ready to be
// taken from the back.
void push_parts(const std::string& path, std::vector<std::string>& parts)
{
    std::size_t end = path.size();
    for (;;) {
        const std::size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
        if (end > begin) {
            parts.push_back(path.substr(begin, end - begin));
        }
        if (slash == std::string::npos) {
            return;
        }
        end = slash;
    }
}

}  // namespace

std::optional<std::string> link_end(const std::string& path, std::string& reason)
{
    // Walked a part at a time, as the kernel resolves a path, so that every
    // link on the way is seen, a folder's as well as the file's: `done` is
    // always free of links, and a link's target takes its place.
    std::vector<std::string> todo;
    push_parts(path, todo);
    std::string done = !path.empty() && path.front() == '/' ? "/" : "";
    // The kernel's own limit on the links one lookup follows.
    constexpr int most_links = 40;
    int links = 0;
    while (!todo.empty()) {
        const std::string part = std::move(todo.back());
        todo.pop_back();
        if (part == ".") {
            continue;
        }
        std::string next = done;
        if (!next.empty() && next.back() != '/') {
            next += '/';
        }
        next += part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            done = std::move(next);
            continue;
        }
        if (++links > most_links) {
            reason = "it cannot be opened: " + reason_of(ELOOP);
            return std::nullopt;
        }
        // fs.protected_symlinks' rule, kept whether or not it is on: in a
        // sticky folder that others may write (/tmp), a link is followed
        // only when the follower or the folder's owner owns it, or anyone
        // could have a writer as root create a file wherever they liked.
        struct stat folder {};
        if (::stat(done.empty() ? "." : done.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
            (folder.st_mode & S_IWOTH) != 0 && st.st_uid != ::geteuid() && st.st_uid != folder.st_uid) {
            reason = std::string(todo.empty() ? "it is" : "it leads through") +
                     " a link in a sticky folder that others may write, and neither you nor the folder's "
                     "owner owns it: the system does not follow such links";
            return std::nullopt;
        }
        std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(next.c_str(), to.data(), to.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) {
            // Changed under us, or empty: the name as it is, for the
            // write to fail on, or succeed, as the system decides.
            done = std::move(next);
            continue;
        }
        to.resize(static_cast<std::size_t>(n));
        if (to.front() == '/') {
            // Not done = "/": GCC 12 (for arm64) warns of an overlap there
            // that cannot be.
            done.assign(1, '/');
        }
        push_parts(to, todo);
    }
    return done.empty() ? "." : done;
}

namespace {

// A path split where its last part begins: "dir/" (or "") and the name.
std::pair<std::string, std::string> split_name(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {"", path};
    }
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// `name` cut, where need be, so that `extra` more bytes fit the longest name
// the directory takes; never inside a UTF-8 sequence.
std::string fitted(const std::string& dir, std::string name, std::size_t extra)
{
    const long most = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    const std::size_t limit = most > 0 ? static_cast<std::size_t>(most) : 255;
    if (name.size() + extra > limit && limit > extra) {
        std::size_t keep = limit - extra;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
            --keep;
        }
        name.resize(keep);
    }
    return name;
}

// replace_file's temporary files for `target`: "dir/.NAME.tickstat-" then
// six characters mkstemp chose, NAME cut to fit. The word is what tells
// them from a user's own ".m.prom.backup", which is never taken for one.
constexpr std::size_t temp_random = 6;
constexpr std::string_view temp_marker = "tickstat-";
std::string temp_prefix(const std::string& target)
{
    const auto [dir, name] = split_name(target);
    return dir + "." + fitted(dir, name, 2 + temp_marker.size() + temp_random) + "." +
           std::string(temp_marker);
}

}  // namespace

std::string name_beside(const std::string& path, std::string_view suffix)
{
    std::string ignored;
    const auto [dir, name] = split_name(link_end(path, ignored).value_or(path));
    return dir + fitted(dir, name, suffix.size()) + std::string(suffix);
}

void remove_stale_temporaries(const std::string& path)
{
    std::string ignored;
    const std::string prefix = temp_prefix(link_end(path, ignored).value_or(path));
    const auto [dir, start] = split_name(prefix);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) {
        return;
    }
    // A writer running as root gives its temporary the owner of the file it
    // replaces, before it writes: a dead one's may be that user's.
    struct stat target {};
    const uid_t owner = ::stat(path.c_str(), &target) == 0 ? target.st_uid : ::geteuid();
    const std::time_t before = std::time(nullptr) - 60;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() != start.size() + temp_random || name.compare(0, start.size(), start) != 0 ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(start.size()), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
            continue;
        }
        // And only a file a writer made, never a link to one: lstat, not
        // stat, and the name's only link, so that unlinking it loses nothing.
        struct stat st {};
        const std::string full = dir + name;
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_uid == ::geteuid() || st.st_uid == owner) && st.st_nlink == 1 && st.st_mtime < before) {
            ::unlink(full.c_str());
        }
    }
    ::closedir(d);
}

file_lock::~file_lock()
{
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
}

file_lock::got file_lock::acquire(const std::string& path, const std::string& guarded, int timeout_ms,
                                  std::string& reason)
{
    struct stat st {};
    mode_t mode = 0644;
    if (::stat(guarded.c_str(), &st) == 0) {
        mode = st.st_mode & 0666;
    }
    // Never through a link: in a folder others may write (a textfile
    // collector's), a link put there would have a writer running as root
    // create, or change the mode of, whatever file it names. Read-only is
    // enough for flock, so anyone who may read the lock may take it; flock,
    // not fcntl, since closing any other descriptor of the file would drop
    // an fcntl lock. Non-blocking, so that a FIFO put there cannot hold the
    // open up.
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    bool made = true;
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = ::open(path.c_str(), flags);
    }
    if (fd < 0) {
        const int err = errno;
        reason = err == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                     ? "it is a symbolic link, not a regular file"
                     : reason_of(err);
        return got::failed;
    }
    handle_ = fd;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = not_regular(st.st_mode);
        return got::failed;
    }
    // Only a lock this writer made is given a mode: the umask had its say
    // when it was made, and the guarded file's writers must be able to open
    // it all the same. One already there keeps whatever mode it was given.
    if (made && (st.st_mode & 0777) != mode) {
        ::fchmod(fd, mode);
    }
    // Polled rather than blocking, so that the wait has an end.
    for (int waited = 0;; waited += 10) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return got::locked;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            reason = reason_of(errno);
            return got::failed;
        }
        if (waited >= timeout_ms) {
            return got::busy;
        }
        ::usleep(10000);
    }
}

namespace {

// Gives the new file `fd` the owner and group of the file it replaces, as
// far as this process may; what it may not is said in `note`.
void keep_owner(int fd, const struct stat& was, std::string* note)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0 || (now.st_uid == was.st_uid && now.st_gid == was.st_gid)) {
        return;
    }
    if (::fchown(fd, was.st_uid, was.st_gid) == 0) {
        return;
    }
    // Not root: at least the group, where the writer is in it.
    static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), was.st_gid));
    if (::fstat(fd, &now) == 0 && note != nullptr) {
        *note = "replaced, but now owned by user " + std::to_string(now.st_uid) + " and group " +
                std::to_string(now.st_gid) + ", not user " + std::to_string(was.st_uid) + " and group " +
                std::to_string(was.st_gid) + ": only root can keep another user's file theirs";
    }
}

}  // namespace

bool replace_file(const std::string& path, std::string_view bytes, std::string& reason, bool readable_by_all,
                  std::string* note)
{
    // Through a link, the file it names is the one to replace; renaming
    // over the link itself would cut it.
    const std::optional<std::string> end = link_end(path, reason);
    if (!end) {
        return false;
    }
    const std::string& target = *end;
    mode_t mode = 0;
    struct stat st {};
    const bool existed = ::stat(target.c_str(), &st) == 0;
    if (existed) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (readable_by_all) {
        mode = existed ? mode | 0444 : 0644;
    }
    std::string temp = temp_prefix(target) + std::string(temp_random, 'X');
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        reason = reason_of(errno);
        return false;
    }
    if (existed) {
        keep_owner(fd, st, note);
    }
    bool ok = write_all(fd, bytes, reason);
    if (ok && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) {
        reason = reason_of(errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        reason = reason_of(errno);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        reason = reason_of(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

namespace {

bool reader_gone = false;

}  // namespace

bool write_stdout(std::string_view bytes, std::string& reason)
{
    int err = 0;
    const bool ok = write_all(STDOUT_FILENO, bytes, reason, &err);
    reader_gone = reader_gone || (!ok && err == EPIPE);
    return ok;
}

bool stdout_reader_gone() noexcept
{
    return reader_gone;
}

bool close_stdout(std::string& reason)
{
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF) {
        reason = reason_of(errno);
        return false;
    }
    return true;
}

void write_stderr(std::string_view text) noexcept
{
    std::string ignored;
    write_all(STDERR_FILENO, text, ignored);
}

}  // namespace tickstat::sys
