// Fixed_Order: prints the sample data, sorts it into growing order with the
// comparison built into the sort, and prints it again.
#include "exchange_sort.hpp"
#include "flush_standard_output.hpp"

#include <cstdlib>
#include <iostream>

int main()
{
    std::array working_data = sample_data;

    std::cout << "\nElements of the data in the initial order\n";
    write_data_row(std::cout, working_data.data(), data_size);

    exchange_sort_growing(working_data.data(), data_size);

    std::cout << "\nElements of the data in growing order\n";
    write_data_row(std::cout, working_data.data(), data_size);
    std::cout << '\n';

    return flush_standard_output("Fixed_Order") ? EXIT_SUCCESS : EXIT_FAILURE;
}
