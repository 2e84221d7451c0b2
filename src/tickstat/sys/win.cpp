// tickstat's system layer on Windows. Names come and go as UTF-16, so that
// any file name opens whatever the ANSI code page is; the rest of tickstat
// sees UTF-8.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it depends on.
#include <shellapi.h>

#include <atomic>

#include "tickstat/sys/system.h"

namespace {

std::wstring utf16(std::string_view utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// Lone surrogates in a name become U+FFFD: the name still shows, and the
// reports stay valid UTF-8.
std::string utf8(std::wstring_view w)
{
    if (w.empty()) {
        return {};
    }
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

namespace tickstat::sys {

namespace {

std::string reason_of(DWORD err)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring w = n > 0 ? std::wstring(text, n) : L"error " + std::to_wstring(err);
    LocalFree(text);
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L'.' || w.back() == L' ')) {
        w.pop_back();
    }
    return utf8(w);
}

std::size_t columns_of(DWORD which, std::size_t otherwise)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(which), &info) != 0) {
        const int cols = info.srWindow.Right - info.srWindow.Left + 1;
        return cols > 0 ? static_cast<std::size_t>(cols) : 80;
    }
    return otherwise;
}

bool write_all(HANDLE h, std::string_view bytes, std::string& reason)
{
    // A console gets UTF-16, so that it shows every name as it is; anything
    // else gets the bytes.
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode) != 0) {
        const std::wstring w = utf16(bytes);
        std::wstring_view rest(w);
        while (!rest.empty()) {
            DWORD written = 0;
            if (WriteConsoleW(h, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) == 0 ||
                written == 0) {
                const DWORD err = GetLastError();
                reason = reason_of(err);
                SetLastError(err);  // for write_stdout, whatever reason_of did to it
                return false;
            }
            rest.remove_prefix(written);
        }
        return true;
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        if (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == 0 ||
            written == 0) {
            const DWORD err = GetLastError();
            reason = reason_of(err);
            SetLastError(err);
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

std::optional<file_id> id_of(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info) == 0) {
        return std::nullopt;
    }
    return file_id{info.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Ctrl+C arrives on a thread of its own: it notes the interrupt and cancels
// a read that the main thread may be blocked in. The second is left to the
// default handler, which ends the process.
std::atomic<bool> got_interrupt{false};
HANDLE main_thread = nullptr;

BOOL WINAPI on_control(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    if (got_interrupt.exchange(true)) {
        return FALSE;
    }
    CancelSynchronousIo(main_thread);
    return TRUE;
}

}  // namespace

std::vector<std::string> arguments(int /*argc*/, char** /*argv*/)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int k = 0; argv != nullptr && k < argc; ++k) {
        args.push_back(utf8(argv[k]));
    }
    LocalFree(argv);
    return args;
}

void prepare_streams()
{
    // Windows hands a closed standard stream over as a null handle, which
    // no file opened later can become; a file-size limit has no signal.
}

std::size_t output_columns() noexcept
{
    return columns_of(STD_OUTPUT_HANDLE, columns_from_environment(80));
}

std::size_t output_rows() noexcept
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) != 0) {
        const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        return rows > 0 ? static_cast<std::size_t>(rows) : 0;
    }
    return 0;
}

bool output_is_terminal() noexcept
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool output_takes_colour() noexcept
{
    // A console that cannot take escape sequences (before Windows 10)
    // refuses the mode, and gets none.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return colour_allowed_by_environment() && GetConsoleMode(out, &mode) != 0 &&
           ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
            SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0);
}

std::size_t error_columns() noexcept
{
    return columns_of(STD_ERROR_HANDLE, 0);
}

path_info inspect(const std::string& path, bool read_head)
{
    path_info info;
    const HANDLE h =
        CreateFileW(utf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
            info.what = kind::other;
        }
        return info;
    }
    info.id = id_of(h);
    const DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION bh{};
    if (type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &bh) != 0 &&
        (bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        info.what = kind::directory;
    } else if (type == FILE_TYPE_DISK) {
        info.what = kind::regular;
    } else {
        info.what = kind::other;
        info.nature = type == FILE_TYPE_PIPE ? "a pipe" : "a device";
    }
    if (info.what == kind::regular && read_head) {
        char buf[4096];
        DWORD n = 0;
        if (ReadFile(h, buf, sizeof buf, &n, nullptr) != 0) {
            info.head.assign(buf, n);
        }
    }
    CloseHandle(h);
    return info;
}

bool list_directory(const std::string& dir, listing& found, std::string& reason)
{
    const std::string prefix = dir.empty() || dir.back() == '/' || dir.back() == '\\' ? dir : dir + "\\";
    WIN32_FIND_DATAW data{};
    const HANDLE h = FindFirstFileW(utf16(prefix + "*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
        reason = reason_of(GetLastError());
        return false;
    }
    listing here;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") {
                here.directories.push_back(utf8(name));
            }
            continue;
        }
        std::string path = prefix + utf8(data.cFileName);
        // A link is what it leads to: a broken one is named, not passed over.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            const HANDLE f =
                CreateFileW(utf16(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (f == INVALID_HANDLE_VALUE) {
                here.problems.push_back({std::move(path), reason_of(GetLastError())});
                continue;
            }
            CloseHandle(f);
        }
        here.files.push_back(std::move(path));
    } while (FindNextFileW(h, &data) != 0);
    const DWORD err = GetLastError();
    FindClose(h);
    if (err != ERROR_NO_MORE_FILES) {
        reason = reason_of(err);
        return false;
    }
    found.files.insert(found.files.end(), here.files.begin(), here.files.end());
    found.problems.insert(found.problems.end(), here.problems.begin(), here.problems.end());
    found.directories.insert(found.directories.end(), here.directories.begin(), here.directories.end());
    return true;
}

std::optional<file_id> stdout_id()
{
    return id_of(GetStdHandle(STD_OUTPUT_HANDLE));
}

std::optional<file_id> stdin_id()
{
    return id_of(GetStdHandle(STD_INPUT_HANDLE));
}

source::~source()
{
    if (owned_) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

bool source::open(const std::string& name, std::string& reason)
{
    if (name == "-") {
        handle_ = reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE));
        id_ = stdin_id();
        return true;
    }
    const HANDLE h =
        CreateFileW(utf16(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = reason_of(GetLastError());
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    owned_ = true;
    regular_ = GetFileType(h) == FILE_TYPE_DISK;
    id_ = id_of(h);
    return true;
}

std::optional<file_id> source::id() const
{
    return id_;
}

source::got source::read(char* buf, std::size_t size, std::size_t& n, int timeout_ms, std::string& reason)
{
    const auto h = reinterpret_cast<HANDLE>(handle_);
    // A pipe is watched rather than read blind, so that Ctrl+C and the
    // status line's timeout are seen while nothing comes.
    if (!regular_ && GetFileType(h) == FILE_TYPE_PIPE) {
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            if (got_interrupt) {
                return got::interrupted;
            }
            DWORD avail = 0;
            if (PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) == 0) {
                const DWORD err = GetLastError();
                if (err == ERROR_BROKEN_PIPE) {
                    return got::end;
                }
                break;  // not a named or anonymous pipe after all: read it plainly
            }
            if (avail > 0) {
                break;
            }
            if (timeout_ms >= 0 && GetTickCount64() - start >= static_cast<ULONGLONG>(timeout_ms)) {
                return got::idle;
            }
            Sleep(10);
        }
    }
    if (got_interrupt) {
        return got::interrupted;
    }
    DWORD r = 0;
    if (ReadFile(h, buf, static_cast<DWORD>(size), &r, nullptr) == 0) {
        const DWORD err = GetLastError();
        if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) {
            return got::end;
        }
        if (got_interrupt || err == ERROR_OPERATION_ABORTED) {
            return got::interrupted;
        }
        reason = reason_of(err);
        return got::failed;
    }
    if (r == 0) {
        return got::end;
    }
    n = r;
    return got::data;
}

void catch_interrupts(bool on)
{
    if (on && main_thread == nullptr) {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    }
    SetConsoleCtrlHandler(on_control, on ? TRUE : FALSE);
}

namespace {

// A name's last part begins after the last slash of either kind.
std::size_t name_start(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? 0 : slash + 1;
}

// `path` with its last part cut, where need be, so that `extra` more
// characters fit the 255 that a name may have; never inside a surrogate
// pair.
std::wstring fitted(std::wstring path, std::size_t extra)
{
    constexpr std::size_t limit = 255;
    const std::size_t start = name_start(path);
    if (path.size() - start + extra > limit && limit > extra) {
        std::size_t keep = start + limit - extra;
        if (keep > start && path[keep] >= 0xDC00 && path[keep] <= 0xDFFF) {
            --keep;
        }
        path.resize(keep);
    }
    return path;
}

// replace_file's temporary files for `target`: NAME.tickstat-PID.N.tmp,
// NAME cut so that the longest of them fits. The word is what tells them
// from a user's own file of a like name, which is never taken for one.
constexpr std::wstring_view temp_marker = L"tickstat-";
constexpr std::size_t temp_extra = 1 + temp_marker.size() + 10 + 1 + 2 + 4;
std::wstring temp_stem(const std::wstring& target)
{
    return fitted(target, temp_extra) + L"." + std::wstring(temp_marker);
}

}  // namespace

std::string name_beside(const std::string& path, std::string_view suffix)
{
    const std::wstring tail = utf16(suffix);
    return utf8(fitted(utf16(path), tail.size()) + tail);
}

void remove_stale_temporaries(const std::string& path)
{
    const std::wstring stem = temp_stem(utf16(path));
    const std::wstring dir = stem.substr(0, name_start(stem));
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW((stem + L"*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    const unsigned long long before = ticks(now) - 60ULL * 10000000ULL;  // 100 ns ticks
    const std::wstring start = stem.substr(name_start(stem));
    do {
        // START, then digits, a dot, digits, and ".tmp": nothing else, and
        // a file, not a link to one.
        const std::wstring name = found.cFileName;
        const std::wstring middle = name.substr(start.size(), name.size() - start.size() - 4);
        const std::size_t dot = middle.find(L'.');
        const auto digits = [](const std::wstring& w) {
            return !w.empty() && w.find_first_not_of(L"0123456789") == std::wstring::npos;
        };
        if (name.size() > start.size() + 4 && name.compare(0, start.size(), start) == 0 &&
            dot != std::wstring::npos && digits(middle.substr(0, dot)) && digits(middle.substr(dot + 1)) &&
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            ticks(found.ftLastWriteTime) < before) {
            DeleteFileW((dir + name).c_str());
        }
    } while (FindNextFileW(find, &found) != 0);
    FindClose(find);
}

bool replace_file(const std::string& path, std::string_view bytes, std::string& reason,
                  bool /*readable_by_all*/, std::string* /*note: files take their folder's owner*/)
{
    const std::wstring target = utf16(path);
    const std::wstring stem = temp_stem(target);
    // Beside the target, so that the rename stays on one volume.
    std::wstring temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        temp = stem + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(attempt) + L".tmp";
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            reason = reason_of(GetLastError());
            return false;
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        reason = reason_of(GetLastError());
        return false;
    }
    bool ok = write_all(h, bytes, reason);
    if (ok && FlushFileBuffers(h) == 0) {
        reason = reason_of(GetLastError());
        ok = false;
    }
    CloseHandle(h);
    // A file another process has open (an exporter reading it, another
    // writer looking at it) cannot be replaced on Windows until it is
    // closed: such a reader is waited for, up to a second.
    for (int attempt = 0; ok; ++attempt) {
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
            0) {
            break;
        }
        const DWORD err = GetLastError();
        if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || attempt == 100) {
            reason = reason_of(err);
            ok = false;
        } else {
            Sleep(10);
        }
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
    }
    return ok;
}

const char* path_separators() noexcept
{
    return "/\\";
}

std::string full_path(const std::string& path)
{
    const std::wstring wide = utf16(path);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return path;
    }
    std::wstring out(size, L'\0');
    const DWORD n = GetFullPathNameW(wide.c_str(), size, out.data(), nullptr);
    if (n == 0 || n >= size) {
        return path;
    }
    out.resize(n);
    return utf8(out);
}

std::optional<std::string> link_end(const std::string& path, std::string& /*reason*/)
{
    // MoveFileExW replaces a link itself, as the rename in replace_file
    // does: the name given is the file.
    return path;
}

file_lock::~file_lock()
{
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

file_lock::got file_lock::acquire(const std::string& path, const std::string& /*guarded: ACLs inherit*/,
                                  int timeout_ms, std::string& reason)
{
    const kind there = inspect(path).what;
    if (there == kind::directory || (there == kind::other && inspect(path).id)) {
        reason = there == kind::directory ? "it is a directory, not a regular file"
                                          : "it is a device, not a regular file";
        return got::failed;
    }
    // The link itself is opened, never what it names, and refused: a lock
    // taken through a link would make or hold a file somewhere else.
    const HANDLE h =
        CreateFileW(utf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = reason_of(GetLastError());
        return got::failed;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    if (GetFileType(h) != FILE_TYPE_DISK) {
        reason = "it is a device, not a regular file";
        return got::failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info) == 0 ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        reason = "it is a symbolic link, not a regular file";
        return got::failed;
    }
    // Polled rather than blocking, so that the wait has an end.
    for (int waited = 0;; waited += 10) {
        OVERLAPPED at{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0) {
            return got::locked;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
            reason = reason_of(GetLastError());
            return got::failed;
        }
        if (waited >= timeout_ms) {
            return got::busy;
        }
        Sleep(10);
    }
}

namespace {

bool reader_gone = false;

}  // namespace

bool write_stdout(std::string_view bytes, std::string& reason)
{
    const bool ok = write_all(GetStdHandle(STD_OUTPUT_HANDLE), bytes, reason);
    if (!ok) {
        const DWORD err = GetLastError();
        reader_gone = reader_gone || err == ERROR_NO_DATA || err == ERROR_BROKEN_PIPE;
    }
    return ok;
}

bool stdout_reader_gone() noexcept
{
    return reader_gone;
}

bool close_stdout(std::string& reason)
{
    const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK &&
        FlushFileBuffers(h) == 0 && GetLastError() != ERROR_INVALID_HANDLE &&
        GetLastError() != ERROR_ACCESS_DENIED) {
        reason = reason_of(GetLastError());
        return false;
    }
    return true;
}

void write_stderr(std::string_view text) noexcept
{
    std::string ignored;
    write_all(GetStdHandle(STD_ERROR_HANDLE), text, ignored);
}

}  // namespace tickstat::sys
