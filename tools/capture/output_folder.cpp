/*
 * Holds one open descriptor of a folder and does every later file operation relative to it, so
 * names keep pointing into that same folder whatever happens to its path. open must come first;
 * lock takes a non-blocking exclusive flock on the descriptor; names, other_than_file, create,
 * rename and remove work on entries by name; close lets go of the descriptor and with it the lock.
 */
#include "output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelkar::capture {

const bool OutputFolder::hands_descriptors = true;

namespace {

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
    // Any folder opened before is let go first, its lock with it; path_ is kept even when the open
    // below fails.
    close();
    path_ = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the folder '" + path + "': " + std::strerror(errno);
        return false;
    }
    handle_ = fd;
    return true;
}

// The lock belongs to this open folder: the system lets go of it however the
// process ends. A file system without locks goes unguarded.
bool OutputFolder::lock(bool& taken, std::string& error) {
    taken = false;
    if (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0) return true;
    // Held by another: taken is set and error is left alone, so the caller words the message.
    if (errno == EWOULDBLOCK) {
        taken = true;
        return false;
    }
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return true;
    error = "cannot lock the folder '" + path_ + "': " + std::strerror(errno);
    return false;
}

void OutputFolder::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

std::string OutputFolder::path_of(const std::string& name) const {
    // "out" and "out/" both give "out/x" for "x"; an empty path gives the bare name.
    if (path_.empty() || path_.back() == '/') return path_ + name;
    return path_ + "/" + name;
}

bool OutputFolder::names(std::vector<std::string>& list, std::string& error) const {
    // The listing works on a copy because closedir closes the descriptor it is given; the copy
    // shares its read position with handle_, so rewinddir starts every listing from the top. Names
    // are added to list without clearing it.
    const int fd = ::fcntl(static_cast<int>(handle_), F_DUPFD_CLOEXEC, 0);
    DIR* entries = fd < 0 ? nullptr : ::fdopendir(fd);
    if (entries == nullptr) {
        if (fd >= 0) ::close(fd);
        error = "cannot read the folder '" + path_ + "': " + std::strerror(errno);
        return false;
    }
    ::rewinddir(entries);
    for (;;) {
        // errno is cleared so that a null from readdir tells the end of the folder from a failure.
        errno = 0;
        const dirent* entry = ::readdir(entries);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..") list.push_back(name);
    }
    const int reason = errno;
    ::closedir(entries);
    if (reason != 0) {
        error = "cannot read the folder '" + path_ + "': " + std::strerror(reason);
        return false;
    }
    return true;
}

bool OutputFolder::other_than_file(const std::string& name, const char*& kind, std::string& error) const {
    kind = nullptr;
    struct stat info;
    // A symbolic link is reported as a link, not by its target; kind stays null for a missing name
    // or a regular file.
    if (::fstatat(static_cast<int>(handle_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        error = "cannot look at '" + path_of(name) + "': " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) kind = kind_of(info.st_mode);
    return true;
}

std::FILE* OutputFolder::create(const std::string& name) const {
    // O_EXCL fails with EEXIST on any name already there, dangling links included.
    const int fd = ::openat(static_cast<int>(handle_), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        // The file just made is removed, and fdopen's reason put back in errno for the caller.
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
    // A name that is already gone counts as removed.
    if (::unlinkat(static_cast<int>(handle_), name.c_str(), 0) == 0 || errno == ENOENT) return true;
    reason = std::strerror(errno);
    return false;
}

// The child opens the file anew through the descriptor it was handed (the
// mp4 writer reads back what it wrote), whatever has happened to its name.
std::string OutputFolder::name_for_child(const std::string&, int n) const {
    // The name is ignored: in the child, /proc/self/fd/N is its own descriptor N.
    return "/proc/self/fd/" + std::to_string(n);
}

}  // namespace zelkar::capture
