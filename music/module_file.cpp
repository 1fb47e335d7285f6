#include "music/module_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <new>
#include <ostream>
#include <streambuf>

#include "base/file_digest.h"
#include "base/quoted.h"

namespace zelkar {

namespace {

// Larger module files than this are not music of ours.
constexpr std::int64_t largest_module = 64 << 20;

// Read without waiting (a FIFO would wait for a writer), in binary, and not
// handed on to programs started later.
#ifdef _WIN32
constexpr int open_flags = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
constexpr int open_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

// libopenmpt reports its loading troubles to a log stream; nobody reads it.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

bool read_whole_file(const std::string& path, std::vector<char>& data, std::string& error) {
    const std::string cannot_read = "cannot read module " + quoted_name(path) + ": ";
    // What it is is asked of the open descriptor, so nothing can be swapped in between.
    const int fd = ::open(path.c_str(), open_flags);
    if (fd < 0) {
        const int reason = errno;
        // A socket cannot be opened at all; say what it is rather than ENXIO.
        struct stat info;
        const bool special = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
        error = cannot_read + (special ? "not a regular file" : std::strerror(reason));
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = cannot_read + "not a regular file";
        return false;
    }
    if (info.st_size > largest_module) {
        ::close(fd);
        error = cannot_read + "larger than 64 MiB";
        return false;
    }
    data.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    int reason = 0;
    while (got < data.size()) {
        const auto n = ::read(fd, data.data() + got, static_cast<unsigned>(std::min<std::size_t>(data.size() - got, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reason = n < 0 ? errno : 0;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != data.size()) {
        error = cannot_read + (reason != 0 ? std::strerror(reason) : "the file changed while it was read");
        return false;
    }
    return true;
}

// --- The XM layout, checked before libopenmpt sees the file ---------------------
//
// libopenmpt takes counts far beyond what the XM format allows (127 channels,
// 65535 patterns) and reserves a pattern's cells before it reads them, so a
// header of a few bytes could claim gigabytes (the budget below would stop
// it, but leave a song with holes). Samples stored as Ogg Vorbis (a
// tracker extension, not XM) claim their decoded size in four bytes, and that
// much is cleared before decoding. The walk below follows the file the way
// libopenmpt's reader does, holds every count to the format's own limits and
// turns compressed samples away; what remains takes memory in proportion to
// the file: cells of at most 256 patterns x 256 rows x 32 channels, and
// sample data no larger than the bytes that hold it.
constexpr unsigned xm_max_orders = 256;
constexpr unsigned xm_max_channels = 32;
constexpr unsigned xm_max_patterns = 256;
constexpr unsigned xm_max_rows = 256;
constexpr unsigned xm_max_instruments = 128;
constexpr unsigned xm_max_samples = 16;  // of one instrument

// The instrument header libopenmpt reads when the file says 0 bytes.
constexpr std::uint32_t xm_instrument_header = 263;
constexpr std::size_t xm_sample_header = 40;

class XmWalk {
public:
    explicit XmWalk(const std::vector<char>& data) : d_(data) {}

    // Empty if the module keeps to the limits; otherwise why not.
    std::string problem() {
        if (d_.size() < 80) return "damaged: its header is cut short";
        if (u16(58) != 0x0104) return "an XM module of a format version other than 1.04";
        const unsigned orders = u16(64);
        const unsigned channels = u16(68);
        const unsigned patterns = u16(70);
        const unsigned instruments = u16(72);
        if (orders > xm_max_orders) return beyond(orders, "song positions", xm_max_orders);
        if (channels == 0) return "damaged: its header gives it no channels (an XM module has 1 to 32)";
        if (channels > xm_max_channels) return beyond(channels, "channels", xm_max_channels);
        if (patterns > xm_max_patterns) return beyond(patterns, "patterns", xm_max_patterns);
        if (instruments > xm_max_instruments) return beyond(instruments, "instruments", xm_max_instruments);

        // Seeking past the end leaves libopenmpt where it was: no such jumps.
        const std::uint32_t header = u32(60);
        if (header < 20) {
            return "damaged: its header claims " + std::to_string(header) +
                   " bytes, fewer than the 20 of its own fields";
        }
        if (header > d_.size() - 60) return "damaged: its header size points outside the file";
        std::size_t pos = 60 + std::size_t{header};

        for (unsigned p = 0; p < patterns; ++p) {
            if (pos + 9 > d_.size()) return {};  // cut short: nothing further is read
            const std::size_t at = pos;
            const std::uint32_t size = u32(at);
            const unsigned rows = u16(at + 5);
            if (rows > xm_max_rows) return beyond(rows, "rows in a pattern", xm_max_rows);
            if (size > d_.size() - at) return "damaged: a pattern header points outside the file";
            pos = at + size + u16(at + 7);
        }

        for (unsigned i = 0; i < instruments; ++i) {
            if (pos + 4 > d_.size()) return {};
            const std::size_t at = pos;
            std::uint32_t size = u32(at);
            if (size == 0) size = xm_instrument_header;
            if (size > d_.size() - at) return {};  // cut short
            const unsigned samples = size >= 29 ? u16(at + 27) : size == 28 ? u8(at + 27) : 0;
            if (samples > xm_max_samples) return beyond(samples, "samples in an instrument", xm_max_samples);
            pos = at + size;

            std::uint32_t lengths[xm_max_samples] = {};
            bool adpcm[xm_max_samples] = {};
            for (unsigned s = 0; s < samples && pos + xm_sample_header <= d_.size(); ++s) {
                lengths[s] = u32(pos);
                // A tracker extension's 4-bit ADPCM takes 16 bytes of table and half a byte a sample.
                adpcm[s] = u8(pos + 17) == 0xAD && (u8(pos + 14) & 0x30) == 0;
                pos += xm_sample_header;
            }
            for (unsigned s = 0; s < samples; ++s) {
                const std::uint64_t bytes =
                    adpcm[s] ? 16 + static_cast<std::uint32_t>(lengths[s] + 1) / 2 : std::uint64_t{lengths[s]};
                // libopenmpt takes sample data that has "OggS" after its first four bytes for Ogg.
                if (bytes >= 8 && pos + 8 <= d_.size() && std::memcmp(d_.data() + pos + 4, "OggS", 4) == 0) {
                    return "its samples are compressed, which the XM format does not allow";
                }
                if (bytes >= d_.size() - pos) return {};
                pos += static_cast<std::size_t>(bytes);
            }
        }
        return {};
    }

private:
    unsigned u8(std::size_t at) const { return static_cast<unsigned char>(d_[at]); }
    unsigned u16(std::size_t at) const { return u8(at) | (u8(at + 1) << 8); }
    std::uint32_t u32(std::size_t at) const { return u16(at) | (static_cast<std::uint32_t>(u16(at + 2)) << 16); }

    static std::string beyond(unsigned count, const char* what, unsigned limit) {
        return "beyond the XM format's limits: " + std::to_string(count) + " " + what + " (at most " +
               std::to_string(limit) + ")";
    }

    const std::vector<char>& d_;
};

bool is_xm(const std::vector<char>& data) {
    return data.size() >= 17 && std::memcmp(data.data(), "Extended Module: ", 17) == 0;
}

// --- A budget for every format ----------------------------------------------------
//
// The other formats libopenmpt plays (and the packers it unpacks) have limits
// of their own, some of them vast: an IT file of a few hundred kilobytes can
// claim 4000 patterns of 1024 rows and 127 channels, 3 GB of cells. While
// libopenmpt loads a module, the process's data may grow by no more than the
// budget (a soft RLIMIT_DATA over what it has, lifted again afterwards). What
// libopenmpt cannot get it does without (a pattern or a sample stays empty)
// or gives up on the module; a module loaded with such holes is no song to
// play, so one that took the budget to within a few pieces of its end is
// refused as one that gave up.
constexpr std::uint64_t loading_budget = 384ull << 20;
// Closer to the budget's end than this, loading has met it: libopenmpt's
// largest pieces (a pattern of 1024 rows by 127 channels) are below it.
constexpr std::uint64_t budget_margin = 16ull << 20;

#ifndef _WIN32
// The process's data (its heap and private writable mappings), in bytes; 0 if unknown.
std::uint64_t data_in_use() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return 0;
    char line[256];
    std::uint64_t kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmData: %" SCNu64 " kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib * 1024;
}

class LoadingBudget {
public:
    LoadingBudget() {
        const std::uint64_t in_use = data_in_use();
        if (in_use == 0 || ::getrlimit(RLIMIT_DATA, &saved_) != 0) return;
        const std::uint64_t limit = in_use + loading_budget;
        if (saved_.rlim_cur != RLIM_INFINITY && saved_.rlim_cur <= limit) return;  // tighter already
        rlimit budget = saved_;
        budget.rlim_cur = static_cast<rlim_t>(limit);
        active_ = ::setrlimit(RLIMIT_DATA, &budget) == 0;
        if (active_) limit_ = limit;
    }
    // Whether the data grew to within the margin of the budget's end.
    bool met() const { return active_ && data_in_use() + budget_margin > limit_; }
    ~LoadingBudget() {
        if (active_) ::setrlimit(RLIMIT_DATA, &saved_);
    }
    LoadingBudget(const LoadingBudget&) = delete;
    LoadingBudget& operator=(const LoadingBudget&) = delete;

private:
    rlimit saved_{};
    std::uint64_t limit_ = 0;
    bool active_ = false;
};
#else
// Windows has no such limit to lower for a while: the XM checks stand alone there.
class LoadingBudget {
public:
    bool met() const { return false; }
};
#endif

std::unique_ptr<openmpt::module_ext> load(const std::vector<char>& data, bool with_samples) {
    NullBuffer null_buffer;
    std::ostream null_log(&null_buffer);
    // Modules may carry effect plugins (a tracker extension; XM has none),
    // which would also reserve their buffers.
    std::map<std::string, std::string> settings = {{"load.skip_plugins", "1"}};
    if (!with_samples) settings["load.skip_samples"] = "1";
    const LoadingBudget budget;
    auto module = std::make_unique<openmpt::module_ext>(data, null_log, settings);
    if (budget.met()) throw std::bad_alloc();
    return module;
}

}  // namespace

ModuleCopies open_module_copies(const std::string& path, int copies, std::string& error, int sounding) {
    ModuleCopies modules;
    try {
        std::vector<char> data;
        if (!read_whole_file(path, data, error)) return {};
        // The XM layout is checked before libopenmpt reserves anything for it;
        // every format is loaded within the budget.
        if (is_xm(data)) {
            const std::string problem = XmWalk(data).problem();
            if (!problem.empty()) {
                error = quoted_name(path) + " is not a module that can be played: " + problem;
                return {};
            }
        }
        // Any format libopenmpt plays: the show follows the order position, which they all have.
        for (int i = 0; i < copies; ++i) modules.copies.push_back(load(data, i < sounding));
        modules.file_digest = file_digest(data.data(), data.size());
        return modules;
    } catch (const std::bad_alloc&) {
        error = quoted_name(path) + " is not a module that can be played: it would take more memory than a module may (" +
                std::to_string(loading_budget >> 20) + " MiB)";
        return {};
    } catch (const std::exception&) {
        error = quoted_name(path) + " is not a module that can be played (damaged or of another kind)";
        return {};
    }
}

std::unique_ptr<openmpt::module> open_module(const std::string& path, std::string& error) {
    auto modules = open_module_copies(path, 1, error);
    if (modules.copies.empty()) return nullptr;
    return std::move(modules.copies.front());
}

}  // namespace zelkar
