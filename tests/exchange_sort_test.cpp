/*
 * Checks the sort, its order rules and the row output by direct calls with small fixed inputs. The
 * rules defined here wrap growing_rule, so that a test can watch one property from outside: how
 * often the sort asks, whether equal values keep their order, and how a non-zero result is read.
 * The comparison count is shared by the whole file and has to be set to 0 before each counted
 * sort.
 */
#include "exchange_sort.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace {

int comparisons = 0;

// Sorts like growing_rule and counts how often the sort asks.
int counting_growing_rule(std::int32_t left, std::int32_t right)
{
    ++comparisons;
    return growing_rule(left, right);
}

// Compares only the tens, so that values with equal tens are equal neighbours
// whose units show whether the sort kept their order.
int tens_growing_rule(std::int32_t left, std::int32_t right)
{
    return growing_rule(left / 10, right / 10);
}

// Marks a pair for exchange as growing_rule does, but with another non-zero result.
template <int result>
int growing_with_result(std::int32_t left, std::int32_t right)
{
    return growing_rule(left, right) != 0 ? result : 0;
}

std::string data_row(const std::vector<std::int32_t>& data)
{
    std::ostringstream out;
    write_data_row(out, data.data(), static_cast<int>(data.size()));
    return out.str();
}

// Equal values must give 0 under both rules, or a sort would exchange equals. The pairs of
// extremes rule out an order taken from the sign of left - right, since INT32_MIN - INT32_MAX does
// not fit in 32 bits.
TEST(OrderRules, AreStrictSignedComparisons)
{
    struct rule_case {
        std::int32_t left;
        std::int32_t right;
        int growing;
        int decreasing;
    };
    for (const rule_case& c : std::vector<rule_case>{
             {2, 1, 1, 0},
             {1, 2, 0, 1},
             {5, 5, 0, 0},
             {2, -3, 1, 0},
             {-3, 2, 0, 1},
             {INT32_MIN, INT32_MAX, 0, 1},
             {INT32_MAX, INT32_MIN, 1, 0},
             {INT32_MIN, INT32_MIN, 0, 0},
         }) {
        EXPECT_EQ(growing_rule(c.left, c.right), c.growing) << c.left << ", " << c.right;
        EXPECT_EQ(decreasing_rule(c.left, c.right), c.decreasing) << c.left << ", " << c.right;
    }
}

TEST(ExchangeCells, PutsEachValueIntoTheOther)
{
    std::int32_t first = INT32_MIN;
    std::int32_t second = 7;
    exchange_cells(&first, &second);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, INT32_MIN);
}

// In {1, 2, 3, 4, 5, 6, 0} the 0 needs six moves to get from index 6 to index 0, so one pass fewer
// would leave it at index 1.
TEST(ExchangeSort, PutsDataInEachOrderByEveryForm)
{
    struct order_case {
        const char* name;
        std::vector<std::int32_t> data;
        std::vector<std::int32_t> growing;
        std::vector<std::int32_t> decreasing;
    };
    for (const order_case& c : std::vector<order_case>{
             {"sample data",
              {sample_data.begin(), sample_data.end()},
              {2, 4, 6, 8, 10, 12, 37, 45, 68, 89},
              {89, 68, 45, 37, 12, 10, 8, 6, 4, 2}},
             // A value moves left by one place a pass at most, so these two need
             // every one of the n - 1 passes, for one order each.
             {"smallest value last", {1, 2, 3, 4, 5, 6, 0}, {0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}},
             {"largest value last", {5, 4, 3, 2, 1, 0, 6}, {0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}},
             {"negative values and the 32-bit extremes",
              {2, INT32_MAX, -3, 0, INT32_MIN, -1, 2},
              {INT32_MIN, -3, -1, 0, 2, 2, INT32_MAX},
              {INT32_MAX, 2, 2, 0, -1, -3, INT32_MIN}},
         }) {
        const int size = static_cast<int>(c.data.size());

        std::vector<std::int32_t> data = c.data;
        exchange_sort_growing(data.data(), size);
        EXPECT_EQ(data, c.growing) << c.name << ", exchange_sort_growing";

        // The sort before this one left data in order, so without a new copy this form would pass
        // without exchanging anything.
        data = c.data;
        exchange_sort(data.data(), size, growing_rule);
        EXPECT_EQ(data, c.growing) << c.name << ", growing_rule";

        data = c.data;
        exchange_sort(data.data(), size, decreasing_rule);
        EXPECT_EQ(data, c.decreasing) << c.name << ", decreasing_rule";
    }
}

// A sort that stopped early or shortened its later passes would ask less often. For size 10 there
// are 9 passes over 9 neighbouring pairs, 81 questions, whether the data starts reversed or
// already sorted.
TEST(ExchangeSort, AsksTheRuleForEveryPairInEveryPass)
{
    for (const int size : {2, 3, 10, 50}) {
        std::vector<std::int32_t> reversed(static_cast<std::size_t>(size));
        std::iota(reversed.rbegin(), reversed.rend(), 0);
        std::vector<std::int32_t> sorted(static_cast<std::size_t>(size));
        std::iota(sorted.begin(), sorted.end(), 0);

        // Taken by value because the elements of the list are const and the sort writes to its
        // data.
        for (std::vector<std::int32_t> data : {reversed, sorted}) {
            comparisons = 0;
            exchange_sort(data.data(), size, counting_growing_rule);
            EXPECT_EQ(comparisons, (size - 1) * (size - 1)) << "size " << size;
            EXPECT_EQ(data, sorted) << "size " << size;
        }
    }
}

// The data is out of order on purpose, so that an exchange made despite the size would show.
// INT_MIN is included because subtracting 1 from it overflows an int.
TEST(ExchangeSort, DoesNothingForASizeOfOneOrLess)
{
    for (const int size : {1, 0, -1, INT_MIN}) {
        std::vector<std::int32_t> data{3, 2, 1};
        comparisons = 0;
        exchange_sort(data.data(), size, counting_growing_rule);
        EXPECT_EQ(comparisons, 0) << "size " << size;
        EXPECT_EQ(data, (std::vector<std::int32_t>{3, 2, 1})) << "size " << size;

        exchange_sort_growing(data.data(), size);
        EXPECT_EQ(data, (std::vector<std::int32_t>{3, 2, 1})) << "size " << size;
    }
}

// The tens 3, 1, 3, 1, 3, 1 sort into three 1s and three 3s, and within each group the units must
// follow in input order: 2, 1, 3 and then 1, 3, 2.
TEST(ExchangeSort, LeavesEqualNeighboursInTheirOrder)
{
    std::vector<std::int32_t> data{31, 12, 33, 11, 32, 13};
    exchange_sort(data.data(), static_cast<int>(data.size()), tens_growing_rule);
    EXPECT_EQ(data, (std::vector<std::int32_t>{12, 11, 13, 31, 33, 32}));
}

// A sort that tested for exactly 1, or for a positive result, would leave the sample data unsorted
// under some of these rules.
TEST(ExchangeSort, ExchangesOnAnyNonZeroResultOfTheRule)
{
    for (const order_rule rule :
         {growing_with_result<2>, growing_with_result<-1>, growing_with_result<INT_MIN>}) {
        std::vector<std::int32_t> data(sample_data.begin(), sample_data.end());
        exchange_sort(data.data(), data_size, rule);
        EXPECT_EQ(data, (std::vector<std::int32_t>{2, 4, 6, 8, 10, 12, 37, 45, 68, 89}))
            << "result " << rule(1, 0);
    }
}

TEST(DataRow, RightAlignsEachValueInFourColumns)
{
    const std::vector<std::int32_t> sample(sample_data.begin(), sample_data.end());
    EXPECT_EQ(data_row(sample), "   2   6   4   8  10  12  89  68  45  37");
    EXPECT_EQ(data_row({}), "");
}

// Four columns are a minimum width: 7 is padded with three blanks, while 12345 and -1234 take five
// characters and get no blank in front.
TEST(DataRow, WritesAWiderValueInFullWithoutShiftingTheRest)
{
    EXPECT_EQ(data_row({12345, 7, -1234, -5, 9999, -999}), "12345   7-1234  -59999-999");
    EXPECT_EQ(data_row({INT32_MIN, INT32_MAX}), "-21474836482147483647");
}

} // namespace
