// Runs a built program as a child process over pipes, so that tests see
// exactly what a shell script piping into it would see.
//
// By default the programs are those of this build. Three environment
// variables point the tests at the programs of another build instead:
//   DEMOS_PROGRAM_PATH      folders that hold the programs, separated by ':';
//                           each program is NAME or NAME.exe in the first
//                           folder that has it
//   DEMOS_PROGRAM_LAUNCHER  a program that starts them, such as wine64
//   DEMOS_LINE_END          crlf where their text output ends lines with CR LF
// For example, from the top of a clone, against an installed copy:
//   DEMOS_PROGRAM_PATH=/usr/local/bin build/dev/tests/program_test
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace program_runner {

// Where the child's standard output goes.
enum class output_target { pipe, full_device, closed };

struct run_options {
    std::vector<std::string> arguments;
    // Written to the child's standard input, which is then closed; without a
    // value the child starts with standard input already closed.
    std::optional<std::string> input = std::string{};
    output_target output = output_target::pipe;
};

struct run_result {
    std::string standard_output;
    std::string standard_error;
    int exit_status = -1;              // -1 when the child did not exit normally
    std::size_t input_bytes_taken = 0; // how much of the input the pipe accepted
};

// The file that runs for the program name (Fixed_Order, Chosen_Order or
// Action_Table_Menu): this build's own, or one found in DEMOS_PROGRAM_PATH.
std::string program_path(const std::string& name);

// Text as the programs write it: with DEMOS_LINE_END=crlf, every \n of text
// becomes \r\n. Expected output passes through this; answers sent do not.
std::string platform_text(const std::string& text);

// Whether text is one line, ended by the platform's line end, that begins
// with start: for messages whose wording after start is the platform's own.
bool is_line_starting_with(const std::string& text, const std::string& start);

// Whether this system has /dev/full, on which every write fails as on a full
// disk; cases that write there are skipped with no_full_device where it lacks.
bool has_full_device();
inline constexpr const char* no_full_device = "this system has no /dev/full, the device that is always full";

// A run that sends input and reads standard output from a pipe.
run_options with_input(std::string input);
// A run whose standard input is closed before the program starts.
run_options with_input_closed();
// A run that sends input and sends standard output to target.
run_options writing_to(output_target target, std::string input);

// Runs the program to its end; fails the current test if it outlives the limit.
run_result run(const std::string& program_name, const run_options& options,
               std::chrono::seconds limit = std::chrono::seconds{60});

// A step-by-step conversation with a running program over pipes.
class dialogue {
public:
    explicit dialogue(const std::string& program_name);
    ~dialogue();
    dialogue(const dialogue&) = delete;
    dialogue& operator=(const dialogue&) = delete;

    // Reads standard output until it has produced expected after what was read
    // before; returns what it read (less than expected when the wait ran out).
    std::string read_exactly(const std::string& expected,
                             std::chrono::milliseconds wait = std::chrono::seconds{10});
    // Sends text to the program's standard input.
    void send(const std::string& text);
    // Closes the reading end of the program's standard output, as a reader
    // that goes away does; the program's later writes there fail with EPIPE,
    // since it inherits the runner's ignored SIGPIPE.
    void close_output();
    // Closes standard input, reads standard output to its end, and waits.
    run_result finish();

private:
    int pid_ = -1;
    int input_fd_ = -1;
    int output_fd_ = -1;
    int error_fd_ = -1;
};

// Starts the program, reads first_output (as the program writes it) from its
// standard output, then closes that pipe as a reader that goes away does,
// sends answers, and runs the program to its end. Fails the current test if
// first_output did not arrive.
run_result run_after_reader_left(const std::string& program_name, const std::string& first_output,
                                 const std::string& answers);

// One row of a table of end-to-end cases: a run and all that it must give.
struct program_case {
    const char* name;
    const char* program; // Fixed_Order, Chosen_Order or Action_Table_Menu
    run_options options;
    std::string standard_output;
    std::string standard_error;
    int exit_status;
};

void PrintTo(const program_case& c, std::ostream* out);

// Names each case of a table after its name member.
std::string case_name(const testing::TestParamInfo<program_case>& info);

// Runs each case it is instantiated with and compares standard output byte
// for byte, standard error and the exit status.
class ProgramRun : public testing::TestWithParam<program_case> {};

} // namespace program_runner
