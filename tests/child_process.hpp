// What each platform provides to the test runner: starting a program with
// pipes on its standard streams, blocking reads and writes on them, and
// waiting for the program's end. child_process_posix.cpp and
// child_process_windows.cpp implement it; nothing else in the tests knows
// the platform.
#pragma once

#include "program_runner.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace program_runner::platform {

// The runner's end of a pipe: a file descriptor or a Windows handle.
using handle = std::intptr_t;
inline constexpr handle no_handle = -1;

// A started program; released by its deleter after it has been waited for.
struct process;
struct process_deleter {
    void operator()(process* child) const;
};
using process_ptr = std::unique_ptr<process, process_deleter>;

struct started_program {
    process_ptr child;         // null when the program could not be started
    handle input = no_handle;  // no_handle when standard input starts closed
    handle output = no_handle; // no_handle unless standard output goes to a pipe
    handle error = no_handle;  // no_handle when it shares the output pipe
    std::string failure;       // why the program could not be started
};

// Starts command[0] with the rest of command as its arguments.
started_program start(const std::vector<std::string>& command, bool with_input, output_target output);

// Writes some of size bytes; returns how many, or 0 once the reader has gone.
std::size_t write_some(handle to, const char* data, std::size_t size);
// Waits for output and reads at most size bytes; returns 0 at the end.
std::size_t read_some(handle from, char* buffer, std::size_t size);
void close(handle end);

// Ends the program at once.
void kill(process& child);

// How a program ended: its exit status, or why there is none.
struct ending {
    int exit_status = -1;
    std::string failure; // empty when the program exited by itself
};
// Waits for the program to end. Waiting again for a program already waited
// for fails, as any failed wait does.
ending wait(process& child);

// Whether a device that is always full exists here, and why a case that
// needs it is skipped where it does not.
bool has_full_device();
std::string no_full_device_reason();

// The line end that programs of this platform write for \n.
const char* line_end();

} // namespace program_runner::platform
