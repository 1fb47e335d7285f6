/*
 * Implements OutputFolder for POSIX systems. open keeps a descriptor to the folder in handle_, and
 * every later call works by name relative to it through the *at calls, so it reaches the folder
 * that was opened even if that folder's path is later renamed. lock puts flock on that descriptor,
 * and take_lock does the same on a file inside the folder. The calls other than open and close
 * expect open to have succeeded, because they pass handle_ to the system as it is.
 */
#include "output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/quoted.h"

namespace zelkar::capture {

// Programs started later get descriptors, and name_for_child turns each one into a /proc path.
const bool OutputFolder::hands_descriptors = true;

namespace {

// Only called for modes that are not regular files; any type not listed falls back to the general
// phrase.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

}  // namespace

bool OutputFolder::open(const std::string& path, std::string& error) {
    // Closing first drops any earlier descriptor and the flock held on it, so calling open again
    // starts clean.
    close();
    path_ = path;
    // O_DIRECTORY makes the open fail for anything that is not a folder, and O_CLOEXEC keeps
    // programs started later from inheriting it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the folder " + quoted_name(path) + ": " + std::strerror(errno);
        return false;
    }
    handle_ = fd;
    return true;
}

// The lock belongs to this open folder: the system lets go of it however the
// process ends. A file system without locks goes unguarded.
bool OutputFolder::lock(bool& taken, std::string& error) {
    taken = false;
    // LOCK_NB makes flock return at once instead of waiting, so a held lock shows up as
    // EWOULDBLOCK.
    if (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) {
        taken = true;
        return false;
    }
    // These errors mean the file system offers no flock, so the folder is used unlocked and true
    // is returned.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return true;
    error = "cannot lock the folder " + quoted_name(path_) + ": " + std::strerror(errno);
    return false;
}

void OutputFolder::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

std::string OutputFolder::path_of(const std::string& name) const {
    // An empty path gives the bare name, which resolves against the current directory.
    if (path_.empty() || path_.back() == '/') return path_ + name;
    return path_ + "/" + name;
}

bool OutputFolder::names(std::vector<std::string>& list, std::string& error) const {
    // The duplicate shares the file offset with handle_, and closedir closes only the duplicate;
    // rewinddir below resets the shared offset that an earlier listing left at the end.
    const int fd = ::fcntl(static_cast<int>(handle_), F_DUPFD_CLOEXEC, 0);
    DIR* entries = fd < 0 ? nullptr : ::fdopendir(fd);
    if (entries == nullptr) {
        if (fd >= 0) ::close(fd);
        error = "cannot read the folder " + quoted_name(path_) + ": " + std::strerror(errno);
        return false;
    }
    ::rewinddir(entries);
    for (;;) {
        // readdir returns null both at the end and on error, so errno is cleared first and read
        // afterwards to tell the two apart.
        errno = 0;
        const dirent* entry = ::readdir(entries);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..") list.push_back(name);
    }
    const int reason = errno;
    ::closedir(entries);
    if (reason != 0) {
        error = "cannot read the folder " + quoted_name(path_) + ": " + std::strerror(reason);
        return false;
    }
    return true;
}

bool OutputFolder::other_than_file(const std::string& name, const char*& kind, std::string& error) const {
    kind = nullptr;
    struct stat info;
    // AT_SYMLINK_NOFOLLOW reports a link as "a symbolic link" instead of describing its target. A
    // missing name (ENOENT) is not an error: it returns true with kind left null.
    if (::fstatat(static_cast<int>(handle_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        error = "cannot look at " + quoted_name(path_of(name)) + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) kind = kind_of(info.st_mode);
    return true;
}

std::FILE* OutputFolder::create(const std::string& name) const {
    const int fd = ::openat(static_cast<int>(handle_), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // O_EXCL with O_NOFOLLOW makes any existing name fail, including a dangling link.
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int reason = errno;
        ::close(fd);
        ::unlinkat(static_cast<int>(handle_), name.c_str(), 0);
        errno = reason;
    }
    return file;
}

bool OutputFolder::rename(const std::string& from, const std::string& to, std::string& reason) const {
    const int fd = static_cast<int>(handle_);
    if (::renameat(fd, from.c_str(), fd, to.c_str()) == 0) return true;
    reason = std::strerror(errno);
    return false;
}

bool OutputFolder::remove(const std::string& name, std::string& reason) const {
    // ENOENT counts as success, so removing a name twice is harmless.
    if (::unlinkat(static_cast<int>(handle_), name.c_str(), 0) == 0 || errno == ENOENT) return true;
    reason = std::strerror(errno);
    return false;
}

bool OutputFolder::write_protected(const std::string& name) const {
    struct stat info;
    if (::fstatat(static_cast<int>(handle_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return false;
    }
    // Picks the permission class the way the kernel does: owner first, then the effective or any
    // supplementary group, otherwise others. Example: mode 0644 owned by another user whose group
    // we belong to checks S_IWGRP, which is clear, so the file is protected.
    mode_t bit = S_IWOTH;
    if (info.st_uid == ::geteuid()) {
        bit = S_IWUSR;
    } else if (info.st_gid == ::getegid()) {
        bit = S_IWGRP;
    } else {
        gid_t groups[256];
        const int count = ::getgroups(256, groups);
        for (int i = 0; i < count; ++i) {
            if (groups[i] == info.st_gid) bit = S_IWGRP;
        }
    }
    return (info.st_mode & bit) == 0;
}

std::string OutputFolder::start_of(const std::string& name, std::size_t size) const {
    // O_NONBLOCK keeps the open from hanging on a FIFO; fstat then refuses anything that is not a
    // regular file. There is a single read, and a failure or an empty file gives an empty string.
    const int fd = ::openat(static_cast<int>(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    std::string bytes(size, '\0');
    struct stat info;
    const ssize_t got = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::read(fd, bytes.data(), size) : -1;
    ::close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// The lock is the open file's: the system lets go of it however the process
// ends. A lock file removed and made anew by another process between its
// opening and its locking is not the one under the name: it is opened again.
bool OutputFolder::take_lock(const std::string& name, std::intptr_t& held, bool& taken, std::string& error) const {
    taken = false;
    const int folder = static_cast<int>(handle_);
    // Each attempt opens the name, locks it, then checks the name still refers to the same inode.
    // Example: another process calls let_go, which unlinks the old file while this one waits on
    // it; the dev/ino check fails, and the next attempt creates and locks a fresh file.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = "cannot lock " + quoted_name(path_of(name)) + ": " + std::strerror(errno);
            return false;
        }
        struct stat open_one, named_one;
        if (::fstat(fd, &open_one) != 0 || !S_ISREG(open_one.st_mode)) {
            ::close(fd);
            error = "cannot lock " + quoted_name(path_of(name)) + ": not a regular file";
            return false;
        }
        // As in lock, a file system without flock counts as locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) {
            const int reason = errno;
            ::close(fd);
            if (reason == EWOULDBLOCK) {
                taken = true;
            } else {
                error = "cannot lock " + quoted_name(path_of(name)) + ": " + std::strerror(reason);
            }
            return false;
        }
        if (::fstatat(folder, name.c_str(), &named_one, AT_SYMLINK_NOFOLLOW) == 0 &&
            named_one.st_dev == open_one.st_dev && named_one.st_ino == open_one.st_ino) {
            held = fd;
            return true;
        }
        ::close(fd);
    }
    error = "cannot lock " + quoted_name(path_of(name)) + ": it keeps changing";
    return false;
}

void OutputFolder::let_go(const std::string& name, std::intptr_t& held) const {
    if (held < 0) return;
    ::unlinkat(static_cast<int>(handle_), name.c_str(), 0);  // while it is still held
    ::close(static_cast<int>(held));
    held = -1;
}

// The child opens the file anew through the descriptor it was handed (the
// mp4 writer reads back what it wrote), whatever has happened to its name.
std::string OutputFolder::name_for_child(const std::string&, int n) const {
    // The name is not used; /proc/self resolves in the child, so n must be the descriptor number
    // as the child sees it.
    return "/proc/self/fd/" + std::to_string(n);
}

}  // namespace zelkar::capture
