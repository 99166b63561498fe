/* Action_Table_Menu's dialogue written with C's stdio alone: the yardstick
   that the web benchmark measures the C++ program against. For answers that
   fit an int it writes the same bytes. */
#include <stdio.h>
#include <stdlib.h>

typedef void (*menu_action)(int choice);

enum { menu_size = 3 };

static void menu_action_1(int choice)
{
    printf("You enter %d, this call function 1\n\n", choice);
}

static void menu_action_2(int choice)
{
    printf("You enter %d, this call function 2\n\n", choice);
}

static void menu_action_3(int choice)
{
    printf("You enter %d, this call function 3\n\n", choice);
}

/* Writes the prompt and reads the next choice; 0 when no number came. */
static int ask_menu_choice(int* menu_choice)
{
    printf("Enter number between 0 and 2, 3 for exit: ");
    fflush(stdout);
    if (scanf("%d", menu_choice) != 1) {
        printf("\n");
        fflush(stdout);
        fputs("Action_Table_Menu: expected a number (0 to 2, or 3 to exit)\n", stderr);
        return 0;
    }
    return 1;
}

int main(void)
{
    const menu_action menu_actions[menu_size] = {menu_action_1, menu_action_2, menu_action_3};

    int menu_choice = 0;
    if (!ask_menu_choice(&menu_choice)) {
        return EXIT_FAILURE;
    }
    while (menu_choice >= 0 && menu_choice < menu_size) {
        menu_actions[menu_choice](menu_choice);
        if (!ask_menu_choice(&menu_choice)) {
            return EXIT_FAILURE;
        }
    }
    printf("You enter 3 for exit");

    return fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
