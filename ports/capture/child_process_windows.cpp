#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "child_process.h"
#include "windows_error.h"
#include "base/quoted.h"

namespace zelkar::capture {

namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t as_value(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// One argument as the C runtime's command-line parser reads it back.
void append_quoted(std::string& line, const std::string& arg) {
    if (!line.empty()) line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += arg;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, '\\');  // before the closing quote
    line += '"';
}

// Starts `program` with `input` (or NUL, if null) as its standard input and
// `output` (or this process's, if null) as its standard output, in a process
// group of its own, which leaves Ctrl+C to the capture. The caller keeps and
// closes the handles it passed.
bool spawn(const std::string& program, const std::vector<std::string>& args, HANDLE input, HANDLE output,
           HANDLE& process, std::string& error) {
    HANDLE nul = INVALID_HANDLE_VALUE;
    if (input == nullptr) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        input = nul;
    }

    std::string command_line;
    for (const std::string& arg : args) append_quoted(command_line, arg);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output != nullptr ? output : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                   CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &started);
    const std::string reason = ok ? std::string() : last_error_text();
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!ok) {
        error = "cannot start " + quoted_name(program) + ": " + reason;
        return false;
    }
    CloseHandle(started.hThread);
    process = started.hProcess;
    return true;
}

// Waits for a child and lets go of its handle: its exit code, or 127 if that cannot be read.
int wait_for(HANDLE process) {
    DWORD status = 127;
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &status)) {
        status = 127;
    }
    CloseHandle(process);
    return static_cast<int>(status);
}

}  // namespace

// Nothing is handed on as a descriptor: the caller names files by their paths.
bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args, bool feed,
                         std::string& error, const std::vector<int>&) {
    HANDLE child_input = nullptr;
    HANDLE writing_end = nullptr;
    if (feed) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!CreatePipe(&child_input, &writing_end, &inherited, 1 << 20)) {
            error = "cannot make a pipe to " + args.front() + ": " + last_error_text();
            return false;
        }
        SetHandleInformation(writing_end, HANDLE_FLAG_INHERIT, 0);  // only the reading end goes to the child
    }
    HANDLE process = nullptr;
    const bool started = spawn(program, args, child_input, nullptr, process, error);
    if (feed) CloseHandle(child_input);
    if (!started) {
        if (feed) CloseHandle(writing_end);
        return false;
    }
    process_ = as_value(process);
    pipe_ = feed ? as_value(writing_end) : -1;
    return true;
}

bool ChildProcess::write(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(as_handle(pipe_), data, chunk, &written, nullptr)) {
            errno = EPIPE;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

void ChildProcess::close_pipe() {
    if (pipe_ == -1) return;
    CloseHandle(as_handle(pipe_));
    pipe_ = -1;
}

int ChildProcess::finish() {
    close_pipe();
    if (process_ == -1) return 127;
    const HANDLE process = as_handle(process_);
    process_ = -1;
    return wait_for(process);
}

// The child's standard error is the capture's own here: nothing to collect.
void ChildProcess::stop_listening() {}

void ChildProcess::stop() {
    terminate();
    finish();
}

void ChildProcess::terminate() {
    if (process_ != -1) TerminateProcess(as_handle(process_), 1);
}

int run_for_output(const std::string& program, const std::vector<std::string>& args, std::string& output,
                   std::string& error) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reading_end = nullptr;
    HANDLE child_output = nullptr;
    if (!CreatePipe(&reading_end, &child_output, &inherited, 0)) {
        error = "cannot make a pipe from " + quoted_name(program) + ": " + last_error_text();
        return -1;
    }
    SetHandleInformation(reading_end, HANDLE_FLAG_INHERIT, 0);  // only the writing end goes to the child
    HANDLE process = nullptr;
    const bool started = spawn(program, args, nullptr, child_output, process, error);
    CloseHandle(child_output);
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(reading_end, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
    }
    CloseHandle(reading_end);
    return started ? wait_for(process) : -1;
}

// Looks for NAME.exe, then NAME, in the folders of PATH.
std::string find_program(const char* name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    const std::string list = path;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = list.find(';', start);
        std::string folder = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') folder = folder.substr(1, folder.size() - 2);
        if (!folder.empty()) {
            if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
            for (const char* extension : {".exe", ""}) {
                const std::string candidate = folder + name + extension;
                const DWORD attributes = GetFileAttributesA(candidate.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                    return candidate;
                }
            }
        }
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

}  // namespace zelkar::capture
