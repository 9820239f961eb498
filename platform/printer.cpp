#include "printer.h"

#include <cstdarg>
#include <cstdlib>

#include "dosfmt.h"
#include "printer_delivery.h"

namespace {

std::string page;
std::string* capture_sink = nullptr;

void page_sink(void*, unsigned char c) { page.push_back(static_cast<char>(c)); }

} // namespace

void printer_begin_page() { page.clear(); }

int printer_printf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = dos_vformat(page_sink, nullptr, fmt, ap);
    va_end(ap);
    return n;
}

void printer_end_page()
{
    if (capture_sink != nullptr) {
        capture_sink->append(page);
    } else {
        const std::string target = printer_target();
        if (target.empty())
            printer_append_to_file("wingdesk.prn", page);
        else if (target[0] == '|')
            printer_pipe_to_command(target.c_str() + 1, page);
        else
            printer_append_to_file(target.c_str(), page);
    }
    page.clear();
}

void printer_capture(std::string* sink) { capture_sink = sink; }
