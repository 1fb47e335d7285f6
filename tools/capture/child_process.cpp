/*
 * Starts one child program with posix_spawn and later collects its exit status. start stores the
 * child's pid in process_ and, when asked to feed it, the write end of a pipe to its standard
 * input in pipe_; write pushes bytes through that pipe; finish closes the pipe so the child reads
 * end of input, then waits for it; stop also sends SIGTERM before waiting. find_program searches
 * PATH for an executable regular file.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace zelkar::capture {

// Starts the child in a process group of its own so that a Ctrl+C in the
// terminal reaches only the capture.
bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args, bool feed,
                         std::string& error) {
    int ends[2] = {-1, -1};
    // Both ends are close-on-exec: the read end still becomes the child's standard input, because
    // the dup2 of the spawn actions gives a copy without that flag, while the write end stays out
    // of the child, which can then see end of input once the parent closes it.
    if (feed && ::pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe to ") + args.front() + ": " + std::strerror(errno);
        return false;
    }

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (feed) {
        posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    // These go back to their defaults in the child, so a signal the capture ignores, SIGPIPE say,
    // is not inherited as ignored.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, hence strerror(result) below.
    const int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (feed) ::close(ends[0]);
    if (result != 0) {
        if (feed) ::close(ends[1]);
        error = "cannot start '" + program + "': " + std::strerror(result);
        return false;
    }
    process_ = pid;
    pipe_ = ends[1];
    return true;
}

// Through interruptions.
bool ChildProcess::write(const std::uint8_t* data, std::size_t size) {
    // A partial write moves on through the rest; any failure other than EINTR gives false with
    // errno as write left it.
    while (size > 0) {
        const ssize_t written = ::write(static_cast<int>(pipe_), data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void ChildProcess::close_pipe() {
    if (pipe_ < 0) return;
    ::close(static_cast<int>(pipe_));
    pipe_ = -1;
}

// The exit status, or 128 plus the signal that ended the child, e.g. 143 after SIGTERM (15); 127
// when no child was started or waiting fails. process_ is reset, so a second call returns 127
// without waiting.
int ChildProcess::finish() {
    close_pipe();
    if (process_ < 0) return 127;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(static_cast<pid_t>(process_), &status, 0);
    } while (got < 0 && errno == EINTR);
    process_ = -1;
    if (got < 0) return 127;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

void ChildProcess::stop() {
    close_pipe();
    if (process_ <= 0) return;
    ::kill(static_cast<pid_t>(process_), SIGTERM);
    finish();
}

// An empty PATH entry stands for the current folder: "/usr/bin::/bin" tries "./name" second. An
// empty string comes back when PATH is unset or nothing fits.
std::string find_program(const char* name) {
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

}  // namespace zelkar::capture
