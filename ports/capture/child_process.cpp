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
#include <system_error>

#include "base/quoted.h"

extern char** environ;

namespace zelkar::capture {

// The child gets a process group of its own, so that a Ctrl+C in the
// terminal reaches only the capture.
namespace {

// Starts `program` with `stdin_fd` (or /dev/null) as its standard input,
// `stdout_fd` (if >= 0) as its standard output, `stderr_fd` (if >= 0) as its
// standard error and `files` as its descriptors
// 3, 4, 5 and so on, in a process group of its own, with the signals the
// capture catches or ignores back to their defaults.
bool spawn(const std::string& program, const std::vector<std::string>& args, int stdin_fd, int stdout_fd,
           int stderr_fd, const std::vector<int>& files, pid_t& pid, std::string& error) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // Copies above the numbers they go to, so that no move overwrites another's source.
    std::vector<int> high;
    for (const int fd : files) {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 10 + static_cast<int>(files.size()));
        if (copy < 0) {
            error = "cannot hand a file to " + quoted_name(program) + ": " + std::strerror(errno);
            for (const int h : high) ::close(h);
            return false;
        }
        high.push_back(copy);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (stdin_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
    for (std::size_t i = 0; i < high.size(); ++i) {
        posix_spawn_file_actions_adddup2(&actions, high[i], 3 + static_cast<int>(i));
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) sigaddset(&defaults, signal_number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    const int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (const int h : high) ::close(h);
    if (result != 0) {
        error = "cannot start " + quoted_name(program) + ": " + std::strerror(result);
        return false;
    }
    return true;
}

// Waits for a child; its exit status, or 128 + the signal that ended it.
int wait_for(pid_t pid) {
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return 127;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

// The last line of `text` that has something to say, its control characters as spaces.
std::string last_line_of(const std::string& text) {
    std::size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return {};
    const std::size_t start = text.rfind('\n', end);
    const std::size_t first = start == std::string::npos ? 0 : start + 1;
    std::string line = text.substr(first, end + 1 - first);
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return line;
}

}  // namespace

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args, bool feed,
                         std::string& error, const std::vector<int>& files) {
    int ends[2] = {-1, -1};
    if (feed && ::pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe to ") + args.front() + ": " + std::strerror(errno);
        return false;
    }
    // A frame or so in the pipe lets the child read while the next one is made.
    if (feed) ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    int said[2] = {-1, -1};
    if (::pipe2(said, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe from ") + args.front() + ": " + std::strerror(errno);
        if (feed) {
            ::close(ends[0]);
            ::close(ends[1]);
        }
        return false;
    }
    pid_t pid = -1;
    const bool started = spawn(program, args, ends[0], -1, said[1], files, pid, error);
    if (feed) ::close(ends[0]);
    ::close(said[1]);
    if (!started) {
        if (feed) ::close(ends[1]);
        ::close(said[0]);
        return false;
    }
    process_ = pid;
    pipe_ = ends[1];
    said_.clear();
    const int from = said[0];
    try {
        listener_ = std::thread([this, from] {
            // Only the last line counts; a chatty child is cut to its last few kilobytes.
            std::string text;
            char buffer[4096];
            for (;;) {
                const ssize_t got = ::read(from, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                text.append(buffer, static_cast<std::size_t>(got));
                if (text.size() > 16384) text.erase(0, text.size() - 8192);
            }
            ::close(from);
            said_ = last_line_of(text);
        });
    } catch (const std::system_error&) {
        ::close(from);  // the child's complaints go nowhere
    }
    return true;
}

int run_for_output(const std::string& program, const std::vector<std::string>& args, std::string& output,
                   std::string& error) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        error = "cannot make a pipe from " + quoted_name(program) + ": " + std::strerror(errno);
        return -1;
    }
    pid_t pid = -1;
    const bool started = spawn(program, args, -1, ends[1], -1, {}, pid, error);
    ::close(ends[1]);
    if (started) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            output.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(ends[0]);
    return started ? wait_for(pid) : -1;
}

// Through interruptions.
bool ChildProcess::write(const std::uint8_t* data, std::size_t size) {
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

void ChildProcess::stop_listening() {
    if (listener_.joinable()) listener_.join();
}

int ChildProcess::finish() {
    close_pipe();
    if (process_ < 0) return 127;
    const int status = wait_for(static_cast<pid_t>(process_));
    process_ = -1;
    stop_listening();  // its standard error ends with it
    return status;
}

void ChildProcess::stop() {
    terminate();
    finish();
}

void ChildProcess::terminate() {
    if (process_ > 0) ::kill(static_cast<pid_t>(process_), SIGTERM);
}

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
