// The tests' scratch directory and whole-file byte helpers: a private
// working directory in the system's place for temporary files ($TMPDIR),
// whole files read and written, and the little-endian writer of the file
// layouts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bytes.h"
#include "temp_dir.h"

// A fresh directory (make_temp_dir) made current for the lifetime of the
// object; on the way out the previous directory is restored and the scratch
// one removed. Every test directory comes from here.
class scratch_dir {
public:
    scratch_dir()
    {
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd) {
            old_dir_ = cwd;
            std::free(cwd);
        }
        const std::string made = make_temp_dir();
        if (!made.empty() && ::chdir(made.c_str()) == 0)
            path_ = made;
        EXPECT_FALSE(path_.empty()) << "cannot create a scratch directory";
    }
    ~scratch_dir()
    {
        if (!old_dir_.empty() && ::chdir(old_dir_.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << old_dir_;
        if (!path_.empty()) {
            remove_tree(path_);
            if (std::filesystem::exists(path_))
                remove_temp_dir(path_); // a program that just ended there may still hold it (Windows)
        }
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::string& path() const { return path_; }

    static void remove_tree(const std::string& dir)
    {
        if (DIR* d = ::opendir(dir.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                if (name == "." || name == "..")
                    continue;
                std::string full = dir + "/" + name;
                struct stat st;
#ifdef _WIN32
                if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) { // no symbolic links
#else
                if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
#endif
                    ::chmod(full.c_str(), 0700);
                    remove_tree(full);
                } else {
                    ::unlink(full.c_str());
                }
            }
            ::closedir(d);
        }
        ::rmdir(dir.c_str());
    }

private:
    std::string old_dir_;
    std::string path_;
};

// Every byte value 0..255 occurs, the upper half as often as the lower.
inline bytes random_bytes(std::size_t n, std::uint32_t seed)
{
    bytes out(n);
    std::uint32_t s = seed * 2654435761u + 1u;
    for (auto& b : out) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(s >> 24);
    }
    return out;
}

inline void write_whole_file(const std::string& name, const bytes& data)
{
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) {
        ADD_FAILURE() << "cannot write " << name;
        return;
    }
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size())
        ADD_FAILURE() << "short write of " << name;
    if (std::fclose(f) != 0)
        ADD_FAILURE() << "cannot close " << name;
}

inline bytes read_whole_file(const std::string& name)
{
    bytes out;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) {
        ADD_FAILURE() << "cannot read " << name;
        return out;
    }
    int c;
    while ((c = std::fgetc(f)) != EOF)
        out.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return out;
}

// The names in a directory, sorted, without . and ..
inline std::vector<std::string> list_dir(const std::string& dir = ".")
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The n low bytes of v at offset `at`, lowest first, as the files store
// their numbers.
inline void put_le(bytes& b, std::size_t at, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// The offsets at which two files differ; a length difference counts from
// the shorter one's end.
inline std::vector<std::size_t> changed_offsets(const bytes& a, const bytes& b)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            out.push_back(i);
    return out;
}
