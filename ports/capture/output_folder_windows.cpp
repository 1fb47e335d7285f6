/*
 * Implements OutputFolder for Windows. There is no handle on the folder itself: every call builds
 * a full path with path_of and acts through the C runtime, std::filesystem or Win32 calls. handle_
 * holds only the lock file opened by lock. That file and the ones from take_lock are opened with
 * no sharing and deleted on close, so any second open fails with a sharing violation until the
 * holder closes the file or exits. Programs started later get paths rather than descriptors.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "output_folder.h"
#include "windows_error.h"
#include "base/quoted.h"

namespace zelkar::capture {

// name_for_child therefore returns the file's path.
const bool OutputFolder::hands_descriptors = false;

namespace {

namespace fs = std::filesystem;

// The folder's lock: a hidden file that no one else may open while it is
// open, removed by the system when it is closed, however the process ends.
constexpr const char* lock_name = ".zelkar-capture.lock";

}  // namespace

bool OutputFolder::open(const std::string& path, std::string& error) {
    // Drops any lock taken under an earlier path before checking the new one.
    close();
    path_ = path;
    std::error_code failure;
    if (!fs::is_directory(fs::path(path), failure)) {
        // A failure reported by the library gives its message; otherwise the path exists but is
        // not a folder.
        error = "cannot open the folder " + quoted_name(path) + ": " + (failure ? failure.message() : "not a folder");
        return false;
    }
    return true;
}

bool OutputFolder::lock(bool& taken, std::string& error) {
    taken = false;
    // Share mode 0 refuses every other open while this handle lives, and OPEN_ALWAYS opens a
    // leftover file or creates a new one.
    const HANDLE file = CreateFileA(path_of(lock_name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION) {
            taken = true;
        } else {
            error = "cannot lock the folder " + quoted_name(path_) + ": " + last_error_text();
        }
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

void OutputFolder::close() {
    // -1 means no lock is held; closing the handle makes the system delete the lock file.
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

std::string OutputFolder::path_of(const std::string& name) const {
    // Accepts either separator at the end, and joins with a backslash otherwise.
    if (path_.empty() || path_.back() == '/' || path_.back() == '\\') return path_ + name;
    return path_ + "\\" + name;
}

bool OutputFolder::names(std::vector<std::string>& list, std::string& error) const {
    std::error_code failure;
    // Stops at the first error. directory_iterator already skips "." and "..", so there is nothing
    // to filter here.
    for (fs::directory_iterator entry(fs::path(path_), failure), end; !failure && entry != end;
         entry.increment(failure)) {
        list.push_back(entry->path().filename().string());
    }
    if (failure) {
        error = "cannot read the folder " + quoted_name(path_) + ": " + failure.message();
        return false;
    }
    return true;
}

bool OutputFolder::other_than_file(const std::string& name, const char*& kind, std::string& error) const {
    kind = nullptr;
    std::error_code failure;
    // symlink_status does not follow links. The not_found test comes before the failure test, so a
    // missing name returns true with a null kind.
    const fs::file_status status = fs::symlink_status(fs::path(path_of(name)), failure);
    if (status.type() == fs::file_type::not_found) return true;
    if (failure) {
        error = "cannot look at " + quoted_name(path_of(name)) + ": " + failure.message();
        return false;
    }
    switch (status.type()) {
        case fs::file_type::regular: break;
        case fs::file_type::directory: kind = "a folder"; break;
        case fs::file_type::symlink: kind = "a symbolic link"; break;
        default: kind = "not a regular file"; break;
    }
    return true;
}

std::FILE* OutputFolder::create(const std::string& name) const {
    // CREATE_NEW underneath: an existing name, link or not, fails.
    const int fd = _open(path_of(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        const int reason = errno;
        _close(fd);
        // Removes the empty file again, then restores errno so the caller sees _fdopen's reason.
        DeleteFileA(path_of(name).c_str());
        errno = reason;
    }
    return file;
}

bool OutputFolder::rename(const std::string& from, const std::string& to, std::string& reason) const {
    // MOVEFILE_REPLACE_EXISTING lets the rename replace an existing file.
    if (MoveFileExA(path_of(from).c_str(), path_of(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    reason = last_error_text();
    return false;
}

bool OutputFolder::remove(const std::string& name, std::string& reason) const {
    if (DeleteFileA(path_of(name).c_str())) return true;
    const DWORD code = GetLastError();
    // Both not-found codes count as the file being gone.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    reason = last_error_text();
    return false;
}

bool OutputFolder::write_protected(const std::string& name) const {
    const DWORD attributes = GetFileAttributesA(path_of(name).c_str());
    // Only the read-only attribute counts; a missing name or a folder gives false.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::string OutputFolder::start_of(const std::string& name, std::size_t size) const {
    const int fd = _open(path_of(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return {};
    std::string bytes(size, '\0');
    // A single _read, with size narrowed to unsigned; a failure or nothing read leaves an empty
    // string.
    const int got = _read(fd, bytes.data(), static_cast<unsigned>(size));
    _close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// A file no one else may open while it is open, removed by the system when
// it is closed, however the process ends.
bool OutputFolder::take_lock(const std::string& name, std::intptr_t& held, bool& taken, std::string& error) const {
    taken = false;
    // Same as lock but under `name`, and the handle goes to `held` rather than handle_.
    const HANDLE file = CreateFileA(path_of(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION) {
            taken = true;
        } else {
            error = "cannot lock " + quoted_name(path_of(name)) + ": " + last_error_text();
        }
        return false;
    }
    held = reinterpret_cast<std::intptr_t>(file);
    return true;
}

void OutputFolder::let_go(const std::string&, std::intptr_t& held) const {
    if (held == -1) return;
    // Nothing is removed by name here: closing the handle deletes the file, which is why `name` is
    // unused.
    CloseHandle(reinterpret_cast<HANDLE>(held));
    held = -1;
}

// The descriptor number is not used.
std::string OutputFolder::name_for_child(const std::string& name, int) const { return path_of(name); }

}  // namespace zelkar::capture
