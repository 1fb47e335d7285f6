// What a capture writes: a folder of PNGs with audio.wav and frames.csv, or a
// video made by ffmpeg. Every file is written under a temporary name and gets
// its final name only once it is complete.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/capture_platform.h"
#include "png_writer.h"

namespace zelkar::capture {

// A 16-bit stereo WAV file at 44100 Hz, its sizes filled in when finished.
class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    bool open(const std::string& path, std::string& error);
    bool append(const std::int16_t* samples, std::size_t frames, std::string& error);
    // Writes the header's sizes and closes the file.
    bool finish(std::string& error);
    // Closes and removes the file.
    void discard();

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::uint64_t frames_ = 0;
    std::vector<std::uint8_t> bytes_;
};

// frame_NNNNNN.png for every refresh, audio.wav and frames.csv in one folder.
class FolderOutput {
public:
    FolderOutput() = default;
    FolderOutput(const FolderOutput&) = delete;
    FolderOutput& operator=(const FolderOutput&) = delete;
    ~FolderOutput();

    // Creates the folder if need be and starts the listing and the sound file.
    bool open(const std::string& folder, std::string& error);
    bool take(const CapturedRefresh& refresh, std::string& error);
    // Gives audio.wav and frames.csv their names.
    bool finish(std::string& error);
    // Removes what is not complete.
    void discard();

private:
    bool write_picture(const CapturedRefresh& refresh, std::string& error);

    std::string folder_;
    std::FILE* listing_ = nullptr;
    WavWriter wav_;
    PngEncoder png_;
    // The last picture encoded: a refresh that shows the same one reuses its bytes.
    std::vector<std::uint8_t> last_pixels_;
    std::vector<PaletteEntry> last_palette_;
    const std::vector<std::uint8_t>* last_png_ = nullptr;
};

// An MP4 file (H.264 and AAC) made by ffmpeg: the refreshes go to it as raw
// RGB through a pipe, scaled to the 4:3 shape of the original display with
// nearest neighbour; the audio is muxed in once the pictures are done.
class VideoOutput {
public:
    VideoOutput() = default;
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;
    ~VideoOutput();

    bool open(const std::string& ffmpeg, const std::string& file, int refresh_hz, int scale, std::string& error);
    bool take(const CapturedRefresh& refresh, std::string& error);
    // Ends the encoding, muxes the audio in and gives the file its name.
    bool finish(std::string& error);
    void discard();

private:
    std::string ffmpeg_;
    std::string file_;
    std::string video_part_;  // the pictures alone
    std::string audio_part_;  // the sound, as WAV
    std::string muxed_part_;  // both, before the final name
    int refresh_hz_ = 60;
    int width_ = 0;
    int height_ = 0;
    pid_t encoder_ = -1;
    int pipe_ = -1;
    WavWriter wav_;
    std::vector<std::uint8_t> rgb_;
    std::vector<int> source_row_;  // source row of every output row
};

// The full path of an executable `name` on PATH; empty if there is none.
std::string find_program(const char* name);

}  // namespace zelkar::capture
