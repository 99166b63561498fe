#include "exchange_sort.hpp"

#include <iomanip>
#include <ostream>

int growing_rule(std::int32_t left, std::int32_t right)
{
    return right < left ? 1 : 0;
}

int decreasing_rule(std::int32_t left, std::int32_t right)
{
    return right > left ? 1 : 0;
}

void exchange_cells(std::int32_t* first, std::int32_t* second)
{
    const std::int32_t temporary = *first;
    *first = *second;
    *second = temporary;
}

// Both forms deliberately run every pass over the whole range: no early stop
// and no shrinking of the scanned part, so the work is the same for any data.
void exchange_sort_growing(std::int32_t* data, int size)
{
    for (int pass = 1; pass < size; ++pass) {
        for (int j = 0; j < size - 1; ++j) {
            if (data[j] > data[j + 1]) {
                exchange_cells(&data[j], &data[j + 1]);
            }
        }
    }
}

void exchange_sort(std::int32_t* data, int size, order_rule rule)
{
    for (int pass = 1; pass < size; ++pass) {
        for (int j = 0; j < size - 1; ++j) {
            if (rule(data[j], data[j + 1]) != 0) {
                exchange_cells(&data[j], &data[j + 1]);
            }
        }
    }
}

void write_data_row(std::ostream& out, const std::int32_t* data, int size)
{
    for (int i = 0; i < size; ++i) {
        // setw applies to the next value only, so it is set for each one.
        out << std::setw(field_width) << data[i];
    }
}
