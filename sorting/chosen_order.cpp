// Chosen_Order: asks for growing or decreasing order, then sorts the sample
// data with the one sort routine, passing it the comparison that was chosen.
#include "exchange_sort.hpp"
#include "flush_standard_output.hpp"

#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace {

constexpr const char* program_name = "Chosen_Order";

} // namespace

int main()
{
    std::array working_data = sample_data;

    std::cout << "\nEnter 1 for sorting in the growing order"
                 "\nEnter 2 for sorting in the decreasing order: ";
    if (!flush_standard_output(program_name)) {
        return EXIT_FAILURE;
    }

    std::int32_t order_choice = 0;
    if (!(std::cin >> order_choice)) {
        // Sorting in a guessed order would pass a failed dialogue off as a
        // success; close the prompt line and say what was missing instead.
        std::cout << '\n';
        std::cerr << program_name << ": expected a number (1 or 2)\n";
        return EXIT_FAILURE;
    }

    std::cout << "\nElements of the data in the initial order\n";
    write_data_row(std::cout, working_data.data(), data_size);

    // Only 1 means growing; every other number means decreasing.
    if (order_choice == 1) {
        exchange_sort(working_data.data(), data_size, growing_rule);
        std::cout << "\nElements of the data in growing order\n";
    } else {
        exchange_sort(working_data.data(), data_size, decreasing_rule);
        std::cout << "\nElements of the data in decreasing order\n";
    }
    write_data_row(std::cout, working_data.data(), data_size);
    std::cout << '\n';

    return flush_standard_output(program_name) ? EXIT_SUCCESS : EXIT_FAILURE;
}
