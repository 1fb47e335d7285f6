/*
 * Reads a module file whole into the caller's buffer and builds a libopenmpt module from those
 * bytes, with libopenmpt's log sent to a stream that drops everything. read_whole_file refuses
 * anything that is not a regular file or is over the size cap, then reads the bytes with one
 * fread. open_xm_module turns each failure into null plus a one-line reason in `error`.
 */
#include "platform/module_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <streambuf>

namespace zelkar {

namespace {

// Larger module files than this are not music of ours.
constexpr std::int64_t largest_module = 64 << 20;

// libopenmpt reports its loading troubles to a log stream; nobody reads it.
class NullBuffer : public std::streambuf {
protected:
    // Returning anything but eof reports each character as written, so the log stream never enters
    // a failed state.
    int overflow(int c) override { return traits_type::not_eof(c); }
};

bool read_whole_file(const std::string& path, std::vector<char>& data, std::string& error) {
    const std::string cannot_read = "cannot read module '" + path + "': ";
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        error = cannot_read + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        error = cannot_read + "not a file";
        return false;
    }
    // 64 << 20 is 67108864 bytes, the 64 MiB the message names.
    if (info.st_size > largest_module) {
        std::fclose(file);
        error = cannot_read + "larger than 64 MiB";
        return false;
    }
    data.resize(static_cast<std::size_t>(info.st_size));
    const std::size_t got = std::fread(data.data(), 1, data.size(), file);
    // errno is taken before fclose can change it; a short read with errno 0 gets the changed-file
    // message.
    const int reason = errno;
    const bool failed = std::ferror(file) != 0 || got != data.size();
    std::fclose(file);
    if (failed) {
        error = cannot_read + (reason != 0 ? std::strerror(reason) : "the file changed while it was read");
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<openmpt::module> open_xm_module(const std::string& path, std::vector<char>& data,
                                                std::string& error) {
    try {
        if (!read_whole_file(path, data, error)) return nullptr;
        NullBuffer null_buffer;
        std::ostream null_log(&null_buffer);
        // Any format libopenmpt plays: the show follows the order position, which they all have.
        return std::make_unique<openmpt::module>(data, null_log);
    } catch (const std::exception&) {
        error = "'" + path + "' is not a module that can be played (damaged or of another kind)";
        return nullptr;
    }
}

}  // namespace zelkar
