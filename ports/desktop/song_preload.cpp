#include "ports/desktop/song_preload.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <exception>
#include <new>

namespace zelkar {

namespace {

// The load runs on what the start-up leaves over: the window, the prompt and
// the sound server's connection come first, and the song takes the rest. Only
// where a prompt is asked: the user's reading of it gives the load its time.
// Without one the show waits for the song as soon as the sound output is
// open, and a thread kept behind everything else on a busy machine (a
// lowered priority cannot be raised again without privileges) would only
// keep it waiting longer.
void yield_to_the_start_up() {
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);  // this thread alone
#endif
}

}  // namespace

SongPreload::~SongPreload() { finish(); }

void SongPreload::start(const std::string& path, int rate, const SongChoice& choice, Share share) {
    finish();
    path_ = path;
    rate_ = rate;
    choice_ = choice;
    ok_ = false;
    out_of_memory_ = false;
    error_.clear();
    try {
        thread_ = std::thread([this, share] {
            if (share == Share::yielding) yield_to_the_start_up();
            try {
                ok_ = song_.load(path_, rate_, choice_, error_);
            } catch (const std::bad_alloc&) {
                out_of_memory_ = true;
            }
        });
    } catch (const std::exception&) {
        path_.clear();  // no thread to be had: the show loads the song itself
    }
}

void SongPreload::finish() {
    if (thread_.joinable()) thread_.join();
}

SongPreload::Taken SongPreload::take(const std::string& path, int rate, const SongChoice& choice, Song& song,
                                     std::string& error) {
    finish();
    const bool same = !path_.empty() && path == path_ && rate == rate_ && choice.subsong == choice_.subsong &&
                      choice.loop == choice_.loop;
    path_.clear();  // taken once
    if (!same || out_of_memory_) {
        song_.unload();
        return Taken::none;  // an out-of-memory load is tried again the usual way, and reported there
    }
    song = std::move(song_);
    error = error_;
    return ok_ ? Taken::loaded : Taken::failed;
}

}  // namespace zelkar
