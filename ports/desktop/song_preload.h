// The song read and walked on a thread of its own while the program starts:
// the window and the sound output (with --no-prompt), or the sound output
// and the display (after the start prompt's answer), take about as long as the module's reading,
// so the two go side by side instead of one after the other. The show still loads
// the song where it always does; the load then takes what the thread made,
// if it was made from the same file at the same rate for the same choice,
// and otherwise loads it as usual. The load waits only for the song to be
// opened (Song::open). The walk (Song::walk) waits for the show's first
// picture, whose making it would otherwise share the processors with, and
// the song is handed over once it is walked.
#pragma once

#include <condition_variable>
#include <mutex>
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

    // Starts loading `path` at `rate` as `choice` says (Song::load).
    void start(const std::string& path, int rate, const SongChoice& choice);

    // What take_opened() found.
    enum class Taken {
        none,    // nothing preloaded for this file, rate and choice: load it as usual
        loaded,  // opened: take_walked() hands the song over once it is walked
        failed,  // the load failed: `song` holds what Song::open left (subsong_missing()), `error` why
    };
    // Waits until the song is opened and says how that went: the load's
    // first step, which is where a load fails.
    Taken take_opened(const std::string& path, int rate, const SongChoice& choice, Song& song, std::string& error);
    // Lets the walk begin (once the first picture is up): until then the
    // thread waits with the song opened. take_walked() lets it too; a song
    // left untaken at the preload's end is not walked.
    void let_walk();
    // Waits for the walk of the song take_opened() found loaded and hands it over.
    void take_walked(Song& song);
    // A song is opened and still to be handed over.
    bool walking() const { return walking_; }

private:
    enum class Walk { wait, go, drop };
    // Waits for the thread to end; a song it has not begun to walk is left unwalked.
    void finish();
    void set_walk(Walk walk);

    std::thread thread_;
    std::string path_;
    int rate_ = 0;
    SongChoice choice_;
    bool walking_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool opened_ = false;  // under mutex_: the first step is done, and the three below are written
    Walk walk_ = Walk::wait;  // under mutex_: what the thread does once the song is opened
    // Written by the thread; read once it is opened (`song_` once it has been joined):
    Song song_;
    bool ok_ = false;
    bool out_of_memory_ = false;
    std::string error_;
};

}  // namespace zelkar
