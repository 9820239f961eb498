// A fresh private directory for a test, on POSIX systems and on Windows.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <filesystem>
#include <system_error>
#ifdef _WIN32
#include <chrono>
#include <direct.h>
#include <io.h>
#include <thread>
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

// Removes the directory and everything in it. On Windows a program that has
// just ended there (a print command, the console it had) may hold it for a
// moment longer: the removal is tried again for up to three seconds.
inline void remove_temp_dir(const std::string& path)
{
    std::error_code ec;
#ifdef _WIN32
    for (int attempt = 0; attempt < 30; ++attempt) {
        std::filesystem::remove_all(path, ec);
        if (!ec)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
#else
    std::filesystem::remove_all(path, ec);
#endif
    if (ec)
        ADD_FAILURE() << "cannot remove " << path << ": " << ec.message();
}
