// A folder a capture writes into, open for the time of the capture: files in
// it are created new, looked at, named and removed by their names in it.
// POSIX in output_folder.cpp (everything relative to the open folder, which
// may also be locked), Windows in output_folder_windows.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zelkar::capture {

class OutputFolder {
public:
    OutputFolder() = default;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder() { close(); }

    // Opens the folder `path`, which exists; false with a one-line reason.
    bool open(const std::string& path, std::string& error);
    // Takes the folder for this process alone, until it is closed or the
    // process ends however it ends; false if another process holds it (`taken`)
    // or on failure. Where the system has no such locks, nothing is taken.
    bool lock(bool& taken, std::string& error);
    // Closes it, and lets go of the lock.
    void close();

    const std::string& path() const { return path_; }
    // `name` as a path beside the folder's own.
    std::string path_of(const std::string& name) const;

    // The names the folder holds.
    bool names(std::vector<std::string>& list, std::string& error) const;
    // What is under `name`, if it is there and is not a regular file ("a
    // folder", "a symbolic link", "a device", ...); null for a regular file or
    // nothing. False on failure.
    bool other_than_file(const std::string& name, const char*& kind, std::string& error) const;
    // A new file `name` for writing: never over anything there, never through
    // a symbolic link, not inherited by programs started later. Null (with errno) on failure.
    std::FILE* create(const std::string& name) const;
    // Renames `from` to `to`, replacing a file `to`; false with a reason.
    bool rename(const std::string& from, const std::string& to, std::string& reason) const;
    // Removes the file `name`; true if it is gone (or was never there).
    bool remove(const std::string& name, std::string& reason) const;
    // Whether `name` is a regular file whose permissions do not let this user
    // write it (as they read, whatever else would let root write it anyway).
    bool write_protected(const std::string& name) const;
    // Up to `size` first bytes of the regular file `name`; empty if it cannot be read.
    std::string start_of(const std::string& name, std::size_t size) const;

    // Takes the file `name` as a lock of this process's alone, made if need
    // be and held until let go or the process ends however it ends; false if
    // another process holds it (`taken`) or on failure. `held` is its handle.
    bool take_lock(const std::string& name, std::intptr_t& held, bool& taken, std::string& error) const;
    // Removes the lock file `name` and lets go of it.
    void let_go(const std::string& name, std::intptr_t& held) const;

    // Whether a program started later gets the files it should write or read
    // handed on as open descriptors (POSIX), or by their paths (Windows).
    static const bool hands_descriptors;
    // How such a program names the file `name`, handed to it as its
    // descriptor `n` where descriptors are handed on.
    std::string name_for_child(const std::string& name, int n) const;

private:
    std::string path_;
    std::intptr_t handle_ = -1;  // the open folder (POSIX), or the lock file (Windows)
};

}  // namespace zelkar::capture
