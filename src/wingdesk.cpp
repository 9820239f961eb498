// WINGDESK: the squadron editor for Falcon 3.
#include "sqdmenu.h"
#include "terminal.h"

int main()
{
    if (!terminal_open())
        return 1;
    const int status = main_menu();
    terminal_close();
    return status;
}
