#include "supplyed.h"

// Supply editor screens (being built)

void edit_supplies(supplies&) {}
void list_supplies(supplies, std::int16_t) {}
void edit_supply_field(supplies&, std::int16_t) {}
void default_supply(supplies&) {}
void default_fuel(supplies&) {}
void print_supply(supplies, char*) {}
