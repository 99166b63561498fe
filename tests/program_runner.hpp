// Runs a built program as a child process over pipes, so that tests see
// exactly what a shell script piping into it would see.
//
// By default the programs are those of this build. Three environment
// variables point the tests at the programs of another build instead:
//   DEMOS_PROGRAM_PATH      the folder that holds them, as NAME, NAME.exe,
//                           NAME.js or NAME.wasm
//   DEMOS_PROGRAM_LAUNCHER  a program that starts them, such as wine64 or node
//   DEMOS_LINE_END          crlf or lf: how their text output ends lines, where
//                           that is not this platform's way
// For example, from the top of a clone, against an installed copy:
//   DEMOS_PROGRAM_PATH=/usr/local/bin build/dev/bin/program_test
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace program_runner {

// Where the program's standard output goes.
enum class output_target {
    pipe,              // a pipe of its own, read into run_result::standard_output
    shared_with_error, // one pipe with standard error, as a console shows both
    full_device,       // a device on which every write fails, as on a full disk
    closed,            // nowhere: the program starts with it closed
};

struct run_options {
    std::vector<std::string> arguments{};
    // Written to the program's standard input, which is then closed; without
    // a value the program starts with standard input already closed.
    std::optional<std::string> input = std::string{};
    output_target output = output_target::pipe;
};

struct run_result {
    std::string standard_output; // with shared_with_error, standard error too
    std::string standard_error;
    int exit_status = -1;              // -1 when the program did not exit by itself
    std::size_t input_bytes_taken = 0; // how much of the input the program took
};

// The file that runs for the program name: NAME, NAME.exe, NAME.js or NAME.wasm in this
// build's folder of programs or in DEMOS_PROGRAM_PATH. Fails the current test,
// naming what was looked for, and returns "" when there is none.
std::string program_path(const std::string& name);

// Text as the programs write it: every \n of text becomes the line end of
// their platform. Expected output passes through this; answers sent do not.
std::string platform_text(const std::string& text);

// Whether text is one line, ended by the platform's line end, that begins
// with start: for messages whose wording after start is the platform's own.
bool is_line_starting_with(const std::string& text, const std::string& start);

// Why a run of the program with this output cannot be made here, or "" when
// it can; a case that cannot be made is skipped with this reason.
std::string reason_run_cannot_be_made(const std::string& program_name, output_target output);

// A conversation with a running program. Its output is read only as far as a
// step asks, so that nothing of the next step is taken early.
class dialogue {
public:
    explicit dialogue(const std::string& program_name, const run_options& options = {});
    ~dialogue();
    dialogue(const dialogue&) = delete;
    dialogue& operator=(const dialogue&) = delete;

    // Reads standard output until it has produced expected after what was read
    // before; returns what it read (less than expected when the wait ran out).
    std::string read_exactly(const std::string& expected,
                             std::chrono::milliseconds wait = std::chrono::seconds{10});
    // Sends text to the program's standard input, without waiting for it to be read.
    void send(const std::string& text);
    // Closes the reading end of standard output, as a reader that goes away
    // does; the program's later writes there fail.
    void close_output();
    // Closes standard input, reads the output to its end and waits for the
    // program to exit; fails the current test and ends the program if it
    // outlives the limit, and fails it if the program did not exit by itself.
    run_result finish(std::chrono::seconds limit = std::chrono::seconds{60});

private:
    struct session;
    std::unique_ptr<session> session_;
};

// Runs the program to its end with the input and output of options.
run_result run(const std::string& program_name, const run_options& options,
               std::chrono::seconds limit = std::chrono::seconds{60});

// Starts the program, reads first_output (as the program writes it) from its
// standard output, then closes that pipe as a reader that goes away does,
// sends answers, and runs the program to its end. Fails the current test if
// first_output did not arrive.
run_result run_after_reader_left(const std::string& program_name, const std::string& first_output,
                                 const std::string& answers);

// One row of a table of end-to-end cases: a run and all that it must give.
struct program_case {
    const char* name;
    const char* program; // the program's name, such as Fixed_Order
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
