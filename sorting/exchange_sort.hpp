// The pieces that Fixed_Order and Chosen_Order share: the sample data, the
// way it is printed, and the exchange sort (bubble sort) in its two forms.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>

// Number of elements in the sample data; both programs sort and print this many.
inline constexpr int data_size = 10;

// The data that each program copies into its working array when it starts.
inline constexpr std::array<std::int32_t, data_size> sample_data{2, 6, 4, 8, 10, 12, 89, 68, 45, 37};

// Minimum number of columns that one value takes in a data row.
inline constexpr int field_width = 4;

// Compares an element (left) with its right-hand neighbour; returns non-zero
// when the pair is out of order and must be exchanged, 0 when it is in order.
using order_rule = int (*)(std::int32_t left, std::int32_t right);

// Returns 1 when right is less than left, else 0: leads to growing order.
int growing_rule(std::int32_t left, std::int32_t right);

// Returns 1 when right is greater than left, else 0: leads to decreasing order.
int decreasing_rule(std::int32_t left, std::int32_t right);

// Puts the value of each of the two cells into the other.
void exchange_cells(std::int32_t* first, std::int32_t* second);

// Sorts data[0] .. data[size - 1] into growing order in place; does nothing
// for a size of 1 or less. Always makes (size - 1) * (size - 1) comparisons.
void exchange_sort_growing(std::int32_t* data, int size);

// Sorts data[0] .. data[size - 1] in place, exchanging every adjacent pair for
// which rule(left, right) is non-zero; same passes as exchange_sort_growing.
void exchange_sort(std::int32_t* data, int size, order_rule rule);

// Writes data[0] .. data[size - 1] to out, each right-aligned in at least
// field_width columns, with nothing between them and no line end after them.
void write_data_row(std::ostream& out, const std::int32_t* data, int size);
