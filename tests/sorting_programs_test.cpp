// Runs Fixed_Order and Chosen_Order as a script would and compares every byte.
#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* fixed_order = "Fixed_Order";
constexpr const char* chosen_order = "Chosen_Order";

using program_runner::case_name;
using program_runner::output_target;
using program_runner::platform_text;
using program_runner::program_case;
using program_runner::ProgramRun;

// Each part opens with a line end and this one closes without one, so the \n that opens the next
// part ends the row of data and no blank line comes between them.
const std::string initial_part = "\nElements of the data in the initial order\n"
                                 "   2   6   4   8  10  12  89  68  45  37";
const std::string growing_part = "\nElements of the data in growing order\n"
                                 "   2   4   6   8  10  12  37  45  68  89\n";
const std::string decreasing_part = "\nElements of the data in decreasing order\n"
                                    "  89  68  45  37  12  10   8   6   4   2\n";
// Ends in a blank, not a line end, because the answer is typed on the same line. A run that gets
// no number is expected to end that line itself, hence prompt + "\n" in those cases.
const std::string prompt = "\nEnter 1 for sorting in the growing order"
                           "\nEnter 2 for sorting in the decreasing order: ";
const std::string expected_number = "Chosen_Order: expected a number (1 or 2)\n";

// Strings at namespace scope in one file are built from top to bottom, so this has to stand below
// the parts that it joins.
const std::string fixed_output = initial_part + growing_part;

// An input of "" is open but ends at once, while std::nullopt starts the program with it closed;
// both must give the full output. When the output is lost, status 1 and a message on standard
// error are expected, with the system's text for ENOSPC or EBADF as the reason. Expected text is
// written with \n here because the test body converts it.
INSTANTIATE_TEST_SUITE_P(
    FixedOrder, ProgramRun,
    testing::Values(program_case{"no_input", fixed_order, {.input = ""}, fixed_output, "", 0},
                    program_case{"input_closed", fixed_order, {.input = std::nullopt}, fixed_output, "", 0},
                    program_case{"input_and_arguments_ignored",
                                 fixed_order,
                                 {.arguments = {"2", "--help"}, .input = "2\n"},
                                 fixed_output,
                                 "",
                                 0},
                    program_case{"output_device_full",
                                 fixed_order,
                                 {.output = output_target::full_device},
                                 "",
                                 "Fixed_Order: write error: No space left on device\n",
                                 1},
                    program_case{"output_closed",
                                 fixed_order,
                                 {.output = output_target::closed},
                                 "",
                                 "Fixed_Order: write error: Bad file descriptor\n",
                                 1}),
    case_name);

const std::string chosen_growing = prompt + initial_part + growing_part;
// Expected for every number except 1: the cases below try 2, 7, 0, -1 and the 32-bit maximum.
const std::string chosen_decreasing = prompt + initial_part + decreasing_part;

// Leading white space and a plus sign are accepted, and reading stops at the first character that
// cannot belong to the number, so 2abc counts as 2. The upper bound is tested from both sides:
// 2147483647 is a number, while 2147483648 is refused just as text is. A refused answer gives
// status 1 and no data.
INSTANTIATE_TEST_SUITE_P(
    ChosenOrder, ProgramRun,
    testing::Values(
        program_case{"answer_1", chosen_order, {.input = "1\n"}, chosen_growing, "", 0},
        program_case{"answer_2", chosen_order, {.input = "2\n"}, chosen_decreasing, "", 0},
        program_case{"answer_7", chosen_order, {.input = "7\n"}, chosen_decreasing, "", 0},
        program_case{"answer_0", chosen_order, {.input = "0\n"}, chosen_decreasing, "", 0},
        program_case{"answer_minus_1", chosen_order, {.input = "-1\n"}, chosen_decreasing, "", 0},
        program_case{
            "answer_32_bit_maximum", chosen_order, {.input = "2147483647\n"}, chosen_decreasing, "", 0},
        program_case{"answer_without_line_end", chosen_order, {.input = "1"}, chosen_growing, "", 0},
        program_case{"only_first_number_read", chosen_order, {.input = "1 2\n"}, chosen_growing, "", 0},
        program_case{"rest_of_line_ignored", chosen_order, {.input = "2abc\n"}, chosen_decreasing, "", 0},
        program_case{
            "empty_lines_and_tabs_first", chosen_order, {.input = "\n\n \t\n  1\n"}, chosen_growing, "", 0},
        program_case{"plus_sign", chosen_order, {.input = "+1\n"}, chosen_growing, "", 0},
        program_case{"end_of_input", chosen_order, {.input = ""}, prompt + "\n", expected_number, 1},
        program_case{
            "only_empty_lines", chosen_order, {.input = "\n\n\n"}, prompt + "\n", expected_number, 1},
        program_case{
            "input_closed", chosen_order, {.input = std::nullopt}, prompt + "\n", expected_number, 1},
        program_case{"text", chosen_order, {.input = "one\n"}, prompt + "\n", expected_number, 1},
        program_case{"sign_alone", chosen_order, {.input = "-\n"}, prompt + "\n", expected_number, 1},
        program_case{
            "above_32_bits", chosen_order, {.input = "2147483648\n"}, prompt + "\n", expected_number, 1},
        program_case{
            "below_32_bits", chosen_order, {.input = "-2147483649\n"}, prompt + "\n", expected_number, 1},
        // Both streams in one, as a console shows them: the message stands on
        // a line of its own after the prompt's line.
        program_case{"failed_read_on_a_console",
                     chosen_order,
                     {.input = "x\n", .output = output_target::shared_with_error},
                     prompt + "\n" + expected_number,
                     "",
                     1},
        // Without any answer, so that only a prompt found to be lost before the
        // read can give the write error rather than a missing number.
        program_case{"output_device_full",
                     chosen_order,
                     {.output = output_target::full_device},
                     "",
                     "Chosen_Order: write error: No space left on device\n",
                     1},
        program_case{"output_closed",
                     chosen_order,
                     {.output = output_target::closed},
                     "",
                     "Chosen_Order: write error: Bad file descriptor\n",
                     1}),
    case_name);

// The default options leave standard input open and empty, so the program has to wait for its
// answer. A prompt still held in the program's buffer would not arrive, and read_exactly() would
// come back short after ten seconds.
TEST(ChosenOrderDialogue, PromptArrivesBeforeTheAnswerIsSent)
{
    program_runner::dialogue session(chosen_order);
    // ASSERT, because the later checks mean nothing without the prompt; leaving the test destroys
    // session, which ends the program.
    ASSERT_EQ(session.read_exactly(platform_text(prompt)), platform_text(prompt))
        << "the prompt did not reach the pipe";
    session.send("2\n");
    const auto result = session.finish();
    // The prompt was already taken by read_exactly(), so only what follows it is left in the
    // result.
    EXPECT_EQ(result.standard_output, platform_text(initial_part + decreasing_part));
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.exit_status, 0);
}

// Covers the output written after the answer, where the output_closed case above loses the prompt
// already. The answer 1 is valid, so a missing number cannot be the cause of the failure.
TEST(ChosenOrderDialogue, ReportsAWriteLostAfterThePromptArrived)
{
    const auto result = program_runner::run_after_reader_left(chosen_order, prompt, "1\n");
    // The reason is the platform's word for a vanished reader: EPIPE's on
    // POSIX systems, EINVAL's under Wine.
    EXPECT_TRUE(program_runner::is_line_starting_with(result.standard_error, "Chosen_Order: write error: "))
        << result.standard_error;
    // A program killed by SIGPIPE, the default on POSIX systems for a write to a pipe without a
    // reader, would not exit by itself and so would not give 1.
    EXPECT_EQ(result.exit_status, 1);
}

} // namespace
