#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// POSIX gives every program this variable but leaves it to some systems to
// declare it: glibc does, macOS does not.
extern "C" {
extern char** environ; // NOLINT(readability-redundant-declaration): not redundant where unistd.h lacks it
}

namespace program_runner {
namespace {

using clock_type = std::chrono::steady_clock;

// How often a run looks at its deadline, and how long a finished dialogue
// may take to close its output.
constexpr int poll_interval_ms = 100;
constexpr int end_wait_ms = 10'000;

// A device on which every write fails with ENOSPC, as on a full disk.
constexpr const char* full_device_path = "/dev/full";

// This build's own programs, where no other folder is named.
struct own_program {
    const char* name;
    const char* path;
};
constexpr std::array own_programs{own_program{"Fixed_Order", FIXED_ORDER},
                                  own_program{"Chosen_Order", CHOSEN_ORDER},
                                  own_program{"Action_Table_Menu", ACTION_TABLE_MENU}};

std::string environment_value(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool is_file(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

struct spawned {
    int pid = -1;
    int input_fd = -1;  // -1 when the child's standard input is closed
    int output_fd = -1; // -1 when standard output does not go to a pipe
    int error_fd = -1;
};

using pipe_ends = std::array<int, 2>; // read end, write end

// Each end is closed on exec, so that a child holds only the ends it was given.
void make_pipe(pipe_ends& fds)
{
    if (::pipe(fds.data()) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

spawned spawn(const std::string& program_name, const std::vector<std::string>& arguments, bool with_input,
              output_target output)
{
    const std::string program = program_path(program_name);
    const std::string launcher = environment_value("DEMOS_PROGRAM_LAUNCHER");
    // A child that stops reading must not kill the test with SIGPIPE. The
    // child inherits this too, so its own writes to a vanished reader fail
    // with EPIPE, which it must report.
    std::signal(SIGPIPE, SIG_IGN);

    pipe_ends input{-1, -1};
    pipe_ends out{-1, -1};
    pipe_ends err{-1, -1};
    if (with_input) {
        make_pipe(input);
    }
    if (output == output_target::pipe) {
        make_pipe(out);
    }
    make_pipe(err);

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
    case output_target::full_device:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, full_device_path, O_WRONLY, 0);
        break;
    case output_target::closed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    std::vector<char*> argv;
    if (!launcher.empty()) {
        argv.push_back(const_cast<char*>(launcher.c_str()));
    }
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    spawned child;
    // posix_spawnp, so that a launcher may be named without its folder.
    const int status = ::posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(status);
        child.pid = -1;
    }
    for (int fd : {input[0], out[1], err[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    child.input_fd = input[1];
    child.output_fd = out[0];
    child.error_fd = err[0];
    return child;
}

int wait_for_exit(int pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void close_fd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Moves whatever is ready on fd into text; closes fd at its end.
void drain(int& fd, std::string& text)
{
    std::array<char, 65536> buffer{};
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        close_fd(fd);
    }
}

} // namespace

std::string program_path(const std::string& name)
{
    const std::string folders = environment_value("DEMOS_PROGRAM_PATH");
    if (folders.empty()) {
        const auto* const own =
            std::find_if(own_programs.begin(), own_programs.end(),
                         [&](const own_program& program) { return name == program.name; });
        return own != own_programs.end() ? own->path : name;
    }
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        for (const char* suffix : {"", ".exe"}) {
            std::string path = folder;
            path.append("/").append(name).append(suffix);
            if (is_file(path)) {
                return path;
            }
        }
        start = end + 1;
    }
    ADD_FAILURE() << "no " << name << " in DEMOS_PROGRAM_PATH=" << folders;
    return name;
}

std::string platform_text(const std::string& text)
{
    if (environment_value("DEMOS_LINE_END") != "crlf") {
        return text;
    }
    std::string converted;
    for (const char c : text) {
        if (c == '\n') {
            converted += '\r';
        }
        converted += c;
    }
    return converted;
}

bool is_line_starting_with(const std::string& text, const std::string& start)
{
    const std::string line_end = platform_text("\n");
    return text.size() >= start.size() + line_end.size() && text.compare(0, start.size(), start) == 0 &&
           text.find('\n') == text.size() - 1 &&
           text.compare(text.size() - line_end.size(), line_end.size(), line_end) == 0;
}

bool has_full_device()
{
    return ::access(full_device_path, W_OK) == 0;
}

run_options with_input(std::string input)
{
    return run_options{{}, std::move(input), output_target::pipe};
}

run_options with_input_closed()
{
    return run_options{{}, std::nullopt, output_target::pipe};
}

run_options writing_to(output_target target, std::string input)
{
    return run_options{{}, std::move(input), target};
}

void PrintTo(const program_case& c, std::ostream* out)
{
    *out << c.name;
}

std::string case_name(const testing::TestParamInfo<program_case>& info)
{
    return info.param.name;
}

TEST_P(ProgramRun, WritesExactlyTheExpectedBytes)
{
    const program_case& c = GetParam();
    if (c.options.output == output_target::full_device && !has_full_device()) {
        GTEST_SKIP() << no_full_device;
    }
    const run_result result = run(c.program, c.options);
    EXPECT_EQ(result.standard_output, platform_text(c.standard_output));
    EXPECT_EQ(result.standard_error, platform_text(c.standard_error));
    EXPECT_EQ(result.exit_status, c.exit_status);
}

run_result run(const std::string& program_name, const run_options& options, std::chrono::seconds limit)
{
    const auto deadline = clock_type::now() + limit;
    spawned child = spawn(program_name, options.arguments, options.input.has_value(), options.output);
    run_result result;
    if (child.pid < 0) {
        return result;
    }
    const std::string input = options.input.value_or(std::string{});
    if (child.input_fd >= 0) {
        ::fcntl(child.input_fd, F_SETFL, O_NONBLOCK);
        if (input.empty()) {
            close_fd(child.input_fd);
        }
    }

    while (child.input_fd >= 0 || child.output_fd >= 0 || child.error_fd >= 0) {
        if (clock_type::now() > deadline) {
            ADD_FAILURE() << program_name << " still running after " << limit.count() << " s";
            ::kill(child.pid, SIGKILL);
            break;
        }
        std::array<pollfd, 3> fds{
            {{child.input_fd, POLLOUT, 0}, {child.output_fd, POLLIN, 0}, {child.error_fd, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), poll_interval_ms) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            const ssize_t n = ::write(child.input_fd, input.data() + result.input_bytes_taken,
                                      input.size() - result.input_bytes_taken);
            if (n > 0) {
                result.input_bytes_taken += static_cast<std::size_t>(n);
            }
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || result.input_bytes_taken == input.size()) {
                close_fd(child.input_fd);
            }
        }
        if (fds[1].revents != 0) {
            drain(child.output_fd, result.standard_output);
        }
        if (fds[2].revents != 0) {
            drain(child.error_fd, result.standard_error);
        }
    }
    close_fd(child.input_fd);
    close_fd(child.output_fd);
    close_fd(child.error_fd);
    result.exit_status = wait_for_exit(child.pid);
    return result;
}

dialogue::dialogue(const std::string& program_name)
{
    const spawned child = spawn(program_name, {}, true, output_target::pipe);
    pid_ = child.pid;
    input_fd_ = child.input_fd;
    output_fd_ = child.output_fd;
    error_fd_ = child.error_fd;
}

dialogue::~dialogue()
{
    if (pid_ >= 0) {
        ::kill(pid_, SIGKILL);
        wait_for_exit(pid_);
    }
    close_fd(input_fd_);
    close_fd(output_fd_);
    close_fd(error_fd_);
}

std::string dialogue::read_exactly(const std::string& expected, std::chrono::milliseconds wait)
{
    std::string text;
    const auto deadline = clock_type::now() + wait;
    while (output_fd_ >= 0 && text.size() < expected.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd fd{output_fd_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        // Never read past what is expected, so that nothing of the next step is taken.
        std::array<char, 4096> buffer{};
        const std::size_t wanted = std::min(buffer.size(), expected.size() - text.size());
        const ssize_t got = ::read(output_fd_, buffer.data(), wanted);
        if (got > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0) {
            close_fd(output_fd_);
        }
    }
    return text;
}

// NOLINTNEXTLINE(readability-make-member-function-const): sending changes what the child sees
void dialogue::send(const std::string& text)
{
    std::size_t sent = 0;
    while (input_fd_ >= 0 && sent < text.size()) {
        const ssize_t n = ::write(input_fd_, text.data() + sent, text.size() - sent);
        if (n < 0 && errno != EINTR) {
            ADD_FAILURE() << "cannot send to the program: " << std::strerror(errno);
            return;
        }
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void dialogue::close_output()
{
    close_fd(output_fd_);
}

run_result dialogue::finish()
{
    close_fd(input_fd_);
    run_result result;
    while (output_fd_ >= 0 || error_fd_ >= 0) {
        std::array<pollfd, 2> fds{{{output_fd_, POLLIN, 0}, {error_fd_, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), end_wait_ms) <= 0) {
            ADD_FAILURE() << "the program did not end after its input was closed";
            break;
        }
        if (fds[0].revents != 0) {
            drain(output_fd_, result.standard_output);
        }
        if (fds[1].revents != 0) {
            drain(error_fd_, result.standard_error);
        }
    }
    if (output_fd_ >= 0 || error_fd_ >= 0) {
        ::kill(pid_, SIGKILL);
    }
    result.exit_status = wait_for_exit(pid_);
    pid_ = -1;
    return result;
}

run_result run_after_reader_left(const std::string& program_name, const std::string& first_output,
                                 const std::string& answers)
{
    dialogue session(program_name);
    const std::string expected = platform_text(first_output);
    EXPECT_EQ(session.read_exactly(expected), expected) << "the first output did not reach the pipe";
    session.close_output();
    session.send(answers);
    return session.finish();
}

} // namespace program_runner
