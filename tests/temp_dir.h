// A fresh private directory for a test, on POSIX systems and on Windows.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <filesystem>
#else
#include <unistd.h>
#endif

// Creates a new directory named wingdesk-test-XXXXXX (six random
// characters) in the system's place for temporary files; its path, or an
// empty string on failure.
inline std::string make_temp_dir()
{
#ifdef _WIN32
    std::error_code ec;
    const std::string base = std::filesystem::temp_directory_path(ec).string();
    if (ec)
        return "";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string templ = base + "\\wingdesk-test-XXXXXX";
        if (_mktemp_s(templ.data(), templ.size() + 1) != 0)
            return "";
        if (_mkdir(templ.c_str()) == 0)
            return templ;
    }
    return "";
#else
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/wingdesk-test-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
#endif
}
