/* Chosen_Order's dialogue written with C's stdio alone: the yardstick that the
   web benchmark measures the C++ program against. It writes the same bytes. */
#include <stdio.h>
#include <stdlib.h>

enum { data_size = 10 };

/* Nonzero means that the pair stands in the wrong order and must be exchanged; both rules compare
   strictly, so equal neighbours stay put. */
typedef int (*order_rule)(int left, int right);

static int growing_rule(int left, int right)
{
    return right < left;
}

static int decreasing_rule(int left, int right)
{
    return right > left;
}

/* Each pass carries the value that belongs last among the unsettled ones to its place: in growing
   order the first pass takes 89 to the end, so size - 1 passes are enough. */
static void exchange_sort(int* data, int size, order_rule rule)
{
    for (int pass = 1; pass < size; ++pass) {
        /* j ends at size - 2, because data[j + 1] is read too. */
        for (int j = 0; j < size - 1; ++j) {
            if (rule(data[j], data[j + 1])) {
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

    printf("\nEnter 1 for sorting in the growing order"
           "\nEnter 2 for sorting in the decreasing order: ");
    fflush(stdout);

    int order_choice = 0;
    if (scanf("%d", &order_choice) != 1) {
        printf("\n");
        fflush(stdout);
        fputs("Chosen_Order: expected a number (1 or 2)\n", stderr);
        return EXIT_FAILURE;
    }

    printf("\nElements of the data in the initial order\n");
    write_data_row(data, data_size);
    /* Any number but 1, such as 7, gives the decreasing order. */
    const int growing = order_choice == 1;
    exchange_sort(data, data_size, growing ? growing_rule : decreasing_rule);
    printf("\nElements of the data in %s order\n", growing ? "growing" : "decreasing");
    write_data_row(data, data_size);
    printf("\n");

    /* Buffered output may fail to be written only here, so the flush decides the exit status. */
    return fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
