// The supply editor: the inventory screen, the resupply presets and the
// printed inventory.
#pragma once

#include <cstdint>

#include "supplies.h"

void edit_supplies(supplies& s);
void list_supplies(supplies s, std::int16_t hite);
void edit_supply_field(supplies& s, std::int16_t field);

void default_supply(supplies& s);
void default_fuel(supplies& s);
void print_supply(supplies s, char* squadname);
