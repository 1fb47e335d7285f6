/*
 * Opens a song on a thread of its own while the program starts, then holds back its walk until
 * let_walk() or finish() says go or drop. The two threads share the open's result and the walk
 * state under one mutex, with one condition variable to signal changes. take_opened() waits for
 * the open to end and then either hands over a failure or keeps a matching song for walking.
 * take_walked() then lets the walk run, joins the thread and moves the walked song out.
 */
#include "ports/desktop/song_preload.h"

#include <exception>
#include <new>
#include <utility>

namespace zelkar {

SongPreload::~SongPreload() { finish(); }

void SongPreload::start(const std::string& path, int rate, const SongChoice& choice) {
    // A preload that is still running is dropped and joined before its fields are reused.
    finish();
    path_ = path;
    rate_ = rate;
    choice_ = choice;
    walking_ = false;
    opened_ = false;
    walk_ = Walk::wait;
    ok_ = false;
    out_of_memory_ = false;
    error_.clear();
    try {
        thread_ = std::thread([this] {
            bool ok = false;
            bool out_of_memory = false;
            std::string error;
            try {
                ok = song_.open(path_, rate_, choice_, error);
            } catch (const std::bad_alloc&) {
                out_of_memory = true;
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                ok_ = ok;
                out_of_memory_ = out_of_memory;
                error_ = std::move(error);
                opened_ = true;
            }
            changed_.notify_all();
            if (!ok) return;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return walk_ != Walk::wait; });
                if (walk_ == Walk::drop) return;
            }
            song_.walk();  // a walk that fails leaves the song without rows, as in Song::load
        });
    } catch (const std::exception&) {
        path_.clear();  // no thread to be had: the show loads the song itself
    }
}

void SongPreload::set_walk(Walk walk) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Only the first request counts: once the walk is told to go, a later drop from finish()
        // still lets it run to its end before the join.
        if (walk_ == Walk::wait) walk_ = walk;
    }
    changed_.notify_all();
}

void SongPreload::let_walk() { set_walk(Walk::go); }

void SongPreload::finish() {
    if (!thread_.joinable()) return;
    set_walk(Walk::drop);
    thread_.join();
}

SongPreload::Taken SongPreload::take_opened(const std::string& path, int rate, const SongChoice& choice, Song& song,
                                            std::string& error) {
    // The path is empty when nothing was preloaded, when the preload was taken already, or when no
    // thread could be started.
    if (path_.empty()) return Taken::none;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return opened_; });
    }
    // A preload made with any other file, rate, subsong or loop is thrown away, and Taken::none
    // leaves the loading to the caller.
    const bool same = path == path_ && rate == rate_ && choice.subsong == choice_.subsong && choice.loop == choice_.loop;
    path_.clear();  // taken once
    if (!same || out_of_memory_) {
        finish();
        song_.unload();
        return Taken::none;  // an out-of-memory load is tried again the usual way, and reported there
    }
    error = error_;
    if (!ok_) {
        finish();
        song = std::move(song_);
        return Taken::failed;
    }
    walking_ = true;
    return Taken::loaded;
}

void SongPreload::take_walked(Song& song) {
    if (!walking_) return;
    let_walk();
    finish();
    song = std::move(song_);
    walking_ = false;
}

}  // namespace zelkar
