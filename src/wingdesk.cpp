// WINGDESK: the squadron editor for Falcon 3.
#include "backend.h"
#include "sqdmenu.h"

int main()
{
    if (!backend_open())
        return 1;
    main_menu();
    backend_close();
    return 0;
}
