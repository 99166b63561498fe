// The test runner's platform side for POSIX systems: Linux, macOS, the BSDs.
#include "child_process.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// POSIX gives every program this variable but leaves it to some systems to
// declare it: glibc does, macOS does not.
extern "C" {
extern char** environ; // NOLINT(readability-redundant-declaration): not redundant where unistd.h lacks it
}

namespace program_runner::platform {

struct process {
    pid_t pid;
};

void process_deleter::operator()(process* child) const
{
    delete child;
}

namespace {

// A device on which every write fails with ENOSPC, as on a full disk.
constexpr const char* full_device_path = "/dev/full";

int descriptor(handle end)
{
    return static_cast<int>(end);
}

std::string error_text(int error)
{
    return std::strerror(error);
}

// Each end is closed on exec, so that a child holds only the ends it was given.
bool make_pipe(std::array<int, 2>& ends)
{
    if (::pipe(ends.data()) != 0) {
        return false;
    }
    for (const int end : ends) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    return true;
}

} // namespace

started_program start(const std::vector<std::string>& command, bool with_input, output_target output)
{
    // A program that stops reading must not kill the test with SIGPIPE. The
    // program inherits this too, so its own writes to a vanished reader fail
    // with EPIPE, which it must report.
    std::signal(SIGPIPE, SIG_IGN);

    started_program started;
    std::array<int, 2> input{-1, -1};
    std::array<int, 2> out{-1, -1};
    std::array<int, 2> err{-1, -1};
    const bool output_piped = output == output_target::pipe || output == output_target::shared_with_error;
    const bool error_piped = output != output_target::shared_with_error;
    if ((with_input && !make_pipe(input)) || (output_piped && !make_pipe(out)) ||
        (error_piped && !make_pipe(err))) {
        started.failure = "pipe: " + error_text(errno);
        for (const int end : {input[0], input[1], out[0], out[1], err[0], err[1]}) {
            if (end >= 0) {
                ::close(end);
            }
        }
        return started;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (with_input) {
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    }
    switch (output) {
    case output_target::pipe:
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        break;
    case output_target::shared_with_error:
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        break;
    case output_target::full_device:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, full_device_path, O_WRONLY, 0);
        break;
    case output_target::closed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    }
    if (error_piped) {
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    }

    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    // posix_spawnp, so that a launcher may be named without its folder; a
    // program's path always has one, and is never looked up in PATH.
    pid_t pid = -1;
    const int status = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    for (const int end : {input[0], out[1], err[1]}) {
        if (end >= 0) {
            ::close(end);
        }
    }
    if (status != 0) {
        started.failure = error_text(status);
        for (const int end : {input[1], out[0], err[0]}) {
            if (end >= 0) {
                ::close(end);
            }
        }
        return started;
    }
    started.child = process_ptr(new process{pid});
    started.input = input[1];
    started.output = out[0];
    started.error = err[0];
    return started;
}

std::size_t write_some(handle to, const char* data, std::size_t size)
{
    while (true) {
        const ssize_t n = ::write(descriptor(to), data, size);
        if (n > 0) {
            return static_cast<std::size_t>(n);
        }
        if (n < 0 && errno != EINTR) {
            return 0;
        }
    }
}

std::size_t read_some(handle from, char* buffer, std::size_t size)
{
    while (true) {
        const ssize_t n = ::read(descriptor(from), buffer, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

void close(handle end)
{
    if (end != no_handle) {
        ::close(descriptor(end));
    }
}

void kill(process& child)
{
    ::kill(child.pid, SIGKILL);
}

// The pid stays after the wait, so that waiting again asks the system about a
// child that is no more and fails as any failed wait does.
ending wait(process& child)
{
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return {-1, "could not be waited for: waitpid: " + error_text(errno)};
        }
    }
    if (WIFEXITED(status)) {
        return {WEXITSTATUS(status), ""};
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return {-1, "was ended by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")"};
    }
    return {-1, "ended without an exit status"};
}

bool has_full_device()
{
    return ::access(full_device_path, W_OK) == 0;
}

std::string no_full_device_reason()
{
    return std::string("this system has no ") + full_device_path + ", the device that is always full";
}

const char* line_end()
{
    return "\n";
}

} // namespace program_runner::platform
