/* Fixed_Order's output written with C's stdio alone: the yardstick that the
   web benchmark measures the C++ program against. It writes the same bytes. */
#include <stdio.h>
#include <stdlib.h>

enum { data_size = 10 };

static void exchange_sort_growing(int* data, int size)
{
    for (int pass = 1; pass < size; ++pass) {
        for (int j = 0; j < size - 1; ++j) {
            if (data[j] > data[j + 1]) {
                const int temporary = data[j];
                data[j] = data[j + 1];
                data[j + 1] = temporary;
            }
        }
    }
}

static void write_data_row(const int* data, int size)
{
    for (int i = 0; i < size; ++i) {
        printf("%4d", data[i]);
    }
}

int main(void)
{
    int data[data_size] = {2, 6, 4, 8, 10, 12, 89, 68, 45, 37};

    printf("\nElements of the data in the initial order\n");
    write_data_row(data, data_size);
    exchange_sort_growing(data, data_size);
    printf("\nElements of the data in growing order\n");
    write_data_row(data, data_size);
    printf("\n");

    return fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
