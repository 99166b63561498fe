// Linked with every rule that a learner compiles in the page, and with
// every version of a program that a learner edits, as a file of its own
// that the learner's text cannot reach: their code is compiled with
// -fsanitize=undefined, whose handlers, defined here, note which undefined
// behaviour was met, and where, and stop the code with __builtin_trap(), an
// exception for the page, which then asks why it came. It also keeps the
// line of the rule's last return, which the page stores there as it runs.
// The limit on the rule's work is not here: the page puts it into the
// linked module itself.
#include <cstdint>
#include <cstring>

#if __has_include(<__verbose_abort>)
#include <__verbose_abort>
#endif

#define RULE_GUARD extern "C"

// Named apart, so that no name of the learner's file meets these.
namespace rule_guard {

// Where a check of -fsanitize=undefined found its fault, as the compiler
// hands it to the handler: the first field of every handler's data.
struct source_location {
    const char* file;
    std::uint32_t line;
    std::uint32_t column;
};

const char* undefined_behaviour;
const char* undefined_file;
std::uint32_t undefined_line;
const char* library_stop;

[[noreturn]] void stop_on(const source_location* where, const char* words)
{
    undefined_behaviour = words;
    undefined_file = where != nullptr ? where->file : nullptr;
    undefined_line = where != nullptr ? where->line : 0;
    __builtin_trap();
}

[[noreturn]] void stopped_by_library(const char* words)
{
    library_stop = words;
    __builtin_trap();
}
} // namespace rule_guard

// The line of the rule's return that ran last, stored there by the page's
// instructions before each return (its name is the page's, not the
// learner's).
extern "C" {
// NOLINTNEXTLINE(bugprone-reserved-identifier)
std::uint32_t __page_rule_return_line;
}

// The hook that a build for the line view calls before each statement of
// the learner's files (the page puts the calls in after the link): the site
// of the statement, and its function's frame base. Only that build exports
// __page_line_keep, which keeps the import; every other leaves both out,
// and imports nothing more.
extern "C" {
__attribute__((import_module("page_lines"), import_name("line_reached"))) void
page_line_reached(std::int32_t site, std::uint32_t frame);
// NOLINTNEXTLINE(bugprone-reserved-identifier)
void __page_line_keep()
{
    page_line_reached(-1, 0);
}
}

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
    rule_guard::undefined_file = nullptr;
    rule_guard::undefined_line = 0;
    rule_guard::library_stop = nullptr;
    __page_rule_return_line = 0;
}

// What undefined behaviour stopped the last call, in words, or null.
RULE_GUARD __attribute__((export_name("rule_undefined_behaviour"))) const char* rule_undefined_behaviour()
{
    return rule_guard::undefined_behaviour;
}

// The line of the learner's rule where it was met, or 0 where it was met
// in another file.
RULE_GUARD __attribute__((export_name("rule_undefined_line"))) std::uint32_t rule_undefined_line()
{
    const char* file = rule_guard::undefined_file;
    return file != nullptr && std::strcmp(file, "your_rule.cpp") == 0 ? rule_guard::undefined_line : 0;
}

// The file where it was met, as it was compiled (a version's files are
// compiled by their own names), or null.
RULE_GUARD __attribute__((export_name("undefined_behaviour_file"))) const char* undefined_behaviour_file()
{
    return rule_guard::undefined_file;
}

// The line of that file, or 0.
RULE_GUARD __attribute__((export_name("undefined_behaviour_line"))) std::uint32_t undefined_behaviour_line()
{
    return rule_guard::undefined_line;
}

// Why the C and C++ libraries stopped the last call, in words, or null.
RULE_GUARD __attribute__((export_name("rule_library_stop"))) const char* rule_library_stop()
{
    return rule_guard::library_stop;
}

// The line of the learner's file whose return ran last in the rule, or 0.
RULE_GUARD __attribute__((export_name("rule_return_line"))) std::uint32_t rule_return_line()
{
    return __page_rule_return_line;
}

// The handlers that the checks of -fsanitize=undefined call: each takes the
// data of its check, whose first field is where it was, and as many values
// as the check hands on, which are not needed here. A check that can go on
// calls the plain form, one that cannot the _abort form: both stop the rule.
#define STOPS_ON(check, words, ...)                                                                          \
    RULE_GUARD void __ubsan_handle_##check(const rule_guard::source_location* where __VA_OPT__(, )           \
                                               __VA_ARGS__)                                                  \
    {                                                                                                        \
        rule_guard::stop_on(where, words);                                                                   \
    }                                                                                                        \
    RULE_GUARD void __ubsan_handle_##check##_abort(const rule_guard::source_location* where __VA_OPT__(, )   \
                                                       __VA_ARGS__)                                          \
    {                                                                                                        \
        rule_guard::stop_on(where, words);                                                                   \
    }

// A check of a function's result is handed where the return was, after the
// data that names the function's attribute.
#define STOPS_ON_RETURN(check, words)                                                                        \
    RULE_GUARD void __ubsan_handle_##check(const void* /*data*/, const rule_guard::source_location* where)   \
    {                                                                                                        \
        rule_guard::stop_on(where, words);                                                                   \
    }                                                                                                        \
    RULE_GUARD void __ubsan_handle_##check##_abort(const void* /*data*/,                                     \
                                                   const rule_guard::source_location* where)                 \
    {                                                                                                        \
        rule_guard::stop_on(where, words);                                                                   \
    }

using value = std::uintptr_t;

STOPS_ON(add_overflow, "a signed addition overflowed", value, value)
STOPS_ON(sub_overflow, "a signed subtraction overflowed", value, value)
STOPS_ON(mul_overflow, "a signed multiplication overflowed", value, value)
STOPS_ON(negate_overflow, "a negation overflowed", value)
STOPS_ON(divrem_overflow, "a division or remainder by zero, or of the smallest value by -1", value, value)
STOPS_ON(shift_out_of_bounds, "a shift by a negative amount, or by the width of the value or more", value,
         value)
STOPS_ON(out_of_bounds, "an array was indexed out of its bounds", value)
STOPS_ON(type_mismatch_v1, "a null, misaligned or too small pointer was used", value)
STOPS_ON(alignment_assumption, "a pointer was not aligned as the code assumed", value, value, value)
STOPS_ON(pointer_overflow, "a pointer was moved past the end of the memory", value, value)
STOPS_ON(builtin_unreachable, "__builtin_unreachable() was reached")
STOPS_ON(missing_return, "the end of a function that returns a value was reached without a return")
STOPS_ON(vla_bound_not_positive, "an array of variable length was given a size that is not positive", value)
STOPS_ON(float_cast_overflow, "a floating-point value did not fit the integer it was converted to", value)
STOPS_ON(load_invalid_value, "a bool or enum held a value that it cannot hold", value)
STOPS_ON(invalid_builtin, "a builtin was given a value that it does not take")
STOPS_ON(nonnull_arg, "null was passed where a pointer may not be null")
STOPS_ON(nullability_arg, "null was passed where a pointer may not be null")
STOPS_ON(function_type_mismatch, "a function was called through a pointer of another type", value)
STOPS_ON_RETURN(nonnull_return_v1, "null was returned where a pointer may not be null")
STOPS_ON_RETURN(nullability_return_v1, "null was returned where a pointer may not be null")
