#include "ports/system/box_process.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <new>

#include "ports/system/stop_signals.h"

namespace zelkar {

namespace {

// Shared between the program and the box's process, which writes its own id
// here: a page mapped before the fork, so both see the same one.
struct BoxState {
    std::atomic<int> showing;
    std::atomic<int> stop;
    std::atomic<pid_t> box;
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the box state is used from signal handlers and across processes");

BoxState* shared = nullptr;
pid_t program = 0;

// Runs in every child forked by the program, before the child goes on.
extern "C" void on_fork_in_child() {
    if (shared == nullptr || shared->showing.load() == 0) return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != program) ::_exit(1);  // the program ended before the line above took effect
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    shared->box.store(::getpid());
    // Either this sees the stop, or end_shown_box() sees this box: both store before they load.
    if (shared->stop.load() != 0) ::_exit(1);
}

}  // namespace

void guard_box_processes() {
    if (shared != nullptr) return;
    void* page = ::mmap(nullptr, sizeof(BoxState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;  // boxes then behave as SDL makes them
    shared = new (page) BoxState{};
    program = ::getpid();
    ::pthread_atfork(nullptr, nullptr, on_fork_in_child);
}

ShownBox::ShownBox() {
    if (shared == nullptr) return;
    shared->box.store(0);
    shared->stop.store(0);
    shared->showing.store(1);
    // A request from before the line above was not passed on by end_shown_box().
    if (stop_requested()) shared->stop.store(1);
}

ShownBox::~ShownBox() {
    if (shared == nullptr) return;
    shared->showing.store(0);
    shared->box.store(0);
}

void end_shown_box() {
    if (shared == nullptr || shared->showing.load() == 0) return;
    shared->stop.store(1);
    const pid_t box = shared->box.load();
    if (box > 0) ::kill(box, SIGKILL);
}

}  // namespace zelkar
