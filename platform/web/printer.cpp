// Page delivery in the browser: each page goes to the page (page.js), which
// offers its bytes as a download, as a printer file would get them, and
// shows it converted for reading with a Print button. Where
// WINGDESK_PRINTER would name a file or a command on other systems, there
// is only the page here.
#include <emscripten.h>

#include "printer_delivery.h"

// JavaScript, as it is: not C++ to be laid out.
// clang-format off
EM_JS(void, web_print_page, (const char* bytes, int n),
      { Module.wingdeskPage.printPage(HEAPU8.slice(bytes, bytes + n)); });
// clang-format on

namespace {

void to_page(const std::string& page) { web_print_page(page.data(), static_cast<int>(page.size())); }

} // namespace

// The page takes every page it is handed: a download cannot fail here.
bool printer_append_to_file(const char*, const std::string& page)
{
    to_page(page);
    return true;
}

bool printer_pipe_to_command(const char*, const std::string& page)
{
    to_page(page);
    return true;
}

// The page has no environment of the player's: the pages go to it.
std::string printer_target() { return std::string(); }
