// Compiled with every rule that a learner compiles in the page, after it,
// but without the checks that the rule gets, so that it can watch the rule
// and stop it:
//
// - the rule is compiled with -fsanitize-coverage=trace-pc-guard, which
//   calls __sanitizer_cov_trace_pc_guard at every edge it takes: counting
//   them down stops a rule that never returns, in every engine, from inside
//   the WebAssembly itself;
// - the rule is compiled with -fsanitize=undefined and the minimal runtime,
//   whose handlers, defined here, note which undefined behaviour was met.
//
// Each stop is __builtin_trap(), an exception for the page, which then asks
// why it came.
#include <cstdint>

#define RULE_GUARD extern "C" __attribute__((no_sanitize("coverage", "undefined")))

// Named apart, so that no name of the learner's file meets these.
namespace rule_guard {

std::uint32_t steps_left;
int budget_spent;
const char* undefined_behaviour;

__attribute__((no_sanitize("coverage", "undefined"))) void stop_on(const char* words)
{
    undefined_behaviour = words;
    __builtin_trap();
}
} // namespace rule_guard

// Called by the page before each call of the rule.
RULE_GUARD __attribute__((export_name("rule_call_begins"))) void rule_call_begins(std::uint32_t step_budget)
{
    rule_guard::steps_left = step_budget;
    rule_guard::budget_spent = 0;
    rule_guard::undefined_behaviour = nullptr;
}

// 1 when the last call stopped because it ran out of steps.
RULE_GUARD __attribute__((export_name("rule_budget_spent"))) int rule_budget_spent()
{
    return rule_guard::budget_spent;
}

// What undefined behaviour stopped the last call, in words, or null.
RULE_GUARD __attribute__((export_name("rule_undefined_behaviour"))) const char* rule_undefined_behaviour()
{
    return rule_guard::undefined_behaviour;
}

// The names of the hooks are the compiler's, reserved to it as they are.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
RULE_GUARD void __sanitizer_cov_trace_pc_guard_init(std::uint32_t* /*first*/, std::uint32_t* /*last*/) {}

// NOLINTNEXTLINE(bugprone-reserved-identifier)
RULE_GUARD void __sanitizer_cov_trace_pc_guard(std::uint32_t* /*guard*/)
{
    if (rule_guard::steps_left == 0) {
        rule_guard::budget_spent = 1;
        __builtin_trap();
    }
    --rule_guard::steps_left;
}

// The checks of -fsanitize=undefined call the _abort form where they
// cannot go on, the other elsewhere; here both stop the rule.
#define STOPS_ON(check, words)                                                                               \
    RULE_GUARD void __ubsan_handle_##check##_minimal()                                                       \
    {                                                                                                        \
        rule_guard::stop_on(words);                                                                          \
    }                                                                                                        \
    RULE_GUARD void __ubsan_handle_##check##_minimal_abort()                                                 \
    {                                                                                                        \
        rule_guard::stop_on(words);                                                                          \
    }

STOPS_ON(add_overflow, "a signed addition overflowed")
STOPS_ON(sub_overflow, "a signed subtraction overflowed")
STOPS_ON(mul_overflow, "a signed multiplication overflowed")
STOPS_ON(negate_overflow, "a negation overflowed")
STOPS_ON(divrem_overflow, "a division or remainder by zero, or of the smallest value by -1")
STOPS_ON(shift_out_of_bounds, "a shift by a negative amount, or by the width of the value or more")
STOPS_ON(out_of_bounds, "an array was indexed out of its bounds")
STOPS_ON(local_out_of_bounds, "an array was indexed out of its bounds")
STOPS_ON(type_mismatch, "a null, misaligned or too small pointer was used")
STOPS_ON(alignment_assumption, "a pointer was not aligned as the code assumed")
STOPS_ON(pointer_overflow, "a pointer was moved past the end of the memory")
STOPS_ON(builtin_unreachable, "__builtin_unreachable() was reached")
STOPS_ON(missing_return, "the end of a function that returns a value was reached without a return")
STOPS_ON(vla_bound_not_positive, "an array of variable length was given a size that is not positive")
STOPS_ON(float_cast_overflow, "a floating-point value did not fit the integer it was converted to")
STOPS_ON(load_invalid_value, "a bool or enum held a value that it cannot hold")
STOPS_ON(invalid_builtin, "a builtin was given a value that it does not take")
STOPS_ON(nonnull_arg, "null was passed where a pointer may not be null")
STOPS_ON(nonnull_return, "null was returned where a pointer may not be null")
STOPS_ON(nullability_arg, "null was passed where a pointer may not be null")
STOPS_ON(nullability_return, "null was returned where a pointer may not be null")
STOPS_ON(function_type_mismatch, "a function was called through a pointer of another type")
