/*
 * Turns captured refreshes into files: a folder of PNG pictures with a frames.csv listing and
 * audio.wav, or one video encoded by ffmpeg. Each output is opened, given take for every refresh
 * in order, then finished; every file is written under a temporary name until finish renames it,
 * and discard, also run by the destructors, removes what was left unnamed. WavWriter serves both:
 * it holds back the last frames of sound so finish can fade them, then patches the header sizes.
 * VideoOutput converts pictures to YUV on a writer thread piping into an ffmpeg encoder, and a
 * second ffmpeg run adds the sound.
 */
#include "outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace zelkar::capture {

namespace {

constexpr int picture_width = 320;
constexpr int picture_height = 200;
// 320 x 200 = 64,000 bytes, one palette index per pixel.
constexpr std::size_t picture_bytes = picture_width * picture_height;

// The default errno is read when describe is called, so the call must come before anything else
// that could change errno.
std::string describe(const std::string& what, const std::string& path, int error_number = errno) {
    return what + " '" + path + "': " + std::strerror(error_number);
}

// Folder and name of a path ("." for a bare name).
void split_path(const std::string& path, std::string& folder, std::string& name) {
    // "out/a.mp4" gives "out" and "a.mp4", "/a.mp4" gives "/" and "a.mp4", and "a.mp4" gives "."
    // and "a.mp4".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// A new file `name` in the folder `dir`, for writing; never an existing one,
// never through a symbolic link; not inherited by ffmpeg. -1 on failure.
int create_new(int dir, const std::string& name) {
    return ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// A final name may be free or a regular file, which the capture replaces;
// anything else there stays untouched.
bool replaceable(int dir, const std::string& name, const std::string& path, std::string& error) {
    struct stat info;
    // Links are not followed, so a symbolic link at the name is refused as a link rather than
    // judged by its target.
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        error = describe("cannot look at", path);
        return false;
    }
    if (S_ISREG(info.st_mode)) return true;
    error = "'" + path + "' is " + kind_of(info.st_mode) + "; the capture replaces regular files only";
    return false;
}

// Flushing before closing tells a failed write from a failed close, and ferror catches buffered
// writes that failed earlier; the message carries the errno of the first step that failed. The
// file is closed and set to null either way.
bool close_file(std::FILE*& file, const std::string& path, std::string& error) {
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int saved = errno;
    const bool closed = std::fclose(file) == 0;
    const int closing = errno;
    file = nullptr;
    if (!flushed || !closed) {
        error = describe("cannot write", path, flushed ? closing : saved);
        return false;
    }
    return true;
}

// Little-endian, low byte first, keeping only the low 16 bits: put_u32 with 44100 (0xAC44) writes
// 44 AC 00 00.
void put_u16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
    put_u16(at, value & 0xFFFF);
    put_u16(at + 2, value >> 16);
}

// Writes all of `size` bytes, through interruptions.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    // On a failure other than EINTR, false with errno as write left it.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Starts `program` with `args` (no shell in between), in a process group of
// its own so that a Ctrl+C in the terminal reaches only the capture. With
// `stdin_fd` >= 0 that descriptor becomes its standard input (otherwise it
// reads /dev/null), with `stdout_fd` >= 0 its standard output; `files` become
// its descriptors 3, 4, 5 and so on.
bool spawn(const std::string& program, const std::vector<std::string>& args, int stdin_fd, int stdout_fd,
           const std::vector<int>& files, pid_t& pid, std::string& error) {
    // The pointers point into the strings of args, which must outlive the spawn.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // Copies above the numbers they go to, so that no move overwrites another's source.
    std::vector<int> high;
    for (int fd : files) {
        // With three files the copies get numbers of 13 or more, clear of 0 to 2 and of the
        // targets 3, 4 and 5. They are close-on-exec; the dup2 of the spawn actions gives each
        // target without that flag, so only the targets reach the program.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 10 + static_cast<int>(files.size()));
        if (copy < 0) {
            error = std::string("cannot hand a file to '") + program + "': " + std::strerror(errno);
            // The copies made so far are closed before giving up.
            for (int h : high) ::close(h);
            pid = -1;
            return false;
        }
        high.push_back(copy);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (stdin_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    for (std::size_t i = 0; i < high.size(); ++i) {
        posix_spawn_file_actions_adddup2(&actions, high[i], 3 + static_cast<int>(i));
    }
    // Signals the capture handles or ignores go back to their defaults in the child, and the child
    // starts with no signal blocked even when the spawning thread blocks some.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal_number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    // posix_spawn returns an error number instead of setting errno.
    const int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The copies are needed only until the child has its own; they are closed whether or not the
    // start worked.
    for (int h : high) ::close(h);
    if (result != 0) {
        pid = -1;
        error = "cannot start '" + program + "': " + std::strerror(result);
        return false;
    }
    return true;
}

// Waits for a child; its exit status, or 128 + the signal that ended it.
int wait_for(pid_t& pid) {
    // E.g. 143 after SIGTERM (15); 127 when waiting fails or the status is neither. pid becomes -1
    // so it is not waited for again; it must be a real child, as waitpid with -1 waits for any
    // child.
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    pid = -1;
    if (got < 0) return 127;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

// ffmpeg's name for a descriptor handed to it as its number `n`: it opens the
// file anew through it (the mp4 writer reads back what it wrote), whatever
// has happened to the file's name since.
std::string handed_file(int n) { return "file:/proc/self/fd/" + std::to_string(n); }

// Any value not named here, mp4 included, gives "mp4".
const char* format_of(Container container) {
    switch (container) {
        case Container::webm: return "webm";
        case Container::mkv: return "matroska";
        case Container::mp4: break;
    }
    return "mp4";
}

// The encoders of each container. H.264 from x264 with settings for flat
// colours and hard pixel edges: the ultrafast preset's cheap analysis and no
// deblocking filter (it would soften the edges between the big pixels), with
// CABAC, the 8x8 transform, intra partitions, B-frames and macroblock-tree
// rate control added back: they cost little and shrink flat areas and
// unchanged stretches a lot. VP9 from libvpx in its real-time mode, tuned
// for screen content.
std::vector<std::string> video_codec(Container container) {
    // webm gets VP9; mkv and mp4 both get x264.
    if (container == Container::webm) {
        return {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                "-tune-content", "screen", "-crf", "28", "-b:v", "0"};
    }
    return {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-x264-params",
            "cabac=1:8x8dct=1:partitions=i8x8,i4x4:bframes=3:mbtree=1:rc-lookahead=10"};
}

// Opus takes 48 kHz; FLAC keeps the sound exactly as captured.
std::vector<std::string> audio_codec(Container container) {
    // mp4, and any other container, gets AAC at 192 kbit/s.
    if (container == Container::webm) return {"-c:a", "libopus", "-b:a", "160k", "-ar", "48000"};
    if (container == Container::mkv) return {"-c:a", "flac"};
    return {"-c:a", "aac", "-b:a", "192k"};
}

}  // namespace

// --- Picture names ---------------------------------------------------------------

std::string picture_name(std::int64_t refresh) {
    // Six digits at least, more when needed: 5 gives "frame_000005.png", 1234567 gives
    // "frame_1234567.png".
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(refresh));
    return name;
}

// Reads the number back from a picture name or from its temporary form ".frame_NNNNNN.png.part",
// setting temporary for the latter; -1 for any other name, with temporary false.
std::int64_t picture_number(const std::string& name, bool& temporary) {
    temporary = false;
    std::string core = name;
    const bool part = core.size() > 6 && core.front() == '.' && core.compare(core.size() - 5, 5, ".part") == 0;
    // Strips the leading dot and the trailing ".part", six characters in all.
    if (part) core = core.substr(1, core.size() - 6);
    // 16 is the shortest picture name: "frame_" (6), six digits and ".png" (4).
    if (core.size() < 16 || core.compare(0, 6, "frame_") != 0 || core.compare(core.size() - 4, 4, ".png") != 0) {
        return -1;
    }
    const std::string digits = core.substr(6, core.size() - 10);
    // Nine digits at most, up to 999,999,999, well inside std::int64_t.
    if (digits.size() > 9) return -1;
    std::int64_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    // Exactly as written: no leading zero beyond the six digits.
    if (picture_name(number) != core) return -1;
    temporary = part;
    return number;
}

// --- WavWriter ----------------------------------------------------------------

WavWriter::~WavWriter() { discard(); }

// Takes ownership of fd: closed here if fdopen fails, otherwise through file_. The counters are
// reset so the writer can be opened again; the sizes at offsets 4 and 40 stay 0 until finish fills
// them in.
bool WavWriter::open(int fd, const std::string& path, std::string& error) {
    path_ = path;
    frames_ = 0;
    tail_.clear();
    tail_.reserve(2 * fade_frames + 2 * static_cast<std::size_t>(capture_sample_rate));
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        error = describe("cannot write", path);
        ::close(fd);
        return false;
    }
    // The header with sizes of 0 for now.
    std::uint8_t header[44] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_u32(header + 16, 16);  // size of the format block
    put_u16(header + 20, 1);   // PCM
    put_u16(header + 22, 2);   // channels
    put_u32(header + 24, capture_sample_rate);
    // At 44100 Hz that is 176,400 bytes a second.
    put_u32(header + 28, capture_sample_rate * 4);  // bytes a second
    put_u16(header + 32, 4);   // bytes a sample frame
    put_u16(header + 34, 16);  // bits a sample
    std::memcpy(header + 36, "data", 4);
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
        error = describe("cannot write", path);
        return false;
    }
    return true;
}

bool WavWriter::write_frames(const std::int16_t* samples, std::size_t frames, std::string& error) {
    // Samples come interleaved, two per frame; the cast to unsigned keeps the bit pattern, so -1
    // is written as FF FF. bytes_ is reused from call to call.
    bytes_.resize(frames * 4);
    for (std::size_t i = 0; i < frames * 2; ++i) {
        put_u16(bytes_.data() + 2 * i, static_cast<std::uint16_t>(samples[i]));
    }
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) {
        error = describe("cannot write", path_);
        return false;
    }
    return true;
}

bool WavWriter::append(const std::int16_t* samples, std::size_t frames, std::string& error) {
    // A WAV file counts its bytes in 32 bits.
    if ((frames_ + frames) * 4 + 36 > 0xFFFFFFFFull) {
        error = "the sound is too long for a WAV file: '" + path_ + "'";
        return false;
    }
    frames_ += frames;
    // Every frame passes through tail_ and only what lies beyond the last fade_frames is written,
    // so the frames finish may fade are still in memory: with fade_frames + 100 held, 100 are
    // written. frames_ counts held frames too.
    tail_.insert(tail_.end(), samples, samples + 2 * frames);
    if (tail_.size() <= 2 * fade_frames) return true;
    const std::size_t out = tail_.size() / 2 - fade_frames;
    if (!write_frames(tail_.data(), out, error)) return false;
    tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(2 * out));
    return true;
}

bool WavWriter::finish(bool fade_out, std::string& error) {
    if (fade_out) {
        // Gain (r / n)^2 for a frame with r frames after it: from nearly 1 down
        // to silence on the last frame, in exact integers.
        const std::int64_t n = static_cast<std::int64_t>(tail_.size() / 2);
        // With n = 4 the gains are 9/16, 4/16, 1/16 and 0; the division truncates toward zero. An
        // empty tail skips the loop, so n * n is never 0 as a divisor, and a sound shorter than
        // fade_frames fades over all of it.
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t r = n - 1 - i;
            for (int channel = 0; channel < 2; ++channel) {
                std::int16_t& sample = tail_[static_cast<std::size_t>(2 * i + channel)];
                sample = static_cast<std::int16_t>(sample * r * r / (n * n));
            }
        }
    }
    // The held frames are written last, faded or not.
    if (!write_frames(tail_.data(), tail_.size() / 2, error)) return false;
    tail_.clear();

    const std::uint32_t data_bytes = static_cast<std::uint32_t>(frames_ * 4);
    std::uint8_t size[4];
    // 44100 frames give 176,400 data bytes and a RIFF size of 176,436.
    put_u32(size, data_bytes + 36);
    bool ok = std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    put_u32(size, data_bytes);
    ok = ok && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    if (!ok) {
        error = describe("cannot write", path_);
        return false;
    }
    return close_file(file_, path_, error);
}

// Closes without patching the header, so the file keeps its zero sizes; removing it is left to the
// owner.
void WavWriter::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

// --- FolderOutput -------------------------------------------------------------

namespace {
// Final names and their temporary forms; part_of gives pictures the same form,
// ".frame_000005.png.part", which picture_number recognises.
constexpr const char* listing_name = "frames.csv";
constexpr const char* listing_part = ".frames.csv.part";
constexpr const char* audio_name = "audio.wav";
constexpr const char* audio_part = ".audio.wav.part";

std::string part_of(const std::string& name) { return "." + name + ".part"; }
}  // namespace

FolderOutput::~FolderOutput() { discard(); }

std::string FolderOutput::path_of(const std::string& name) const {
    if (folder_.empty() || folder_.back() == '/') return folder_ + name;
    return folder_ + "/" + name;
}

// renameat replaces a file already under `to` in one step.
bool FolderOutput::give_name(const std::string& from, const std::string& to, std::string& error) {
    if (::renameat(dir_, from.c_str(), dir_, to.c_str()) != 0) {
        error = describe("cannot name", path_of(to));
        return false;
    }
    return true;
}

bool FolderOutput::open(const std::string& folder, std::string& error) {
    folder_ = folder;
    std::error_code failure;
    // create_directories also succeeds when the folder already exists.
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        error = "cannot make the output folder '" + folder + "': " + failure.message();
        return false;
    }
    // Every later file is made, renamed and removed relative to dir_, the folder as opened here.
    dir_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) {
        error = describe("cannot open the output folder", folder);
        return false;
    }
    // The lock belongs to this open folder: the system lets go of it however
    // the process ends. A file system without locks goes unguarded.
    if (::flock(dir_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        error = "the output folder '" + folder + "' is in use by another capture";
        return false;
    }

    // Leftovers of a capture that was killed are removed; the final names
    // must be free or regular files; earlier pictures are noted, to be removed
    // at the end if this capture has fewer.
    const int listing_fd = ::fcntl(dir_, F_DUPFD_CLOEXEC, 0);
    DIR* entries = listing_fd < 0 ? nullptr : ::fdopendir(listing_fd);
    if (entries == nullptr) {
        if (listing_fd >= 0) ::close(listing_fd);
        error = describe("cannot read the output folder", folder);
        return false;
    }
    bool ok = true;
    while (ok) {
        errno = 0;
        const dirent* entry = ::readdir(entries);
        if (entry == nullptr) {
            if (errno != 0) {
                error = describe("cannot read the output folder", folder);
                ok = false;
            }
            break;
        }
        const std::string name = entry->d_name;
        bool temporary = false;
        const std::int64_t number = picture_number(name, temporary);
        // Temporary names are removed; names that are neither pictures, listing nor sound are left
        // alone. A non-regular entry under a final name, a folder called audio.wav say, stops the
        // open.
        if (temporary || name == listing_part || name == audio_part) {
            if (::unlinkat(dir_, name.c_str(), 0) != 0 && errno != ENOENT) {
                error = describe("cannot remove the leftover", path_of(name));
                ok = false;
            }
        } else if (number >= 0 || name == listing_name || name == audio_name) {
            ok = replaceable(dir_, name, path_of(name), error);
            // If an earlier run left 100 pictures and this one writes 60, finish removes numbers
            // 60 to 99.
            if (ok && number >= 0) earlier_.push_back(number);
        }
    }
    ::closedir(entries);
    if (!ok) return false;

    const int listing = create_new(dir_, listing_part);
    if (listing < 0) {
        error = describe("cannot write into the output folder", folder);
        return false;
    }
    // Set as soon as the file exists, so discard removes it even if a step below fails.
    listing_made_ = true;
    listing_ = ::fdopen(listing, "w");
    if (listing_ == nullptr) {
        ::close(listing);
        error = describe("cannot write", path_of(listing_part));
        return false;
    }
    if (std::fputs("refresh,song_ms,order,scene,total_frames,scene_frames\n", listing_) < 0) {
        error = describe("cannot write", path_of(listing_part));
        return false;
    }
    const int audio = create_new(dir_, audio_part);
    if (audio < 0) {
        error = describe("cannot write", path_of(audio_part));
        return false;
    }
    audio_made_ = true;
    // wav_ owns the audio descriptor from here; audio_made_ is already set, so a failed header
    // still gets the file removed.
    return wav_.open(audio, path_of(audio_part), error);
}

bool FolderOutput::write_picture(const CapturedRefresh& refresh, std::string& error) {
    // Refreshes must come as 0, 1, 2 and so on, with no gap or repeat.
    if (refresh.index != written_ || refresh.index >= max_refreshes) {
        error = "refresh " + std::to_string(refresh.index) + " out of turn";
        return false;
    }
    // Unchanged pixels and palette reuse the last PNG bytes without encoding; last_png_ is null
    // until the first encode, so the first refresh is always encoded.
    const bool same = last_png_ != nullptr &&
                      std::memcmp(last_pixels_.data(), refresh.pixels, last_pixels_.size()) == 0 &&
                      std::memcmp(last_palette_.data(), refresh.palette, 256 * sizeof(PaletteEntry)) == 0;
    if (!same) {
        last_png_ = &png_.encode(refresh.pixels, picture_width, picture_height, refresh.palette);
        last_pixels_.assign(refresh.pixels, refresh.pixels + picture_bytes);
        last_palette_.assign(refresh.palette, refresh.palette + 256);
    }

    const std::string part = part_of(picture_name(refresh.index));
    const int fd = create_new(dir_, part);
    if (fd < 0) {
        error = describe("cannot write", path_of(part));
        return false;
    }
    const std::vector<std::uint8_t>& bytes = *last_png_;
    const bool written = write_all(fd, bytes.data(), bytes.size());
    // The write's errno is kept because close may change it; on failure the half-written part is
    // removed and written_ does not move.
    const int reason = errno;
    if (::close(fd) != 0 || !written) {
        error = describe("cannot write", path_of(part), written ? errno : reason);
        ::unlinkat(dir_, part.c_str(), 0);
        return false;
    }
    ++written_;
    return true;
}

// Picture first, then its listing row, then its sound; a failure after the picture leaves it
// counted in written_, for discard to remove.
bool FolderOutput::take(const CapturedRefresh& refresh, std::string& error) {
    if (!write_picture(refresh, error)) return false;
    // song_ms is printed unsigned and the scene as one character.
    if (std::fprintf(listing_, "%lld,%u,%d,%c,%d,%d\n", static_cast<long long>(refresh.index),
                     static_cast<unsigned>(refresh.song_ms), refresh.order, refresh.scene,
                     static_cast<int>(refresh.total_frames), static_cast<int>(refresh.scene_frames)) < 0) {
        error = describe("cannot write", path_of(listing_part));
        return false;
    }
    return wav_.append(refresh.audio, refresh.audio_frames, error);
}

bool FolderOutput::finish(bool fade_out, std::string& error) {
    // The listing and the sound are closed first, so every write error shows before any file gets
    // its final name.
    if (!close_file(listing_, path_of(listing_part), error)) return false;
    if (!wav_.finish(fade_out, error)) return false;
    // Anything but a regular file put under a final name since the start stays.
    if (!replaceable(dir_, listing_name, path_of(listing_name), error) ||
        !replaceable(dir_, audio_name, path_of(audio_name), error)) {
        return false;
    }
    // named_ moves one picture at a time, so after a failed rename discard removes only the parts
    // not yet named; an earlier picture of the same number is replaced.
    for (; named_ < written_; ++named_) {
        const std::string name = picture_name(named_);
        if (!give_name(part_of(name), name, error)) return false;
    }
    // If earlier pictures ran 0 to 99 and this capture wrote 60, numbers 60 to 99 go here; 0 to 59
    // were replaced above.
    for (std::int64_t number : earlier_) {
        if (number < written_) continue;
        const std::string name = picture_name(number);
        if (::unlinkat(dir_, name.c_str(), 0) != 0 && errno != ENOENT) {
            error = describe("cannot remove the earlier picture", path_of(name));
            return false;
        }
    }
    // Sound and listing are named last; each flag is cleared right after its rename so discard
    // leaves that name alone.
    if (!give_name(audio_part, audio_name, error)) return false;
    audio_made_ = false;
    if (!give_name(listing_part, listing_name, error)) return false;
    listing_made_ = false;
    return true;
}

// Closes open files without finishing them and removes this run's temporaries, pictures from
// named_ to written_ - 1 included; pictures already named stay. May be called again, or after
// finish: with dir_ at -1 it only closes files.
void FolderOutput::discard() {
    if (listing_ != nullptr) {
        std::fclose(listing_);
        listing_ = nullptr;
    }
    wav_.discard();
    if (dir_ < 0) return;
    if (listing_made_) ::unlinkat(dir_, listing_part, 0);
    if (audio_made_) ::unlinkat(dir_, audio_part, 0);
    listing_made_ = audio_made_ = false;
    for (std::int64_t n = named_; n < written_; ++n) ::unlinkat(dir_, part_of(picture_name(n)).c_str(), 0);
    // written_ falls back to named_ so a later call removes nothing twice.
    written_ = named_;
    ::close(dir_);  // and with it the lock
    dir_ = -1;
}

// --- VideoOutput --------------------------------------------------------------

namespace {

// Colours in BT.709 at TV range, as the video is tagged.
struct Yuv {
    int y, u, v;
};

// Components are taken on a 0 to 255 scale: white gives 235, 128, 128, black 16, 128, 128, and
// pure red (255, 0, 0) gives 63, 102, 240.
Yuv to_yuv(const PaletteEntry& colour) {
    const double r = colour.red, g = colour.green, b = colour.blue;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {static_cast<int>(std::lround(16.0 + y * 219.0 / 255.0)),
            static_cast<int>(std::lround(128.0 + (b - y) / 1.8556 * 224.0 / 255.0)),
            static_cast<int>(std::lround(128.0 + (r - y) / 1.5748 * 224.0 / 255.0))};
}

// Pictures that may wait for the writer thread.
constexpr std::size_t ring_size = 4;

}  // namespace

VideoOutput::~VideoOutput() { discard(); }

// Makes a new empty file ".zelkar-capture-" plus eight letters or digits in the video's folder.
// The seed mixes the pid with the clock and is stepped as a linear congruential generator whose
// high bits pick each character; up to 100 names are tried while they already exist.
bool VideoOutput::make_part(std::string& name, int& fd, std::string& error) {
    // A short name of its own beside the video: it fits wherever the video's
    // name fits, and no other run picks it.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = ".zelkar-capture-";
        for (int i = 0; i < 8; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            name += letters[(seed >> 33) % 36];
        }
        fd = create_new(dir_, name);
        if (fd >= 0) return true;
        // Any failure but an existing name stops at once; name is cleared so discard removes
        // nothing under it.
        if (errno != EEXIST) break;
    }
    error = describe("cannot write beside the video", file_);
    name.clear();
    return false;
}

bool VideoOutput::open(const std::string& ffmpeg, const std::string& file, Container container,
                       const VideoShape& shape, int refresh_hz, std::string& error) {
    ffmpeg_ = ffmpeg;
    file_ = file;
    container_ = container;
    shape_ = shape;
    refresh_hz_ = refresh_hz;
    split_path(file, folder_, name_);
    // The video's folder, relative to which every temporary and the final name are made.
    dir_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) {
        error = describe("cannot write the video", file);
        return false;
    }
    if (!replaceable(dir_, name_, file, error)) return false;
    // Three temporaries: the encoded video, the sound and the video with sound; each stays open as
    // a descriptor to hand to ffmpeg.
    if (!make_part(video_part_, video_fd_, error) || !make_part(audio_part_, audio_fd_, error) ||
        !make_part(muxed_part_, muxed_fd_, error)) {
        return false;
    }
    // WavWriter takes ownership of its descriptor and closes it, so it gets a copy and audio_fd_
    // stays open for the muxer.
    const int audio = ::fcntl(audio_fd_, F_DUPFD_CLOEXEC, 0);
    if (audio < 0) {
        error = describe("cannot write beside the video", file);
        return false;
    }
    if (!wav_.open(audio, file + " (its sound)", error)) return false;

    // Nearest neighbour: every pixel of the picture takes the source pixel it falls in.
    source_column_.resize(static_cast<std::size_t>(shape.picture_width));
    for (int x = 0; x < shape.picture_width; ++x) {
        // With picture_width 1280, x * 320 / 1280 is x / 4, so each source column fills 4 columns;
        // with picture_height 960, rows 0 to 4 take source row 0 and row 5 takes row 1, so each
        // source row fills 4 or 5 rows.
        source_column_[static_cast<std::size_t>(x)] = x * picture_width / shape.picture_width;
    }
    source_row_.resize(static_cast<std::size_t>(shape.picture_height));
    for (int y = 0; y < shape.picture_height; ++y) {
        source_row_[static_cast<std::size_t>(y)] = y * picture_height / shape.picture_height;
    }
    // Black all round; the picture's part is drawn anew for every new picture.
    const std::size_t luma = static_cast<std::size_t>(shape.frame_width) * static_cast<std::size_t>(shape.frame_height);
    // I420 layout: the luma plane, then U and V planes each a quarter of it; 128 is no colour and
    // 16 is black luma at TV range. At 1280 x 960 that is 1,228,800 luma bytes and 1,843,200 in
    // all.
    yuv_.assign(luma * 3 / 2, 128);
    std::fill(yuv_.begin(), yuv_.begin() + static_cast<std::ptrdiff_t>(luma), std::uint8_t{16});
    // Slots are allocated once, so take only copies into them.
    ring_.resize(ring_size);
    for (Picture& picture : ring_) {
        picture.pixels.resize(picture_bytes);
        picture.palette.resize(256);
    }
    // Emptied so the first picture never matches and is always converted.
    converted_.pixels.clear();
    converted_.palette.assign(256, PaletteEntry{});

    int ends[2];
    // Both ends are close-on-exec; the read end reaches ffmpeg as standard input through the
    // spawn's dup2, and the write end stays out of it.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
        return false;
    }
    // A frame or so in the pipe lets the encoder read while the next is converted.
    ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    const std::string size = std::to_string(shape.frame_width) + "x" + std::to_string(shape.frame_height);
    // ffmpeg reads raw I420 frames of frame_width x frame_height at refresh_hz a second from
    // standard input, writes no sound, and puts the encoded video into descriptor 3, the video
    // part; the colour tags match to_yuv.
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error",
                                     "-f", "rawvideo", "-pix_fmt", "yuv420p", "-video_size", size,
                                     "-framerate", std::to_string(refresh_hz), "-i", "pipe:0", "-an"};
    for (const std::string& arg : video_codec(container)) args.push_back(arg);
    for (const char* arg : {"-pix_fmt", "yuv420p", "-color_range", "tv", "-colorspace", "bt709", "-color_primaries",
                            "bt709", "-color_trc", "bt709", "-f"}) {
        args.push_back(arg);
    }
    args.push_back(format_of(container));
    args.push_back("-y");
    args.push_back(handed_file(3));
    // On failure spawn leaves encoder_ at -1.
    const bool started = spawn(ffmpeg_, args, ends[0], -1, {video_fd_}, encoder_, error);
    ::close(ends[0]);
    if (!started) {
        ::close(ends[1]);
        return false;
    }
    pipe_ = ends[1];

    // The writer leaves the stop signals to the main thread.
    sigset_t stops, previous;
    sigemptyset(&stops);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal_number);
    // A new thread starts with its creator's signal mask, so blocking the stop signals around its
    // creation leaves them blocked in the writer only; the old mask is put back in both outcomes.
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    try {
        writer_ = std::thread([this] { write_pictures(); });
    } catch (const std::system_error& failure) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        error = std::string("cannot start the video writer: ") + failure.what();
        return false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return true;
}

// A picture equal to the last one converted is skipped, since yuv_ still holds it; only the
// picture's area is rewritten, so the border stays black.
void VideoOutput::convert(const Picture& picture) {
    if (picture.pixels == converted_.pixels &&
        std::memcmp(picture.palette.data(), converted_.palette.data(), 256 * sizeof(PaletteEntry)) == 0) {
        return;
    }
    converted_.pixels = picture.pixels;
    converted_.palette = picture.palette;
    Yuv colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = to_yuv(picture.palette[static_cast<std::size_t>(i)]);
    const std::uint8_t* pixels = picture.pixels.data();

    const std::size_t width = static_cast<std::size_t>(shape_.frame_width);
    const std::size_t height = static_cast<std::size_t>(shape_.frame_height);
    const std::size_t picture_w = static_cast<std::size_t>(shape_.picture_width);
    const std::size_t picture_h = static_cast<std::size_t>(shape_.picture_height);
    std::uint8_t* luma = yuv_.data() + static_cast<std::size_t>(shape_.top) * width + static_cast<std::size_t>(shape_.left);
    for (std::size_t y = 0; y < picture_h; ++y) {
        std::uint8_t* row = luma + y * width;
        const int source = source_row_[y];
        // A row taken from the same source row as the one above is copied from it.
        if (y > 0 && source == source_row_[y - 1]) {
            std::memcpy(row, row - width, picture_w);
            continue;
        }
        const std::uint8_t* line = pixels + source * picture_width;
        for (std::size_t x = 0; x < picture_w; ++x) {
            row[x] = static_cast<std::uint8_t>(colours[line[source_column_[x]]].y);
        }
    }

    // Each colour sample averages the four pixels it covers.
    const std::size_t chroma_w = width / 2;
    // top and left are halved into chroma coordinates.
    const std::size_t offset = static_cast<std::size_t>(shape_.top / 2) * chroma_w + static_cast<std::size_t>(shape_.left / 2);
    std::uint8_t* u_plane = yuv_.data() + width * height + offset;
    std::uint8_t* v_plane = yuv_.data() + width * height + chroma_w * (height / 2) + offset;
    for (std::size_t j = 0; j < picture_h / 2; ++j) {
        std::uint8_t* u_row = u_plane + j * chroma_w;
        std::uint8_t* v_row = v_plane + j * chroma_w;
        const int top = source_row_[2 * j];
        const int bottom = source_row_[2 * j + 1];
        // A chroma row over the same two source rows as the one above is copied.
        if (j > 0 && top == source_row_[2 * j - 2] && bottom == source_row_[2 * j - 1]) {
            std::memcpy(u_row, u_row - chroma_w, picture_w / 2);
            std::memcpy(v_row, v_row - chroma_w, picture_w / 2);
            continue;
        }
        const std::uint8_t* upper = pixels + top * picture_width;
        const std::uint8_t* lower = pixels + bottom * picture_width;
        for (std::size_t i = 0; i < picture_w / 2; ++i) {
            const int left = source_column_[2 * i];
            const int right = source_column_[2 * i + 1];
            const Yuv& a = colours[upper[left]];
            const Yuv& b = colours[upper[right]];
            const Yuv& c = colours[lower[left]];
            const Yuv& d = colours[lower[right]];
            // Rounded to nearest: U values 100, 100, 101 and 101 give (402 + 2) / 4 = 101.
            u_row[i] = static_cast<std::uint8_t>((a.u + b.u + c.u + d.u + 2) / 4);
            v_row[i] = static_cast<std::uint8_t>((a.v + b.v + c.v + d.v + 2) / 4);
        }
    }
}

// Runs on writer_: takes the oldest waiting picture, converts and writes it outside the lock, then
// frees its slot and wakes take. It returns once closing_ is set and nothing waits, so pictures
// queued before finish are still written.
void VideoOutput::write_pictures() {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ > 0 || closing_; });
        if (waiting_ == 0) return;
        // take never writes into slot first_ while it is counted as waiting, so it is read without
        // the lock.
        const Picture& picture = ring_[first_];
        lock.unlock();
        convert(picture);
        const bool written = write_all(pipe_, yuv_.data(), yuv_.size());
        const int reason = errno;
        lock.lock();
        if (!written) {
            // The slot stays counted as waiting, and take and finish report this error from then
            // on; EPIPE stands in when errno holds nothing.
            write_error_ = reason != 0 ? reason : EPIPE;
            changed_.notify_all();
            return;
        }
        first_ = (first_ + 1) % ring_.size();
        --waiting_;
        changed_.notify_all();
    }
}

bool VideoOutput::take(const CapturedRefresh& refresh, std::string& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks while all four slots wait, unless the writer has failed.
    changed_.wait(lock, [this] { return waiting_ < ring_.size() || write_error_ != 0; });
    if (write_error_ != 0) {
        error = std::string("ffmpeg stopped taking pictures: ") + std::strerror(write_error_);
        return false;
    }
    // The writer leaves this slot alone until it is counted as waiting.
    Picture& picture = ring_[(first_ + waiting_) % ring_.size()];
    lock.unlock();
    std::memcpy(picture.pixels.data(), refresh.pixels, picture_bytes);
    std::memcpy(picture.palette.data(), refresh.palette, 256 * sizeof(PaletteEntry));
    lock.lock();
    ++waiting_;
    changed_.notify_all();
    lock.unlock();
    // The sound is written on the calling thread, apart from the writer's work.
    return wav_.append(refresh.audio, refresh.audio_frames, error);
}

// closing_ is set under the mutex so the writer cannot miss it between its check and its wait; the
// writer drains the queue before it returns. A second call, or one before open, returns at the
// joinable check.
void VideoOutput::stop_writer() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

bool VideoOutput::finish(bool fade_out, std::string& error) {
    // With the writer joined, write_error_ can be read without the lock.
    stop_writer();
    if (write_error_ != 0) {
        error = std::string("ffmpeg stopped taking pictures: ") + std::strerror(write_error_);
        return false;
    }
    ::close(pipe_);
    pipe_ = -1;
    const int encoded = wait_for(encoder_);
    if (encoded != 0) {
        error = "ffmpeg could not encode the pictures (exit status " + std::to_string(encoded) + ")";
        return false;
    }
    if (!wav_.finish(fade_out, error)) return false;

    // Inputs are descriptors 3 (video) and 4 (sound), output 5; the video stream is copied
    // unchanged and only the sound is encoded.
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                     "-i", handed_file(3), "-i", handed_file(4),
                                     "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy"};
    for (const std::string& arg : audio_codec(container_)) args.push_back(arg);
    if (container_ == Container::mp4) {
        args.push_back("-movflags");
        // For mp4 only, +faststart moves the index to the front of the file.
        args.push_back("+faststart");
    }
    args.push_back("-f");
    args.push_back(format_of(container_));
    args.push_back("-y");
    args.push_back(handed_file(5));
    pid_t muxer = -1;
    // In this order the descriptors become 3, 4 and 5 in ffmpeg.
    if (!spawn(ffmpeg_, args, -1, -1, {video_fd_, audio_fd_, muxed_fd_}, muxer, error)) return false;
    const int muxed = wait_for(muxer);
    if (muxed != 0) {
        error = "ffmpeg could not add the sound to the video (exit status " + std::to_string(muxed) + ")";
        return false;
    }
    // Anything but a regular file put under the name since the start stays.
    if (!replaceable(dir_, name_, file_, error)) return false;
    if (::renameat(dir_, muxed_part_.c_str(), dir_, name_.c_str()) != 0) {
        error = describe("cannot name", file_);
        return false;
    }
    // Cleared so discard does not touch that name, which now belongs to the video.
    muxed_part_.clear();
    discard();  // the other temporary files
    return true;
}

void VideoOutput::discard() {
    if (encoder_ > 0) ::kill(encoder_, SIGTERM);  // a blocked write then fails
    stop_writer();
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
    // Reaps the encoder; after finish or an earlier discard encoder_ is -1, so no signal is sent
    // and no wait is made.
    if (encoder_ > 0) wait_for(encoder_);
    wav_.discard();
    // Temporaries are removed only when they were made and the folder is open.
    for (std::string* part : {&video_part_, &audio_part_, &muxed_part_}) {
        if (!part->empty() && dir_ >= 0) ::unlinkat(dir_, part->c_str(), 0);
        part->clear();
    }
    for (int* fd : {&video_fd_, &audio_fd_, &muxed_fd_, &dir_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

// --- ffmpeg -------------------------------------------------------------------

std::string find_program(const char* name) {
    // Each ':'-separated PATH entry is tried in turn, an empty one meaning the current folder; an
    // empty string comes back when PATH is unset or nothing fits.
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string list = path;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = list.find(':', start);
        const std::string entry = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const std::string candidate = (entry.empty() ? std::string(".") : entry) + "/" + name;
        struct stat info;
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string::npos) return {};
        start = colon + 1;
    }
}

// Runs ffmpeg -encoders with its standard output into a pipe and looks for the video and sound
// encoders the container needs; false with a message when it cannot run or one is missing.
bool ffmpeg_can_encode(const std::string& ffmpeg, Container container, std::string& error) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
        return false;
    }
    pid_t pid = -1;
    const bool started =
        spawn(ffmpeg, {"ffmpeg", "-hide_banner", "-loglevel", "error", "-encoders"}, -1, ends[1], {}, pid, error);
    ::close(ends[1]);
    std::string listing;
    if (started) {
        char buffer[4096];
        // Everything is read before waiting, so a full pipe cannot hold ffmpeg up while it is
        // waited for.
        for (;;) {
            const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            listing.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(ends[0]);
    if (!started) return false;
    const int status = wait_for(pid);
    if (status != 0) {
        error = "ffmpeg could not list its encoders (exit status " + std::to_string(status) + ")";
        return false;
    }
    const char* video = container == Container::webm ? "libvpx-vp9" : "libx264";
    const char* audio = container == Container::webm ? "libopus" : container == Container::mkv ? "flac" : "aac";
    const char* kind = container == Container::webm ? ".webm" : container == Container::mkv ? ".mkv" : ".mp4";
    for (const char* encoder : {video, audio}) {
        // Spaces on both sides keep a longer name that merely begins with "aac" from counting as
        // aac.
        if (listing.find(std::string(" ") + encoder + " ") == std::string::npos) {
            error = std::string("this ffmpeg has no '") + encoder + "' encoder, which a " + kind + " video needs";
            return false;
        }
    }
    return true;
}

}  // namespace zelkar::capture
