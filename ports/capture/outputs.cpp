/*
 * Writes a capture's refreshes either as a folder of numbered PNG pictures with a CSV listing and
 * a WAV file, or as one video made by ffmpeg. Both outputs write under hidden temporary names and
 * rename to the final names only in finish; discard removes any temporary files and any folders
 * this capture made, and each destructor calls it. WavWriter serves both: it writes 16-bit stereo
 * PCM, holds back the last fade_frames sample frames so finish can fade them, then patches the
 * header's sizes. VideoOutput passes pictures to a writer thread through a small ring guarded by a
 * mutex and condition variable. That thread converts each palette picture to YUV 4:2:0 and pipes
 * it to an ffmpeg encoder, and finish runs a second ffmpeg to join picture and sound; calls go
 * open, take for each refresh, then finish or discard.
 */
#include "outputs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>

#ifndef _WIN32
#include <pthread.h>
#include <unistd.h>
#endif

#include "music/fade_out.h"
#include "picture/picture.h"
#include "base/quoted.h"

namespace zelkar::capture {

namespace {

// The default errno is read when describe is called, so a caller that may change errno between the
// failure and this call must pass the saved value, as close_file and write_picture do.
std::string describe(const std::string& what, const std::string& path, int error_number = errno) {
    return what + " " + quoted_name(path) + ": " + std::strerror(error_number);
}

// Folder and name of a path ("." for a bare name).
void split_path(const std::string& path, std::string& folder, std::string& name) {
#ifdef _WIN32
    // On Windows either slash separates; elsewhere only '/'.
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        // A slash at the very start keeps "/" as the folder, so "/out.mkv" splits into "/" and
        // "out.mkv" rather than an empty folder; "a/b/c.mkv" gives "a/b" and "c.mkv".
        folder = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// A final name may be free or a regular file, which the capture replaces;
// anything else there stays untouched.
bool replaceable(const OutputFolder& folder, const std::string& name, std::string& error) {
    // kind stays null when nothing blocks replacing; otherwise it describes what is there and goes
    // into the error.
    const char* kind = nullptr;
    if (!folder.other_than_file(name, kind, error)) return false;
    if (kind == nullptr) return true;
    error = quoted_name(folder.path_of(name)) + " is " + kind + "; the capture replaces regular files only";
    return false;
}

// The file is always closed and the pointer nulled, even when flushing failed, so a later discard
// never closes it twice. ferror also catches earlier buffered writes that failed. The reported
// errno is the flush's when the flush failed, else the close's, since fclose may overwrite errno.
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

// Little-endian, as RIFF wants, whatever the host's byte order; only the low 16 bits of value are
// kept. put_u32 writes the low half first, so 0x12345678 becomes 78 56 34 12.
void put_u16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
    put_u16(at, value & 0xFFFF);
    put_u16(at + 2, value >> 16);
}

// The arguments that pick an encoder and set it up.
void add_encoder(std::vector<std::string>& args, const char* stream, const char* encoder,
                 std::span<const char* const> settings) {
    // stream is an option such as "-c:v" or "-c:a", encoder its value; the settings follow
    // unchanged.
    args.push_back(stream);
    args.push_back(encoder);
    args.insert(args.end(), settings.begin(), settings.end());
}

}  // namespace

// --- Picture names ---------------------------------------------------------------

std::string picture_name(std::int64_t refresh) {
    // Zero-padded to at least six digits: refresh 42 gives "frame_000042.png"; numbers past 999999
    // get longer names, which picture_number still reads back.
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(refresh));
    return name;
}

// Gives the refresh number a name made by picture_name stands for, or -1 for any other name; the
// hidden form made by part_of is accepted too and reported through temporary. The size of at least
// 16 means "frame_", at least six digits and ".png".
std::int64_t picture_number(const std::string& name, bool& temporary) {
    temporary = false;
    std::string core = name;
    const bool part = core.size() > 6 && core.front() == '.' && core.compare(core.size() - 5, 5, ".part") == 0;
    // Strips the leading dot and the ".part": ".frame_000007.png.part" becomes "frame_000007.png".
    if (part) core = core.substr(1, core.size() - 6);
    if (core.size() < 16 || core.compare(0, 6, "frame_") != 0 || core.compare(core.size() - 4, 4, ".png") != 0) {
        return -1;
    }
    const std::string digits = core.substr(6, core.size() - 10);
    // At most nine digits, so the number stays far inside the range of std::int64_t.
    if (digits.size() > 9) return -1;
    std::int64_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    // Exactly as written: no leading zero beyond the six digits.
    if (picture_name(number) != core) return -1;
    // temporary is set only for a name that passed every check, so a rejected name always leaves
    // it false.
    temporary = part;
    return number;
}

// --- WavWriter ----------------------------------------------------------------

WavWriter::~WavWriter() { discard(); }

// Takes over an already open file, which close or discard later closes. The reserve makes room for
// the held-back tail plus one second of incoming stereo samples.
bool WavWriter::open(std::FILE* file, const std::string& path, std::string& error) {
    path_ = path;
    frames_ = 0;
    tail_.clear();
    tail_.reserve(2 * fade_frames + 2 * static_cast<std::size_t>(capture_sample_rate));
    file_ = file;
    // The header with sizes of 0 for now.
    std::uint8_t header[44] = {};
    // Offsets 4 and 40 stay zero here; finish writes the real sizes there once the length is
    // known.
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_u32(header + 16, 16);  // size of the format block
    put_u16(header + 20, 1);   // PCM
    put_u16(header + 22, 2);   // channels
    put_u32(header + 24, capture_sample_rate);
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

// Frames are interleaved stereo, two samples and four bytes each; bytes_ is reused as the buffer
// across calls. A sample of -2 becomes the bytes FE FF.
bool WavWriter::write_frames(const std::int16_t* samples, std::size_t frames, std::string& error) {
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
        error = "the sound is too long for a WAV file: " + quoted_name(path_);
        return false;
    }
    // frames_ counts every accepted frame, held back or written, so finish's sizes include the
    // tail.
    frames_ += frames;
    tail_.insert(tail_.end(), samples, samples + 2 * frames);
    // Nothing reaches the file until more than fade_frames frames are held; the newest fade_frames
    // frames always stay in tail_.
    if (tail_.size() <= 2 * fade_frames) return true;
    // With fade_frames of 100 and 130 frames held, 30 frames are written and the newest 100 kept.
    const std::size_t out = tail_.size() / 2 - fade_frames;
    if (!write_frames(tail_.data(), out, error)) return false;
    tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(2 * out));
    return true;
}

bool WavWriter::finish(bool fade_out, std::string& error) {
    if (fade_out) {
        // The song's end curve over what was held back, ending on its last sample frame.
        const std::size_t n = tail_.size() / 2;
        fade_to_end(tail_.data(), n, 0, n, n);
    }
    // With fade_out false the held-back frames are written as they are.
    if (!write_frames(tail_.data(), tail_.size() / 2, error)) return false;
    tail_.clear();

    // Cannot overflow: append kept frames_ * 4 + 36 within 32 bits.
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(frames_ * 4);
    std::uint8_t size[4];
    put_u32(size, data_bytes + 36);
    // Patches the RIFF size at offset 4 and the data size at offset 40, the fields open left zero.
    // The file stays open; fflush makes write failures show up here rather than at close.
    bool ok = std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    put_u32(size, data_bytes);
    ok = ok && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    if (!ok || std::fflush(file_) != 0) {
        error = describe("cannot write", path_);
        return false;
    }
    return true;
}

// close_file nulls file_, so a later discard does nothing to it.
bool WavWriter::close(std::string& error) { return close_file(file_, path_, error); }

// Closes without checking for errors and removes nothing; the owners delete the temporary file
// themselves. A second call does nothing, as file_ is then null.
void WavWriter::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

// --- FolderOutput -------------------------------------------------------------

namespace {
// Final names, and the hidden temporary ones written until finish renames them: a leading dot and
// ".part", as part_of makes.
constexpr const char* listing_name = "frames.csv";
constexpr const char* listing_part = ".frames.csv.part";
constexpr const char* audio_name = "audio.wav";
constexpr const char* audio_part = ".audio.wav.part";

// ".frame_000003.png.part" for "frame_000003.png", which picture_number reads back as temporary.
std::string part_of(const std::string& name) { return "." + name + ".part"; }

// The columns in the order take prints them.
constexpr const char* listing_header = "refresh,song_ms,order,scene,total_frames,scene_frames\n";

// Whether the file `name` begins as the capture writes it: a 320 x 200
// picture of 8-bit colour indices, the sound's format, the listing's header.
bool earlier_capture_made(const OutputFolder& folder, const std::string& name, bool picture) {
    // A file shorter than the compared start comes back shorter and fails the size check.
    if (picture) {
        const std::string png = folder.start_of(name, 26);
        static constexpr unsigned char start[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                                                  'I', 'H', 'D', 'R', 0, 0, 1, 64, 0, 0, 0, 200, 8, 3};
        return png.size() == sizeof start && std::memcmp(png.data(), start, sizeof start) == 0;
    }
    if (name == audio_name) {
        const std::string wav = folder.start_of(name, 40);
        static constexpr unsigned char format[] = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                                                   0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
        // Bytes 4 to 7 hold the RIFF size, which depends on the length, so the comparison skips
        // them and starts at offset 8.
        return wav.size() == 40 && wav.compare(0, 4, "RIFF") == 0 &&
               std::memcmp(wav.data() + 8, format, sizeof format) == 0;
    }
    const std::size_t header = std::strlen(listing_header);
    return folder.start_of(name, header) == listing_header;
}

// Folders from the outermost missing one down to `path`, made one by one;
// those made are added to `made`.
bool make_folders(const std::string& path, std::vector<std::string>& made, std::string& error) {
    namespace fs = std::filesystem;
    // Builds the path one component at a time and tries to make each folder.
    fs::path so_far;
    for (const fs::path& part : fs::path(path)) {
        so_far /= part;
        // Root parts and the empty last part left by a trailing slash are skipped.
        if (part.empty() || part == so_far.root_path() || part == so_far.root_name()) continue;
        std::error_code failure;
        // create_directory returns false without an error for a folder that already exists, so
        // only folders actually made are recorded, and discard removes only those. On failure made
        // keeps the ones already made.
        if (fs::create_directory(so_far, failure)) {
            made.push_back(so_far.string());
        } else if (failure) {
            error = "cannot make the output folder " + quoted_name(path) + ": " + failure.message();
            return false;
        }
    }
    return true;
}
}  // namespace

FolderOutput::~FolderOutput() { discard(); }

// Both names are inside the output folder; the folder's reason is prefixed with the quoted final
// path.
bool FolderOutput::give_name(const std::string& from, const std::string& to, std::string& error) {
    std::string reason;
    if (folder_.rename(from, to, reason)) return true;
    error = "cannot name " + quoted_name(folder_.path_of(to)) + ": " + reason;
    return false;
}

// A final name may be replaced if it is free or a regular file, and if
// write-protected, only as an earlier capture's own or with --force.
bool FolderOutput::may_replace(const std::string& name, std::string& error) const {
    if (!replaceable(folder_, name, error)) return false;
    bool temporary = false;
    // picture_number picks the check: a picture's start is compared to a PNG header, any other
    // name to the sound's or the listing's start.
    if (force_ || !folder_.write_protected(name) ||
        earlier_capture_made(folder_, name, picture_number(name, temporary) >= 0)) {
        return true;
    }
    error = quoted_name(folder_.path_of(name)) + " is write-protected; give --force to replace it";
    return false;
}

// Order: make missing folders, open the folder, lock it, sweep its names, then create the listing
// and sound files. On failure the partial state is left for discard, which the destructor calls.
bool FolderOutput::open(const std::string& folder, bool force, std::string& error) {
    force_ = force;
    if (!make_folders(folder, made_, error)) return false;
    if (!folder_.open(folder, error)) return false;
    bool taken = false;
    if (!folder_.lock(taken, error)) {
        // taken tells a lock held by another capture from other failures, whose error lock has
        // already set.
        if (taken) error = "the output folder " + quoted_name(folder) + " is in use by another capture";
        return false;
    }

    // Leftovers of a capture that was killed are removed; the final names
    // must be free or regular files; earlier pictures are noted, to be removed
    // at the end if this capture has fewer.
    std::vector<std::string> names;
    if (!folder_.names(names, error)) return false;
    for (const std::string& name : names) {
        bool temporary = false;
        const std::int64_t number = picture_number(name, temporary);
        // Hidden pictures and the two temporary names are leftovers: the folder's lock is held, so
        // no running capture owns them.
        if (temporary || name == listing_part || name == audio_part) {
            std::string reason;
            if (!folder_.remove(name, reason)) {
                error = "cannot remove the leftover " + quoted_name(folder_.path_of(name)) + ": " + reason;
                return false;
            }
        } else if (number >= 0 || name == listing_name || name == audio_name) {
            if (!may_replace(name, error)) return false;
            if (number >= 0) earlier_.push_back(number);
        }
    }

    listing_ = folder_.create(listing_part);
    if (listing_ == nullptr) {
        error = describe("cannot write into the output folder", folder);
        return false;
    }
    // Set right after the file exists, so discard removes it even if writing the header below
    // fails.
    listing_made_ = true;
    if (std::fputs(listing_header, listing_) < 0) {
        error = describe("cannot write", folder_.path_of(listing_part));
        return false;
    }
    std::FILE* audio = folder_.create(audio_part);
    if (audio == nullptr) {
        error = describe("cannot write", folder_.path_of(audio_part));
        return false;
    }
    audio_made_ = true;
    // wav_ takes over the sound file and writes its header.
    return wav_.open(audio, folder_.path_of(audio_part), error);
}

bool FolderOutput::write_picture(const CapturedRefresh& refresh, std::string& error) {
    // Refreshes must come in order 0, 1, 2 and so on; written_ is the index expected next.
    if (refresh.index != written_ || refresh.index >= max_refreshes) {
        error = "refresh " + std::to_string(refresh.index) + " out of turn";
        return false;
    }
    // A refresh whose pixels and palette equal the last one reuses that PNG rather than encoding
    // again; last_png_ is the reference encode returned.
    const bool same = last_png_ != nullptr &&
                      std::memcmp(last_pixels_.data(), refresh.pixels, last_pixels_.size()) == 0 &&
                      std::memcmp(last_palette_.data(), refresh.palette, 256 * sizeof(PaletteEntry)) == 0;
    if (!same) {
        last_png_ = &png_.encode(refresh.pixels, screen_width, screen_height, refresh.palette);
        last_pixels_.assign(refresh.pixels, refresh.pixels + screen_bytes);
        last_palette_.assign(refresh.palette, refresh.palette + 256);
    }

    // Written under the hidden name; finish renames it.
    const std::string part = part_of(picture_name(refresh.index));
    std::FILE* file = folder_.create(part);
    if (file == nullptr) {
        error = describe("cannot write", folder_.path_of(part));
        return false;
    }
    const std::vector<std::uint8_t>& bytes = *last_png_;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved before fclose can change errno.
    const int reason = errno;
    // On a failed fwrite the file is closed here; otherwise close_file closes it and reports a
    // flush or close failure. Either way the hidden file is removed and written_ not advanced, so
    // discard has nothing left of this index.
    if (!written) std::fclose(file);
    if (!written || !close_file(file, folder_.path_of(part), error)) {
        if (!written) error = describe("cannot write", folder_.path_of(part), reason);
        std::string ignored;
        folder_.remove(part, ignored);
        return false;
    }
    // Counted only once the picture is wholly on disk.
    ++written_;
    return true;
}

bool FolderOutput::take(const CapturedRefresh& refresh, std::string& error) {
    // Picture first, then the listing row, then the sound; if a later step fails, the picture
    // already counts as written.
    if (!write_picture(refresh, error)) return false;
    // scene is printed as a single character; the columns follow listing_header.
    if (std::fprintf(listing_, "%lld,%u,%d,%c,%d,%d\n", static_cast<long long>(refresh.index),
                     static_cast<unsigned>(refresh.song_ms), refresh.order, refresh.scene,
                     static_cast<int>(refresh.total_frames), static_cast<int>(refresh.scene_frames)) < 0) {
        error = describe("cannot write", folder_.path_of(listing_part));
        return false;
    }
    return wav_.append(refresh.audio, refresh.audio_frames, error);
}

// Order: close the listing, finish and close the sound, recheck the final names, rename the
// pictures, remove earlier pictures beyond this capture's count, then rename the sound and the
// listing. named_ moves with each rename, so a failure midway leaves discard removing only the
// hidden pictures still unrenamed.
bool FolderOutput::finish(bool fade_out, std::string& error) {
    if (!close_file(listing_, folder_.path_of(listing_part), error)) return false;
    if (!wav_.finish(fade_out, error) || !wav_.close(error)) return false;
    // Anything but a regular file put under a final name since the start stays.
    if (!replaceable(folder_, listing_name, error) || !replaceable(folder_, audio_name, error)) return false;
    for (; named_ < written_; ++named_) {
        const std::string name = picture_name(named_);
        if (!give_name(part_of(name), name, error)) return false;
    }
    for (const std::int64_t number : earlier_) {
        // Lower numbers were just replaced by renames. An earlier capture of 100 pictures followed
        // by one of 60 removes pictures 60 to 99.
        if (number < written_) continue;
        const std::string name = picture_name(number);
        std::string reason;
        if (!folder_.remove(name, reason)) {
            error = "cannot remove the earlier picture " + quoted_name(folder_.path_of(name)) + ": " + reason;
            return false;
        }
    }
    if (!give_name(audio_part, audio_name, error)) return false;
    // Cleared once renamed, so discard does not remove the hidden name again.
    audio_made_ = false;
    if (!give_name(listing_part, listing_name, error)) return false;
    listing_made_ = false;
    made_.clear();  // they hold the capture now
    return true;
}

void FolderOutput::discard() {
    if (listing_ != nullptr) {
        std::fclose(listing_);
        listing_ = nullptr;
    }
    wav_.discard();
    std::string ignored;
    // Only the hidden files this capture created are removed.
    if (listing_made_) folder_.remove(listing_part, ignored);
    if (audio_made_) folder_.remove(audio_part, ignored);
    listing_made_ = audio_made_ = false;
    // Pictures already renamed stay; only those from named_ up to written_ are still hidden.
    for (std::int64_t n = named_; n < written_; ++n) folder_.remove(part_of(picture_name(n)), ignored);
    written_ = named_;
    folder_.close();  // and with it the lock
    // Innermost first; one that is not empty stays, and so do those around it.
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
        std::error_code failure;
        // symlink_status does not follow a link, so a link placed where a made folder was ends the
        // walk rather than touching its target.
        if (std::filesystem::symlink_status(*made, failure).type() != std::filesystem::file_type::directory ||
            !std::filesystem::remove(*made, failure)) {
            break;
        }
    }
    made_.clear();
}

// --- VideoOutput --------------------------------------------------------------

namespace {

// Colours in BT.709 at TV range, as the video is tagged.
struct Yuv {
    // Integers, rounded to the nearest; each fits 0 to 255 for channels up to 255.
    int y, u, v;
};

// BT.709 weights, with luma scaled to 16 to 235 and colour differences around 128. White (255,
// 255, 255) gives y = 255, so Y = 16 + 219 = 235 and U = V = 128; black gives 16, 128, 128, the
// border colour open fills with. Channels are scaled as if out of 255.
Yuv to_yuv(const PaletteEntry& colour) {
    const double r = colour.red, g = colour.green, b = colour.blue;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {static_cast<int>(std::lround(16.0 + y * 219.0 / 255.0)),
            static_cast<int>(std::lround(128.0 + (b - y) / 1.8556 * 224.0 / 255.0)),
            static_cast<int>(std::lround(128.0 + (r - y) / 1.5748 * 224.0 / 255.0))};
}

// Pictures that may wait for the writer thread.
constexpr std::size_t ring_size = 4;

// Beside the video, the lock on its name is ".zelkar-capture-" and sixteen
// hexadecimal digits of the name's fingerprint; its temporary files are the
// same with ".video", ".sound" or ".muxed" after it. Short, so that they fit
// wherever the video's name fits.
constexpr const char* video_prefix = ".zelkar-capture-";
// A 64-bit hash printed in hexadecimal.
constexpr std::size_t fingerprint_digits = 16;

std::string fingerprint_of(const std::string& name) {
    // The same video name always gives the same lock name, so two captures to one video meet on
    // the same lock.
    std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    char digits[fingerprint_digits + 1];
    // Lowercase, as fingerprint_in requires.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

// The fingerprint in a name of the lock or of a temporary file beside a video; empty for any other name.
std::string fingerprint_in(const std::string& name) {
    const std::size_t prefix = std::strlen(video_prefix);
    // ".zelkar-capture-" plus sixteen digits plus ".sound" yields the digits; shorter names or
    // other prefixes yield empty.
    if (name.compare(0, prefix, video_prefix) != 0 || name.size() < prefix + fingerprint_digits) return {};
    const std::string digits = name.substr(prefix, fingerprint_digits);
    // Uppercase digits are refused, since fingerprint_of never prints them.
    if (digits.find_first_not_of("0123456789abcdef") != std::string::npos) return {};
    const std::string rest = name.substr(prefix + fingerprint_digits);
    if (rest.empty() || rest == ".video" || rest == ".sound" || rest == ".muxed") return digits;
    return {};
}

}  // namespace

VideoOutput::~VideoOutput() { discard(); }

// Names the temporary file after the lock plus kind. On failure name is cleared, so discard does
// not remove a file this capture did not create.
bool VideoOutput::make_part(const char* kind, std::string& name, std::FILE*& file, std::string& error) {
    name = lock_name_ + kind;
    file = folder_.create(name);
    if (file != nullptr) return true;
    error = describe("cannot write beside the video", folder_.path_of(name));
    name.clear();
    return false;
}

// Temporary files beside the video of a capture to it that died: those of
// this video's name, which this capture holds, and those of any other whose
// lock is free, its owner gone.
void VideoOutput::remove_leftovers() {
    std::vector<std::string> names;
    std::string ignored;
    if (!folder_.names(names, ignored)) return;
    // This video's own fingerprint, the lock name without its prefix.
    const std::string own = lock_name_.substr(std::strlen(video_prefix));
    std::vector<std::string> others;
    for (const std::string& name : names) {
        const std::string fingerprint = fingerprint_in(name);
        if (fingerprint.empty()) continue;
        if (fingerprint == own) {
            // The lock file itself is kept; it is held by this capture.
            if (name != lock_name_) folder_.remove(name, ignored);
        } else if (std::find(others.begin(), others.end(), fingerprint) == others.end()) {
            others.push_back(fingerprint);
        }
    }
    for (const std::string& fingerprint : others) {
        const std::string lock = video_prefix + fingerprint;
        std::intptr_t held = -1;
        bool taken = false;
        // Any failure to take the lock, held or not, leaves that capture's files alone.
        if (!folder_.take_lock(lock, held, taken, ignored)) continue;  // its capture still runs
        for (const char* kind : {".video", ".sound", ".muxed"}) folder_.remove(lock + kind, ignored);
        // The lock is released again straight away; only its files are removed.
        folder_.let_go(lock, held);
    }
}

// The video's name may be replaced if it is free or a regular file, and if
// write-protected, only with --force.
bool VideoOutput::may_replace(std::string& error) const {
    if (!replaceable(folder_, name_, error)) return false;
    if (force_ || !folder_.write_protected(name_)) return true;
    error = quoted_name(file_) + " is write-protected; give --force to replace it";
    return false;
}

// Why the encoder failed, in its own words where it said any.
std::string VideoOutput::encoder_failure(const char* what, const ChildProcess& encoder,
                                         const std::string& fallback) const {
    std::string said = encoder.last_words();
    // It names the temporary files as it was handed them: by their own names here.
    const std::pair<const std::string*, int> parts[] = {{&video_part_, 3}, {&audio_part_, 4}, {&muxed_part_, 5}};
    for (const auto& [part, n] : parts) {
        if (part->empty()) continue;
        const std::string handed = "file:" + folder_.name_for_child(*part, n);
        for (std::size_t at; (at = said.find(handed)) != std::string::npos;) {
            said.replace(at, handed.size(), quoted_name(folder_.path_of(*part)));
        }
    }
    // The fallback is used when ffmpeg said nothing, such as strerror text or an exit status.
    return std::string(what) + ": " + (said.empty() ? fallback : "ffmpeg says: " + said);
}

// Order: keep the settings, split the path, open the folder, lock the name's fingerprint, sweep
// leftovers, check the final name, create the three temporary files, set up scaling and the frame
// buffer, start the encoder, then the writer thread. On failure the partial state is left for
// discard.
bool VideoOutput::open(const std::string& ffmpeg, const std::string& file, Container container,
                       const VideoShape& shape, int refresh_hz, bool force, std::string& error) {
    ffmpeg_ = ffmpeg;
    force_ = force;
    file_ = file;
    container_ = container;
    shape_ = shape;
    refresh_hz_ = refresh_hz;
    std::string folder;
    split_path(file, folder, name_);
    // The folder's own error is replaced with one naming the video.
    if (!folder_.open(folder, error)) {
        error = describe("cannot write the video", file);
        return false;
    }
    lock_name_ = video_prefix + fingerprint_of(name_);
    bool taken = false;
    if (!folder_.take_lock(lock_name_, lock_, taken, error)) {
        if (taken) error = "the video " + quoted_name(file) + " is in use by another capture";
        return false;
    }
    remove_leftovers();
    if (!may_replace(error)) return false;
    std::FILE* audio = nullptr;
    // The sound file goes to wav_, which closes it; a failure leaves video_part_ named for discard
    // to remove.
    if (!make_part(".video", video_part_, video_file_, error) || !make_part(".sound", audio_part_, audio, error)) {
        return false;
    }
    if (!wav_.open(audio, folder_.path_of(audio_part_), error)) return false;
    if (!make_part(".muxed", muxed_part_, muxed_file_, error)) return false;

    // Nearest neighbour: every pixel of the picture takes the source pixel it falls in.
    source_column_.resize(static_cast<std::size_t>(shape.picture_width));
    for (int x = 0; x < shape.picture_width; ++x) {
        // Integer division floors, so with a picture twice as wide as the screen, columns 0 and 1
        // both take source column 0, and columns 2 and 3 take column 1.
        source_column_[static_cast<std::size_t>(x)] = x * screen_width / shape.picture_width;
    }
    source_row_.resize(static_cast<std::size_t>(shape.picture_height));
    for (int y = 0; y < shape.picture_height; ++y) {
        source_row_[static_cast<std::size_t>(y)] = y * screen_height / shape.picture_height;
    }
    // Black all round; the picture's part is drawn anew for every new picture.
    const std::size_t luma = static_cast<std::size_t>(shape.frame_width) * static_cast<std::size_t>(shape.frame_height);
    // yuv420p layout: a full Y plane, then U and V planes of a quarter its size each, hence 3/2.
    // Colour 128 is neutral and luma 16 is black at TV range; convert never writes outside the
    // picture's area, so the border stays black.
    yuv_.assign(luma * 3 / 2, 128);
    std::fill(yuv_.begin(), yuv_.begin() + static_cast<std::ptrdiff_t>(luma), std::uint8_t{16});
    // Slots are sized once, so take only copies into them.
    ring_.resize(ring_size);
    for (Picture& picture : ring_) {
        picture.pixels.resize(screen_bytes);
        picture.palette.resize(256);
    }
    // Empty pixels never equal a real picture, so the first picture is always converted.
    converted_.pixels.clear();
    converted_.palette.assign(256, PaletteEntry{});

    const std::string size = std::to_string(shape.frame_width) + "x" + std::to_string(shape.frame_height);
    // ffmpeg reads raw yuv420p frames of the padded size from its input pipe at refresh_hz, with
    // no sound.
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error",
                                     "-f", "rawvideo", "-pix_fmt", "yuv420p", "-video_size", size,
                                     "-framerate", std::to_string(refresh_hz), "-i", "pipe:0", "-an"};
    const ContainerFacts& facts = facts_of(container);
    add_encoder(args, "-c:v", facts.video_encoder, facts.video_settings);
    for (const char* arg : {"-pix_fmt", "yuv420p", "-color_range", "tv", "-colorspace", "bt709", "-color_primaries",
                            "bt709", "-color_trc", "bt709", "-f"}) {
        args.push_back(arg);
    }
    args.push_back(facts.format);
    args.push_back("-y");
    // Where hands_descriptors holds, the open file's descriptor goes to the child as well.
    args.push_back("file:" + folder_.name_for_child(video_part_, 3));
    std::vector<int> handed;
    if (OutputFolder::hands_descriptors) handed.push_back(fileno(video_file_));
    if (!encoder_.start(ffmpeg_, args, true, error, handed)) return false;

#ifndef _WIN32
    // The writer leaves the stop signals to the main thread.
    sigset_t stops, previous;
    // A new thread inherits the signal mask, so blocking the stop signals around its start keeps
    // them off the writer; the old mask is restored after.
    sigemptyset(&stops);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal_number);
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
#endif
    try {
        // std::thread throws std::system_error when it cannot start; then writer_ is not joinable
        // and open returns false.
        writer_ = std::thread([this] { write_pictures(); });
    } catch (const std::system_error& failure) {
        error = std::string("cannot start the video writer: ") + failure.what();
    }
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
    return writer_.joinable();
}

void VideoOutput::convert(const Picture& picture) {
    // A picture equal to the last one converted is already in yuv_, so the work is skipped.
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
    // luma points at the picture's top-left corner inside the padded frame.
    std::uint8_t* luma = yuv_.data() + static_cast<std::size_t>(shape_.top) * width + static_cast<std::size_t>(shape_.left);
    for (std::size_t y = 0; y < picture_h; ++y) {
        std::uint8_t* row = luma + y * width;
        const int source = source_row_[y];
        // A row with the same source row as the one above is copied; with a picture twice the
        // screen's height, every odd row copies the one above it.
        if (y > 0 && source == source_row_[y - 1]) {
            std::memcpy(row, row - width, picture_w);
            continue;
        }
        const std::uint8_t* line = pixels + source * screen_width;
        for (std::size_t x = 0; x < picture_w; ++x) {
            row[x] = static_cast<std::uint8_t>(colours[line[source_column_[x]]].y);
        }
    }

    // Each colour sample averages the four pixels it covers.
    const std::size_t chroma_w = width / 2;
    // Chroma has half the resolution each way, so top and left are halved; an odd value rounds
    // down.
    const std::size_t offset = static_cast<std::size_t>(shape_.top / 2) * chroma_w + static_cast<std::size_t>(shape_.left / 2);
    std::uint8_t* u_plane = yuv_.data() + width * height + offset;
    std::uint8_t* v_plane = yuv_.data() + width * height + chroma_w * (height / 2) + offset;
    // Each chroma row covers luma rows 2j and 2j + 1 of the picture.
    for (std::size_t j = 0; j < picture_h / 2; ++j) {
        std::uint8_t* u_row = u_plane + j * chroma_w;
        std::uint8_t* v_row = v_plane + j * chroma_w;
        const int top = source_row_[2 * j];
        const int bottom = source_row_[2 * j + 1];
        // When both source rows repeat those of the previous chroma row, the previous U and V rows
        // are copied.
        if (j > 0 && top == source_row_[2 * j - 2] && bottom == source_row_[2 * j - 1]) {
            std::memcpy(u_row, u_row - chroma_w, picture_w / 2);
            std::memcpy(v_row, v_row - chroma_w, picture_w / 2);
            continue;
        }
        const std::uint8_t* upper = pixels + top * screen_width;
        const std::uint8_t* lower = pixels + bottom * screen_width;
        for (std::size_t i = 0; i < picture_w / 2; ++i) {
            const int left = source_column_[2 * i];
            const int right = source_column_[2 * i + 1];
            const Yuv& a = colours[upper[left]];
            const Yuv& b = colours[upper[right]];
            const Yuv& c = colours[lower[left]];
            const Yuv& d = colours[lower[right]];
            // Adding 2 rounds to the nearest: 128, 128, 129 and 129 sum to 514, and 516 / 4 gives
            // 129.
            u_row[i] = static_cast<std::uint8_t>((a.u + b.u + c.u + d.u + 2) / 4);
            v_row[i] = static_cast<std::uint8_t>((a.v + b.v + c.v + d.v + 2) / 4);
        }
    }
}

// Runs on the writer thread. The slot at first_ is read without the lock, since take does not
// touch a waiting slot; the slot is freed only by the decrement after the write. A failed write
// stores its errno, or EPIPE when errno was zero, and ends the thread, waking take and finish.
void VideoOutput::write_pictures() {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ > 0 || closing_; });
        // With closing_ set, pictures still waiting are written first; the thread ends once none
        // wait.
        if (waiting_ == 0) return;
        const Picture& picture = ring_[first_];
        lock.unlock();
        convert(picture);
        const bool written = encoder_.write(yuv_.data(), yuv_.size());
        // Saved at once, before anything can change errno.
        const int reason = errno;
        lock.lock();
        if (!written) {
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
    // Blocks while all ring_size slots wait; a write error ends the wait, so take does not hang
    // behind a dead encoder.
    changed_.wait(lock, [this] { return waiting_ < ring_.size() || write_error_ != 0; });
    if (write_error_ != 0) {
        lock.unlock();
        // The encoder is finished before its last words are read.
        encoder_.finish();  // for its last words
        error = encoder_failure("ffmpeg stopped taking pictures", encoder_, std::strerror(write_error_));
        return false;
    }
    // The writer leaves this slot alone until it is counted as waiting.
    Picture& picture = ring_[(first_ + waiting_) % ring_.size()];
    lock.unlock();
    std::memcpy(picture.pixels.data(), refresh.pixels, screen_bytes);
    std::memcpy(picture.palette.data(), refresh.palette, 256 * sizeof(PaletteEntry));
    lock.lock();
    ++waiting_;
    changed_.notify_all();
    lock.unlock();
    // Sound does not go through the ring; it is appended straight to the WAV file on the calling
    // thread.
    return wav_.append(refresh.audio, refresh.audio_frames, error);
}

void VideoOutput::stop_writer() {
    // Does nothing when no thread was started or it was already joined.
    if (!writer_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so the writer's wait cannot miss it between its check and its
        // sleep.
        closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

// Order: drain and join the writer, wait for the encoder, check the write error then its exit
// status, finish the WAV, run the muxer, close the files, recheck the final name, rename the muxed
// file, then discard the rest.
bool VideoOutput::finish(bool fade_out, std::string& error) {
    stop_writer();
    const int encoded = encoder_.finish();
    if (write_error_ != 0) {
        error = encoder_failure("ffmpeg stopped taking pictures", encoder_, std::strerror(write_error_));
        return false;
    }
    if (encoded != 0) {
        error = encoder_failure("ffmpeg could not encode the pictures", encoder_,
                                "exit status " + std::to_string(encoded));
        return false;
    }
    // The WAV is finished but kept open, as its descriptor may be handed to the muxer below.
    if (!wav_.finish(fade_out, error)) return false;

    // The first video stream of input 0 and the first sound stream of input 1 are kept; pictures
    // are copied without re-encoding, and the sound is encoded for the container.
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                     "-i", "file:" + folder_.name_for_child(video_part_, 3),
                                     "-i", "file:" + folder_.name_for_child(audio_part_, 4),
                                     "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy"};
    const ContainerFacts& facts = facts_of(container_);
    add_encoder(args, "-c:a", facts.audio_encoder, facts.audio_settings);
    args.insert(args.end(), facts.muxer_settings.begin(), facts.muxer_settings.end());
    args.push_back("-f");
    args.push_back(facts.format);
    args.push_back("-y");
    args.push_back("file:" + folder_.name_for_child(muxed_part_, 5));
    std::vector<int> handed;
    if (OutputFolder::hands_descriptors) {
        // Listed in the order of the names with 3, 4 and 5.
        handed = {fileno(video_file_), fileno(wav_.file()), fileno(muxed_file_)};
    }
    ChildProcess muxer;
    if (!muxer.start(ffmpeg_, args, false, error, handed)) return false;
    const int muxed = muxer.finish();
    if (muxed != 0) {
        error = encoder_failure("ffmpeg could not add the sound to the video", muxer,
                                "exit status " + std::to_string(muxed));
        return false;
    }
    if (!wav_.close(error)) return false;
    std::fclose(video_file_);
    video_file_ = nullptr;
    std::fclose(muxed_file_);
    muxed_file_ = nullptr;
    // Anything but a regular file put under the name since the start stays.
    if (!may_replace(error)) return false;
    std::string reason;
    if (!folder_.rename(muxed_part_, name_, reason)) {
        error = "cannot name " + quoted_name(file_) + ": " + reason;
        return false;
    }
    // Cleared so discard leaves the renamed video alone.
    muxed_part_.clear();
    discard();  // the other temporary files
    return true;
}

// Used both after finish and on failure, so each step copes with work already done: the writer may
// be joined, files closed or names cleared.
void VideoOutput::discard() {
    encoder_.terminate();  // a write blocked on the pipe then fails
    stop_writer();
    encoder_.stop();
    wav_.discard();
    // A file already closed by finish is null here and skipped.
    for (std::FILE** file : {&video_file_, &muxed_file_}) {
        if (*file != nullptr) std::fclose(*file);
        *file = nullptr;
    }
    std::string ignored;
    for (std::string* part : {&video_part_, &audio_part_, &muxed_part_}) {
        if (!part->empty()) folder_.remove(*part, ignored);
        part->clear();
    }
    // Releases the name's lock, then closes the folder.
    folder_.let_go(lock_name_, lock_);
    folder_.close();
}

// --- ffmpeg -------------------------------------------------------------------

bool ffmpeg_can_encode(const std::string& ffmpeg, Container container, std::string& error) {
    // Runs ffmpeg with -encoders and searches its output for the two encoders the container needs.
    std::string listing;
    const int status = run_for_output(ffmpeg, {"ffmpeg", "-hide_banner", "-loglevel", "error", "-encoders"}, listing,
                                      error);
    // A negative status returns false with error as run_for_output left it.
    if (status < 0) return false;
    if (status != 0) {
        error = "ffmpeg could not list its encoders (exit status " + std::to_string(status) + ")";
        return false;
    }
    const ContainerFacts& facts = facts_of(container);
    for (const char* encoder : {facts.video_encoder, facts.audio_encoder}) {
        // Spaces on both sides keep a name that appears only inside a longer encoder name from
        // counting.
        if (listing.find(std::string(" ") + encoder + " ") == std::string::npos) {
            error = std::string("this ffmpeg has no '") + encoder + "' encoder, which a " + facts.extension +
                    " video needs";
            return false;
        }
    }
    return true;
}

}  // namespace zelkar::capture
