// ffmpeg as a child process: started without a shell in between, fed through
// a pipe, waited for. POSIX in child_process.cpp, Windows in child_process_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zelkar::capture {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    // Starts `program` with `args` (args[0] is its name). With `feed`, a pipe
    // from this process is its standard input; otherwise it reads nothing. It
    // does not see a Ctrl+C meant for the capture. On POSIX, the open
    // descriptors `files` become its descriptors 3, 4, 5 and so on.
    bool start(const std::string& program, const std::vector<std::string>& args, bool feed, std::string& error,
               const std::vector<int>& files = {});
    // Writes all of `size` bytes into the pipe; false (with errno) if the child stopped reading.
    bool write(const std::uint8_t* data, std::size_t size);
    // Closes the pipe and waits for the end: the exit status, or 128 + the signal that ended it.
    int finish();
    // Ends a child that still runs, at once, and waits for it.
    void stop();
    // Tells a child that still runs to end, without waiting and without
    // touching the pipe: a write blocked on it, in another thread, then fails.
    void terminate();
    // The last line the child wrote to its standard error, once it has ended
    // (its own account of a failure); empty if it wrote none. On POSIX its
    // standard error is collected rather than shown, so that the capture
    // says why in its own one line; on Windows it is the capture's own.
    const std::string& last_words() const { return said_; }

private:
    void close_pipe();
    void stop_listening();

    std::intptr_t process_ = -1;  // a process id, or a process handle on Windows
    std::intptr_t pipe_ = -1;     // the pipe's writing end: a descriptor, or a handle on Windows
    std::thread listener_;        // reads the child's standard error into said_
    std::string said_;
};

// Runs `program` with `args` to its end, reading nothing, with its standard
// output into `output`: its exit status, or -1 (with `error`) if it could not start.
int run_for_output(const std::string& program, const std::vector<std::string>& args, std::string& output,
                   std::string& error);

// The full path of an executable `name` on PATH; empty if there is none.
std::string find_program(const char* name);

}  // namespace zelkar::capture
