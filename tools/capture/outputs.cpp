#include "outputs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zelkar::capture {

namespace {

constexpr int picture_width = 320;
constexpr int picture_height = 200;

std::string describe(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

std::string join(const std::string& folder, const char* name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

#ifdef _WIN32
constexpr const char* separators = "/\\";
#else
constexpr const char* separators = "/";
#endif

// Folder and name of a path ("." for a bare name).
void split_path(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.find_last_of(separators);
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Creates (or empties) a file for writing; not inherited by ffmpeg.
#ifdef _WIN32
std::FILE* create_file(const std::string& path) { return std::fopen(path.c_str(), "wbN"); }
#else
std::FILE* create_file(const std::string& path) { return std::fopen(path.c_str(), "wbe"); }
#endif

bool close_file(std::FILE*& file, const std::string& path, std::string& error) {
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int saved = errno;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!flushed || !closed) {
        errno = flushed ? errno : saved;
        error = describe("cannot write", path);
        return false;
    }
    return true;
}

// Replaces a file of that name, on Windows too.
bool give_name(const std::string& from, const std::string& to, std::string& error) {
    std::error_code failure;
    std::filesystem::rename(from, to, failure);
    if (failure) {
        error = "cannot name '" + to + "': " + failure.message();
        return false;
    }
    return true;
}

void put_u16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
    put_u16(at, value & 0xFFFF);
    put_u16(at + 2, value >> 16);
}

// ffmpeg treats "-x" as an option and "name:..." as a protocol; "file:" makes
// any path a plain local file.
std::string ffmpeg_path(const std::string& path) { return "file:" + path; }

}  // namespace

// --- WavWriter ----------------------------------------------------------------

WavWriter::~WavWriter() { discard(); }

bool WavWriter::open(const std::string& path, std::string& error) {
    path_ = path;
    frames_ = 0;
    file_ = create_file(path);
    if (file_ == nullptr) {
        error = describe("cannot write", path);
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

bool WavWriter::append(const std::int16_t* samples, std::size_t frames, std::string& error) {
    // A WAV file counts its bytes in 32 bits.
    if ((frames_ + frames) * 4 + 36 > 0xFFFFFFFFull) {
        error = "the sound is too long for a WAV file: '" + path_ + "'";
        return false;
    }
    bytes_.resize(frames * 4);
    for (std::size_t i = 0; i < frames * 2; ++i) {
        put_u16(bytes_.data() + 2 * i, static_cast<std::uint16_t>(samples[i]));
    }
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) {
        error = describe("cannot write", path_);
        return false;
    }
    frames_ += frames;
    return true;
}

bool WavWriter::finish(std::string& error) {
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(frames_ * 4);
    std::uint8_t size[4];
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

void WavWriter::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
        std::remove(path_.c_str());
    }
}

// --- FolderOutput -------------------------------------------------------------

namespace {
constexpr const char* listing_name = "frames.csv";
constexpr const char* listing_part = ".frames.csv.part";
constexpr const char* audio_name = "audio.wav";
constexpr const char* audio_part = ".audio.wav.part";

// A picture's name as write_picture gives it, finished or not: frame_NNNNNN.png
// (six digits or more) or the same between "." and ".part".
bool is_picture_name(std::string name) {
    if (name.size() > 6 && name.front() == '.' && name.compare(name.size() - 5, 5, ".part") == 0) {
        name = name.substr(1, name.size() - 6);
    }
    if (name.size() < 16 || name.compare(0, 6, "frame_") != 0 || name.compare(name.size() - 4, 4, ".png") != 0) {
        return false;
    }
    for (std::size_t i = 6; i + 4 < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}
}  // namespace

FolderOutput::~FolderOutput() { discard(); }

bool FolderOutput::open(const std::string& folder, std::string& error) {
    folder_ = folder;
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        error = "cannot make the output folder '" + folder + "': " + failure.message();
        return false;
    }
    // Pictures of an earlier, longer capture would outlast this one's listing.
    for (std::filesystem::directory_iterator entry(folder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        if (is_picture_name(entry->path().filename().string())) std::filesystem::remove(entry->path(), failure);
    }
    if (failure) {
        error = "cannot clear earlier pictures from '" + folder + "': " + failure.message();
        return false;
    }
    const std::string listing = join(folder, listing_part);
    listing_ = create_file(listing);
    if (listing_ == nullptr) {
        error = describe("cannot write into the output folder", folder);
        return false;
    }
    if (std::fputs("refresh,song_ms,order,scene,total_frames,scene_frames\n", listing_) < 0) {
        error = describe("cannot write", listing);
        return false;
    }
    return wav_.open(join(folder, audio_part), error);
}

bool FolderOutput::write_picture(const CapturedRefresh& refresh, std::string& error) {
    const bool same = last_png_ != nullptr &&
                      std::memcmp(last_pixels_.data(), refresh.pixels, last_pixels_.size()) == 0 &&
                      std::memcmp(last_palette_.data(), refresh.palette, 256 * sizeof(PaletteEntry)) == 0;
    if (!same) {
        last_png_ = &png_.encode(refresh.pixels, picture_width, picture_height, refresh.palette);
        last_pixels_.assign(refresh.pixels, refresh.pixels + picture_width * picture_height);
        last_palette_.assign(refresh.palette, refresh.palette + 256);
    }

    char name[48];
    char part[64];
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(refresh.index));
    std::snprintf(part, sizeof part, ".%s.part", name);
    const std::string part_path = join(folder_, part);
    std::FILE* file = create_file(part_path);
    if (file == nullptr) {
        error = describe("cannot write", part_path);
        return false;
    }
    const std::vector<std::uint8_t>& bytes = *last_png_;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        error = describe("cannot write", part_path);
        std::fclose(file);
        std::remove(part_path.c_str());
        return false;
    }
    if (!close_file(file, part_path, error)) {
        std::remove(part_path.c_str());
        return false;
    }
    if (!give_name(part_path, join(folder_, name), error)) {
        std::remove(part_path.c_str());
        return false;
    }
    return true;
}

bool FolderOutput::take(const CapturedRefresh& refresh, std::string& error) {
    if (!write_picture(refresh, error)) return false;
    if (std::fprintf(listing_, "%lld,%u,%d,%c,%d,%d\n", static_cast<long long>(refresh.index),
                     static_cast<unsigned>(refresh.song_ms), refresh.order, refresh.scene,
                     static_cast<int>(refresh.total_frames), static_cast<int>(refresh.scene_frames)) < 0) {
        error = describe("cannot write", join(folder_, listing_part));
        return false;
    }
    return wav_.append(refresh.audio, refresh.audio_frames, error);
}

bool FolderOutput::finish(std::string& error) {
    const std::string listing = join(folder_, listing_part);
    if (!close_file(listing_, listing, error)) return false;
    if (!wav_.finish(error)) return false;
    return give_name(listing, join(folder_, listing_name), error) &&
           give_name(join(folder_, audio_part), join(folder_, audio_name), error);
}

void FolderOutput::discard() {
    if (listing_ != nullptr) {
        std::fclose(listing_);
        listing_ = nullptr;
    }
    if (!folder_.empty()) {
        std::remove(join(folder_, listing_part).c_str());
        std::remove(join(folder_, audio_part).c_str());
    }
    wav_.discard();
}

// --- VideoOutput --------------------------------------------------------------

VideoOutput::~VideoOutput() { discard(); }

bool VideoOutput::open(const std::string& ffmpeg, const std::string& file, int refresh_hz, int scale,
                       std::string& error) {
    ffmpeg_ = ffmpeg;
    file_ = file;
    refresh_hz_ = refresh_hz;
    // The original display showed 320 x 200 at the shape of 320 x 240.
    width_ = 320 * scale;
    height_ = 240 * scale;
    rgb_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3, 0);
    source_row_.resize(static_cast<std::size_t>(height_));
    for (int y = 0; y < height_; ++y) source_row_[static_cast<std::size_t>(y)] = y * picture_height / height_;

    std::string folder;
    std::string name;
    split_path(file, folder, name);
    if (name.empty()) {
        error = "the video file name '" + file + "' names a folder";
        return false;
    }
    video_part_ = join(folder, ("." + name + ".video.part").c_str());
    audio_part_ = join(folder, ("." + name + ".audio.part").c_str());
    muxed_part_ = join(folder, ("." + name + ".part").c_str());
    if (!wav_.open(audio_part_, error)) {
        error = "cannot write the video '" + file + "': " + std::strerror(errno);
        return false;
    }

    const std::string size = std::to_string(width_) + "x" + std::to_string(height_);
    const std::vector<std::string> args = {
        "ffmpeg", "-hide_banner", "-loglevel", "error",
        "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size, "-framerate", std::to_string(refresh_hz),
        "-i", "pipe:0",
        "-an", "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p",
        "-f", "mp4", "-y", ffmpeg_path(video_part_)};
    return encoder_.start(ffmpeg_, args, true, error);
}

bool VideoOutput::take(const CapturedRefresh& refresh, std::string& error) {
    // Nearest neighbour: every output pixel takes the source pixel it falls in.
    const int scale = width_ / picture_width;
    const std::size_t out_row = static_cast<std::size_t>(width_) * 3;
    int previous = -1;
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* row = rgb_.data() + out_row * static_cast<std::size_t>(y);
        const int source = source_row_[static_cast<std::size_t>(y)];
        if (source == previous) {
            std::memcpy(row, row - out_row, out_row);
            continue;
        }
        previous = source;
        const std::uint8_t* pixels = refresh.pixels + source * picture_width;
        std::uint8_t* out = row;
        for (int x = 0; x < picture_width; ++x) {
            const PaletteEntry& colour = refresh.palette[pixels[x]];
            for (int i = 0; i < scale; ++i) {
                *out++ = colour.red;
                *out++ = colour.green;
                *out++ = colour.blue;
            }
        }
    }
    if (!encoder_.write(rgb_.data(), rgb_.size())) {
        error = std::string("ffmpeg stopped taking pictures: ") + std::strerror(errno);
        return false;
    }
    return wav_.append(refresh.audio, refresh.audio_frames, error);
}

bool VideoOutput::finish(std::string& error) {
    const int encoded = encoder_.finish();
    if (encoded != 0) {
        error = "ffmpeg could not encode the pictures (exit status " + std::to_string(encoded) + ")";
        return false;
    }
    if (!wav_.finish(error)) return false;

    const std::vector<std::string> args = {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
        "-i", ffmpeg_path(video_part_), "-i", ffmpeg_path(audio_part_),
        "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
        "-movflags", "+faststart", "-f", "mp4", "-y", ffmpeg_path(muxed_part_)};
    ChildProcess muxer;
    if (!muxer.start(ffmpeg_, args, false, error)) return false;
    const int muxed = muxer.finish();
    std::remove(video_part_.c_str());
    std::remove(audio_part_.c_str());
    if (muxed != 0) {
        std::remove(muxed_part_.c_str());
        error = "ffmpeg could not add the sound to the video (exit status " + std::to_string(muxed) + ")";
        return false;
    }
    if (!give_name(muxed_part_, file_, error)) {
        std::remove(muxed_part_.c_str());
        return false;
    }
    return true;
}

void VideoOutput::discard() {
    encoder_.stop();
    wav_.discard();
    if (!video_part_.empty()) {
        std::remove(video_part_.c_str());
        std::remove(audio_part_.c_str());
        std::remove(muxed_part_.c_str());
    }
}

}  // namespace zelkar::capture
