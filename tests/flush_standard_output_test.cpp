/*
 * Calls flush_standard_output with std::cout already failed and checks the false result and the
 * message caught from std::cerr. The fixture changes both streams in its constructor and restores
 * them in its destructor, while each test sets errno just before the call, since the message takes
 * its reason from there.
 */
#include "flush_standard_output.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Standard output in a failed state, and standard error into a string, for
// the length of one test; both are put back afterwards.
class LostStandardOutput : public testing::Test {
public:
    LostStandardOutput(const LostStandardOutput&) = delete;
    LostStandardOutput& operator=(const LostStandardOutput&) = delete;

protected:
    LostStandardOutput() : saved_error_(std::cerr.rdbuf(error_.rdbuf()))
    {
        std::cout.setstate(std::ios::badbit);
    }
    ~LostStandardOutput() override
    {
        std::cout.clear();
        std::cerr.rdbuf(saved_error_);
    }

    std::string error_text() const
    {
        return error_.str();
    }

private:
    // Declared before saved_error_, whose initialiser already uses this buffer; members are built
    // in the order of their declaration.
    std::ostringstream error_;
    std::streambuf* saved_error_;
};

TEST_F(LostStandardOutput, IsReportedWithTheSystemsReason)
{
    errno = ENOSPC;
    EXPECT_FALSE(flush_standard_output("Some_Program"));
    EXPECT_EQ(error_text(), std::string("Some_Program: write error: ") + std::strerror(ENOSPC) + "\n");
}

TEST_F(LostStandardOutput, IsReportedWithoutAReasonWhereTheSystemGaveNone)
{
    errno = 0;
    EXPECT_FALSE(flush_standard_output("Some_Program"));
    EXPECT_EQ(error_text(), "Some_Program: write error\n");
}

} // namespace
