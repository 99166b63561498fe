// The rules that the learner's editor offers to start from: the first is
// the one it opens with. Each is C++ as a learner of this project writes it.
export const ruleExamples = [
  {
    title: 'By the last digit',
    source: `#include <cstdint>

// 1 when left and right must trade places: the larger last digit goes right.
int by_last_digit(std::int32_t left, std::int32_t right)
{
    return left % 10 > right % 10 ? 1 : 0;
}
`,
  },
  {
    title: 'Evens before odds',
    source: `#include <cstdint>

// 1 when an odd number stands before an even one: the evens go first.
int evens_first(std::int32_t left, std::int32_t right)
{
    return left % 2 != 0 && right % 2 == 0 ? 1 : 0;
}
`,
  },
  {
    title: 'By distance from 50',
    source: `#include <cstdint>
#include <cstdlib>

// 1 when left is further from 50 than right: the nearest come first.
int nearest_to_50(std::int32_t left, std::int32_t right)
{
    return std::abs(left - 50) > std::abs(right - 50) ? 1 : 0;
}
`,
  },
  {
    title: 'Always 1',
    source: `#include <cstdint>

// Always 1: every pair is exchanged, whatever it holds.
int always_one(std::int32_t, std::int32_t)
{
    return 1;
}
`,
  },
  {
    title: 'Not an order at all',
    source: `#include <cstdint>

// Not an order: the answer depends on how often it was asked, not on the
// numbers, so the sort's result says nothing of them.
int every_third_call(std::int32_t, std::int32_t)
{
    static int calls = 0;
    ++calls;
    return calls % 3 == 0 ? 1 : 0;
}
`,
  },
  {
    title: 'A difference that overflows',
    source: `#include <cstdint>

// Looks like growing order, but left - right overflows for numbers far
// apart (try -2147483648 and 1): undefined behaviour, which stops the sort.
int by_difference(std::int32_t left, std::int32_t right)
{
    return left - right > 0 ? 1 : 0;
}
`,
  },
];
