// The song read and walked on a thread of its own while the program starts:
// the window, the start prompt and the sound output take as long as the
// module's reading and walking (a tenth of a second or more for a song of a
// few minutes), so the two go side by side instead of one after the other.
// The show still loads the song where it always does; the load then takes
// what the thread made, if it was made from the same file at the same rate
// for the same choice, and otherwise loads it as usual.
#pragma once

#include <string>
#include <thread>

#include "music/song.h"

namespace zelkar {

class SongPreload {
public:
    SongPreload() = default;
    ~SongPreload();  // waits for a load under way
    SongPreload(const SongPreload&) = delete;
    SongPreload& operator=(const SongPreload&) = delete;

    // How the load shares the processors with the rest of the start-up.
    enum class Share {
        even,      // as any other thread of the program's
        yielding,  // on what the rest leaves over (a start prompt's box comes up first)
    };
    // Starts loading `path` at `rate` as `choice` says (Song::load).
    void start(const std::string& path, int rate, const SongChoice& choice, Share share = Share::even);

    // What take() found.
    enum class Taken {
        none,    // nothing preloaded for this file, rate and choice: load it as usual
        loaded,  // `song` holds the loaded song
        failed,  // the load failed: `song` holds what Song::load left (subsong_missing()), `error` why
    };
    // Waits for the load to finish and hands its song over if it is the one asked for.
    Taken take(const std::string& path, int rate, const SongChoice& choice, Song& song, std::string& error);

private:
    void finish();

    std::thread thread_;
    std::string path_;
    int rate_ = 0;
    SongChoice choice_;
    // Written by the thread, read once it has been joined:
    Song song_;
    bool ok_ = false;
    bool out_of_memory_ = false;
    std::string error_;
};

}  // namespace zelkar
