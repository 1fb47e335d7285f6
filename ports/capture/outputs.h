// What a capture writes: a folder of PNGs with audio.wav and frames.csv, or a
// video made by ffmpeg. Every file is created new under a temporary name
// (never through a symbolic link, never over anything) and gets its final name
// only once the capture is complete or interrupted; a final name is replaced
// only if it is a regular file, and a write-protected one only when the user
// says so. A failed capture removes what it wrote and the folders it made.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "options.h"
#include "output_folder.h"
#include "ports/capture/capture_platform.h"
#include "png_writer.h"

namespace zelkar::capture {

// No capture writes more refreshes than this (nine digits of picture number).
inline constexpr std::int64_t max_refreshes = 999'999'999;

// frame_NNNNNN.png: the refresh number in six digits, or more from 1000000 on.
std::string picture_name(std::int64_t refresh);

// The refresh number of a name exactly as picture_name gives it, or of such a
// name between "." and ".part" (a picture being written; `temporary` tells);
// -1 for every other name.
std::int64_t picture_number(const std::string& name, bool& temporary);

// A 16-bit stereo WAV file at 44100 Hz, its sizes filled in when finished.
// The last quarter second is held back until then, so that it can fade out.
class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    // Takes over `file`, new and empty; `path` names it in messages.
    bool open(std::FILE* file, const std::string& path, std::string& error);
    bool append(const std::int16_t* samples, std::size_t frames, std::string& error);
    // Writes what was held back (fading it to silence with `fade_out`) and
    // the header's sizes; the file stays open.
    bool finish(bool fade_out, std::string& error);
    // Closes the file, reporting a failed write.
    bool close(std::string& error);
    // Closes the file without a word (the caller removes it).
    void discard();

    std::FILE* file() const { return file_; }

    // Frames held back for the fade: a quarter second.
    static constexpr std::size_t fade_frames = capture_sample_rate / 4;

private:
    bool write_frames(const std::int16_t* samples, std::size_t frames, std::string& error);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::uint64_t frames_ = 0;          // written and held back
    std::vector<std::int16_t> tail_;    // the frames held back, interleaved
    std::vector<std::uint8_t> bytes_;
};

// frame_NNNNNN.png for every refresh, audio.wav and frames.csv in one folder,
// which the capture holds (an advisory lock on the folder itself, released by
// the system when the process ends) so that no second capture writes there
// at the same time.
class FolderOutput {
public:
    FolderOutput() = default;
    FolderOutput(const FolderOutput&) = delete;
    FolderOutput& operator=(const FolderOutput&) = delete;
    ~FolderOutput();

    // Creates the folder if need be, takes it, checks that every name the
    // capture will give is free or a regular file (not write-protected unless
    // it is an earlier capture's own or `force` says so), and starts the
    // listing and the sound file.
    bool open(const std::string& folder, bool force, std::string& error);
    bool take(const CapturedRefresh& refresh, std::string& error);
    // Gives every file its name and removes the pictures of an earlier
    // capture beyond this one's last refresh.
    bool finish(bool fade_out, std::string& error);
    // Removes everything this capture wrote that has no final name yet, and
    // the folders it made for it, if they are empty.
    void discard();

private:
    bool write_picture(const CapturedRefresh& refresh, std::string& error);
    bool give_name(const std::string& from, const std::string& to, std::string& error);
    bool may_replace(const std::string& name, std::string& error) const;

    OutputFolder folder_;              // open and locked
    bool force_ = false;
    std::vector<std::string> made_;    // folders this capture made, outermost first
    std::FILE* listing_ = nullptr;
    bool listing_made_ = false;
    bool audio_made_ = false;
    WavWriter wav_;
    PngEncoder png_;
    std::int64_t written_ = 0;         // pictures under temporary names: 0 .. written_ - 1
    std::int64_t named_ = 0;           // of those, already under their final names
    std::vector<std::int64_t> earlier_;  // pictures of an earlier capture found at the start
    // The last picture encoded: a refresh that shows the same one reuses its bytes.
    std::vector<std::uint8_t> last_pixels_;
    std::vector<PaletteEntry> last_palette_;
    const std::vector<std::uint8_t>* last_png_ = nullptr;
};

// A video made by ffmpeg: the refreshes go to its encoder as YUV 4:2:0 through
// a pipe, scaled by nearest neighbour; a thread of their own converts and
// writes them while the show renders the next ones. The sound is added
// once the pictures are done.
class VideoOutput {
public:
    VideoOutput() = default;
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;
    ~VideoOutput();

    // Takes the video's name (a second capture to it is refused while this
    // one runs), removes what dead captures left beside it, and starts ffmpeg.
    // A write-protected file under the name is replaced only with `force`.
    bool open(const std::string& ffmpeg, const std::string& file, Container container, const VideoShape& shape,
              int refresh_hz, bool force, std::string& error);
    bool take(const CapturedRefresh& refresh, std::string& error);
    // Ends the encoding, adds the sound and gives the file its name.
    bool finish(bool fade_out, std::string& error);
    void discard();

private:
    struct Picture {
        std::vector<std::uint8_t> pixels;
        std::vector<PaletteEntry> palette;
    };
    void write_pictures();
    void convert(const Picture& picture);
    bool make_part(const char* kind, std::string& name, std::FILE*& file, std::string& error);
    void remove_leftovers();
    bool may_replace(std::string& error) const;
    std::string encoder_failure(const char* what, const ChildProcess& encoder, const std::string& fallback) const;
    void stop_writer();

    std::string ffmpeg_;
    std::string file_;
    std::string name_;
    Container container_ = Container::mp4;
    VideoShape shape_;
    int refresh_hz_ = 60;
    OutputFolder folder_;  // where the video goes
    bool force_ = false;
    // The lock on the video's name: a file beside it whose name carries the
    // video name's fingerprint, as do the temporary files' names.
    std::string lock_name_;
    std::intptr_t lock_ = -1;
    // Temporary files: the pictures alone, the sound as WAV, both together.
    std::string video_part_, audio_part_, muxed_part_;
    std::FILE* video_file_ = nullptr;
    std::FILE* muxed_file_ = nullptr;  // open while ffmpeg may be handed them
    ChildProcess encoder_;
    WavWriter wav_;

    // Pictures on their way to the writer thread: a ring of a few.
    std::vector<Picture> ring_;
    std::size_t first_ = 0;   // the oldest picture waiting
    std::size_t waiting_ = 0;
    bool closing_ = false;
    int write_error_ = 0;     // errno of a failed write to the encoder
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread writer_;

    // The writer thread's own: the frame in YUV 4:2:0 and the scaling tables.
    std::vector<std::uint8_t> yuv_;
    Picture converted_;
    std::vector<int> source_column_;  // of every column and row of the picture
    std::vector<int> source_row_;
};

// Whether `ffmpeg` has the encoders a container needs; if not, why not.
bool ffmpeg_can_encode(const std::string& ffmpeg, Container container, std::string& error);

}  // namespace zelkar::capture
