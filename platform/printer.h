// The printer stream. A report is one page: printer_begin_page, formatted
// output, printer_end_page. Bytes pass unchanged (no carriage return is
// added). Where a page goes is named by WINGDESK_PRINTER: a file path (pages
// are appended; the file is created when needed) or "|command" (the command
// receives the page on its standard input). Unset: wingdesk.prn in the
// current directory. The printer never touches the screen: a page that
// could not be delivered whole is reported to the caller.
#pragma once

#include <string>

void printer_begin_page();
int printer_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// True when the page was delivered whole (a captured page always is).
bool printer_end_page();

// Tests: when set, finished pages are appended to *sink instead of being
// delivered. nullptr restores delivery.
void printer_capture(std::string* sink);
