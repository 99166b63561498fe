// The one test that every table of end-to-end cases runs, and tests of the
// runner itself where a fault in it would let a broken program pass.
#include "program_runner.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using program_runner::program_case;
using program_runner::run_result;

// Runs statement and returns the messages of the test failures that it adds,
// which are collected instead of reported.
template <typename Statement>
std::vector<std::string> failures_of(Statement statement)
{
    testing::TestPartResultArray results;
    {
        const testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        statement();
    }
    std::vector<std::string> messages;
    messages.reserve(static_cast<std::size_t>(results.size()));
    for (int i = 0; i < results.size(); ++i) {
        messages.emplace_back(results.GetTestPartResult(i).message());
    }
    return messages;
}

} // namespace

namespace program_runner {

TEST_P(ProgramRun, WritesExactlyTheExpectedBytes)
{
    const program_case& c = GetParam();
    if (const std::string reason = reason_run_cannot_be_made(c.program, c.options.output); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const run_result result = run(c.program, c.options);
    EXPECT_EQ(result.standard_output, platform_text(c.standard_output));
    EXPECT_EQ(result.standard_error, platform_text(c.standard_error));
    EXPECT_EQ(result.exit_status, c.exit_status);
}

} // namespace program_runner

TEST(ProgramRunner, FailsNamingWhatItLookedForWhenThereIsNoSuchProgram)
{
    run_result result;
    const auto failures = failures_of([&] { result = program_runner::run("No_Such_Program", {}); });
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_NE(failures[0].find("no program No_Such_Program"), std::string::npos) << failures[0];
    EXPECT_EQ(result.exit_status, -1);
}

TEST(ProgramRunner, FailsAndGivesNoExitStatusWhenTheWaitFails)
{
    program_runner::dialogue session("Fixed_Order");
    ASSERT_EQ(session.finish().exit_status, 0);
    // The program was waited for already, so the system has no child to wait for.
    run_result again;
    const auto failures = failures_of([&] { again = session.finish(); });
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_NE(failures[0].find("could not be waited for"), std::string::npos) << failures[0];
    EXPECT_EQ(again.exit_status, -1);
}
