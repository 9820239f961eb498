// The program's version, as the product line and `wingdesk --version` give it.
#pragma once

#define WINGDESK_VERSION "1.00 beta"
