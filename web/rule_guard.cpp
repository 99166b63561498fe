// Linked with every rule that a learner compiles in the page, as a file of
// its own that the rule's text cannot reach: the rule is compiled with
// -fsanitize=undefined and the minimal runtime, whose handlers, defined
// here, note which undefined behaviour was met and stop the rule with
// __builtin_trap(), an exception for the page, which then asks why it came.
// The limit on the rule's work is not here: the page puts it into the
// linked module itself.
#if __has_include(<__verbose_abort>)
#include <__verbose_abort>
#endif

#define RULE_GUARD extern "C"

// Named apart, so that no name of the learner's file meets these.
namespace rule_guard {

const char* undefined_behaviour;
const char* library_stop;

[[noreturn]] void stop_on(const char* words)
{
    undefined_behaviour = words;
    __builtin_trap();
}

[[noreturn]] void stopped_by_library(const char* words)
{
    library_stop = words;
    __builtin_trap();
}
} // namespace rule_guard

#if __has_include(<__verbose_abort>)
// The C++ library's own end for a fault it cannot go on from (a length or an
// index that it cannot take): it would print on a console, which a rule has
// not, and so link in what a rule may not import. Here it stops the rule.
_LIBCPP_BEGIN_NAMESPACE_STD
void __libcpp_verbose_abort(const char* /*format*/, ...) _NOEXCEPT
{
    rule_guard::stopped_by_library("the C++ library met a length or an index that it cannot take");
}
_LIBCPP_END_NAMESPACE_STD
#endif

// The C++ runtime's end where memory could not be had, or for a fault it
// cannot go on from, which would print on a console likewise.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
RULE_GUARD [[noreturn]] void __abort_message(const char* /*format*/, ...)
{
    rule_guard::stopped_by_library("the C++ library could not go on: memory it asked for could not be had");
}

// Called by the page before each call of the rule, and of the initialisers
// of its globals.
RULE_GUARD __attribute__((export_name("rule_guard_reset"))) void rule_guard_reset()
{
    rule_guard::undefined_behaviour = nullptr;
    rule_guard::library_stop = nullptr;
}

// What undefined behaviour stopped the last call, in words, or null.
RULE_GUARD __attribute__((export_name("rule_undefined_behaviour"))) const char* rule_undefined_behaviour()
{
    return rule_guard::undefined_behaviour;
}

// Why the C and C++ libraries stopped the last call, in words, or null.
RULE_GUARD __attribute__((export_name("rule_library_stop"))) const char* rule_library_stop()
{
    return rule_guard::library_stop;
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
