// Runs Action_Table_Menu as a script would and compares every byte.
#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the menu's dialogue from outside, by what the program writes and the status it exits
// with. Runs that need just an input and its expected results are rows of one table. Separate
// tests cover what a row cannot express: how much input was taken, a reader that leaves midway, a
// very long session, and prompts arriving turn by turn. Expected output is assembled from the
// prompt, action() and the closing text in the order the menu writes them.
constexpr const char* action_table_menu = "Action_Table_Menu";

using program_runner::case_name;
using program_runner::output_target;
using program_runner::platform_text;
using program_runner::program_case;
using program_runner::ProgramRun;

// No line end follows the prompt, so the next output continues its line. After a failed read the
// menu writes a bare \n to close that line, hence prompt + "\n" in those cases.
const std::string prompt = "Enter number between 0 and 2, 3 for exit: ";
// The menu writes this for whatever number ends its loop, so -1 and 5 expect it as well as 3.
const std::string closing = "You enter 3 for exit";
const std::string expected_number = "Action_Table_Menu: expected a number (0 to 2, or 3 to exit)\n";

// What the action at index choice writes, followed by the next prompt.
std::string action(int choice)
{
    // Choices count from 0 and functions from 1: action(2) expects "You enter 2, this call
    // function 3". Since each action brings the next prompt with it, an expected text starts with
    // one prompt of its own.
    return "You enter " + std::to_string(choice) + ", this call function " + std::to_string(choice + 1) +
           "\n\n" + prompt;
}

// The 32-bit limits mark where a number stops being readable: 2147483647 is read, lies outside 0
// to 2 and exits with 0, while 2147483648 makes the extraction fail and exits with 1. In "1 2 3"
// the spaces separate answers as line ends do, so two actions run before 3 ends the loop.
INSTANTIATE_TEST_SUITE_P(
    ActionTableMenu, ProgramRun,
    testing::Values(
        program_case{"exit_at_once", action_table_menu, {.input = "3\n"}, prompt + closing, "", 0},
        program_case{"minus_1_exits", action_table_menu, {.input = "-1\n"}, prompt + closing, "", 0},
        program_case{"5_exits", action_table_menu, {.input = "5\n"}, prompt + closing, "", 0},
        program_case{
            "32_bit_maximum_exits", action_table_menu, {.input = "2147483647\n"}, prompt + closing, "", 0},
        program_case{
            "32_bit_minimum_exits", action_table_menu, {.input = "-2147483648\n"}, prompt + closing, "", 0},
        program_case{"each_action_then_exit",
                     action_table_menu,
                     {.input = "2\n0\n1\n3\n"},
                     prompt + action(2) + action(0) + action(1) + closing,
                     "",
                     0},
        program_case{"several_on_one_line",
                     action_table_menu,
                     {.input = "1 2 3"},
                     prompt + action(1) + action(2) + closing,
                     "",
                     0},
        program_case{"same_choice_again",
                     action_table_menu,
                     {.input = "0 0 0\n42\n"},
                     prompt + action(0) + action(0) + action(0) + closing,
                     "",
                     0},
        program_case{
            "answers_after_exit_ignored", action_table_menu, {.input = "3 0 x\n"}, prompt + closing, "", 0},
        program_case{"end_of_input", action_table_menu, {.input = ""}, prompt + "\n", expected_number, 1},
        program_case{
            "input_closed", action_table_menu, {.input = std::nullopt}, prompt + "\n", expected_number, 1},
        program_case{"end_of_input_after_answers",
                     action_table_menu,
                     {.input = "0 1"},
                     prompt + action(0) + action(1) + "\n",
                     expected_number,
                     1},
        program_case{"text_after_answer",
                     action_table_menu,
                     {.input = "2 exit\n"},
                     prompt + action(2) + "\n",
                     expected_number,
                     1},
        program_case{
            "above_32_bits", action_table_menu, {.input = "2147483648\n"}, prompt + "\n", expected_number, 1},
        program_case{"below_32_bits",
                     action_table_menu,
                     {.input = "0 -2147483649\n"},
                     prompt + action(0) + "\n",
                     expected_number,
                     1},
        // Both streams in one, as a console shows them: the message stands on
        // a line of its own after the prompt's line.
        program_case{"failed_read_on_a_console",
                     action_table_menu,
                     {.input = "1 x\n", .output = output_target::shared_with_error},
                     prompt + action(1) + "\n" + expected_number,
                     "",
                     1},
        // Without any answer, so that only a prompt found to be lost before the
        // read can give the write error rather than a missing number.
        program_case{"output_device_full",
                     action_table_menu,
                     {.output = output_target::full_device},
                     "",
                     "Action_Table_Menu: write error: No space left on device\n",
                     1},
        program_case{"output_closed",
                     action_table_menu,
                     {.output = output_target::closed},
                     "",
                     "Action_Table_Menu: write error: Bad file descriptor\n",
                     1}),
    case_name);

// The menu flushes each prompt before it reads, so on a full device it must end at the first
// prompt.
TEST(ActionTableMenuFailedWrite, StopsReadingAnswers)
{
    if (const std::string reason =
            program_runner::reason_run_cannot_be_made(action_table_menu, output_target::full_device);
        !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    // Far more answers than the pipe and the program's input buffer can hold:
    // a program that went on reading would take them all.
    std::string endless_zeros;
    for (int i = 0; i < 1'000'000; ++i) {
        // 0 keeps the menu's loop going, so no answer here can end the run; only the lost write
        // can.
        endless_zeros += "0\n";
    }
    const auto result = program_runner::run(action_table_menu,
                                            {.input = endless_zeros, .output = output_target::full_device});
    EXPECT_EQ(result.standard_error,
              platform_text("Action_Table_Menu: write error: No space left on device\n"));
    EXPECT_EQ(result.exit_status, 1);
    // Each answer is 2 bytes, so the limit is half of the 2,000,000 bytes offered. Some may count
    // as taken although the menu read none, because the pipe itself holds a few.
    EXPECT_LT(result.input_bytes_taken, 1'000'000U);
}

TEST(ActionTableMenuDialogue, ReportsAWriteLostAfterThePromptArrived)
{
    // 3 loses only the closing text, at the last flush; 0 then 3 loses an
    // action's line and the next prompt first.
    for (const char* answers : {"3\n", "0\n3\n"}) {
        // After 0 the action's text waits in the stream's buffer until the next prompt is flushed.
        // That flush fails, so the menu ends without reading the 3.
        const auto result = program_runner::run_after_reader_left(action_table_menu, prompt, answers);
        // The reason is the platform's word for a vanished reader.
        EXPECT_TRUE(
            program_runner::is_line_starting_with(result.standard_error, "Action_Table_Menu: write error: "))
            << answers << ": " << result.standard_error;
        EXPECT_EQ(result.exit_status, 1) << answers;
    }
}

// The answers come to about 400,000 bytes and the output to about 15 MB, more than pipes hold, so
// the output has to be drained while answers are still being sent.
TEST(ActionTableMenuLongSession, AnswersEveryChoiceInTurn)
{
    std::string input;
    std::string expected = prompt;
    for (int i = 0; i < 200'000; ++i) {
        input += std::to_string(i % 3) + ' ';
        expected += action(i % 3);
    }
    // Without this the input would run out, and the menu would exit with 1 and an error message.
    input += "3\n";
    expected += closing;
    const auto result = program_runner::run(action_table_menu, {.input = input});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    // Compared with == inside EXPECT_TRUE, so that a mismatch prints this short message and not
    // two texts of many megabytes.
    EXPECT_TRUE(result.standard_output == platform_text(expected)) << "the output of 200000 answers differs";
}

// Each answer is sent only after the previous reply was read in full, which shows a prompt held
// back in a buffer; runs given all their input at once cannot.
TEST(ActionTableMenuDialogue, EachPromptArrivesBeforeTheNextAnswerIsSent)
{
    program_runner::dialogue session(action_table_menu);
    ASSERT_EQ(session.read_exactly(platform_text(prompt)), platform_text(prompt))
        << "the first prompt did not reach the pipe";
    for (const int choice : {2, 0, 1, 1}) {
        session.send(std::to_string(choice) + "\n");
        const std::string reply = action(choice);
        // The reply ends with the next prompt, so once it matches, the menu is ready for another
        // answer. A mismatch stops the test, as later replies would be out of step.
        ASSERT_EQ(session.read_exactly(platform_text(reply)), platform_text(reply))
            << "after the answer " << choice;
    }
    session.send("3\n");
    const auto result = session.finish();
    // Earlier replies were already read from the session, so only the closing text remains.
    EXPECT_EQ(result.standard_output, platform_text(closing));
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.exit_status, 0);
}

} // namespace
