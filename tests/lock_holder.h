// Another program holding a lock on a file, as another WINGDESK does for the
// length of its transfer (the program tests/helpers/lock_holder): started,
// and waited for until it holds the lock; the lock goes at release() or at
// the end of the holder's life at the latest.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "portable.h"

class lock_holder {
public:
    lock_holder(const std::string& file, bool exclusive, int max_ms = 20000)
        : lock_holder(file, exclusive ? "exclusive" : "shared", max_ms)
    {}
    // how: "shared", "exclusive", or on Windows "unshared" (the file open
    // without sharing, no lock).
    lock_holder(const std::string& file, const char* how, int max_ms)
    {
        // The marker lies outside the squadron directory, whose files the
        // tests compare.
        static int made = 0;
        marker_ = (std::filesystem::temp_directory_path() /
                   ("wingdesk-lock-" + std::to_string(portable::process_id()) + "-" + std::to_string(++made)))
                      .string();
        std::remove(marker_.c_str());
#ifdef _WIN32
        const std::string program = portable::program_beside("lock_holder.exe");
        const char* sink = "NUL";
#else
        const std::string program = LOCK_HOLDER_BIN;
        const char* sink = "/dev/null";
#endif
        id_ = portable::start_program(program, {file, how, marker_, std::to_string(max_ms)}, sink);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (id_ != portable::NO_PROGRAM && !holding() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ready_ = holding();
    }
    ~lock_holder() { release(); }
    lock_holder(const lock_holder&) = delete;
    lock_holder& operator=(const lock_holder&) = delete;

    // The holder started and took the lock.
    bool ready() const { return ready_; }
    // It holds the lock still.
    bool holding() const
    {
        std::FILE* f = std::fopen(marker_.c_str(), "rb");
        if (f == nullptr)
            return false;
        std::fclose(f);
        return true;
    }
    // The lock given up; returns once the holder has ended.
    void release()
    {
        if (id_ == portable::NO_PROGRAM)
            return;
        // On Windows the removal fails while the holder looks at the marker.
        for (int tries = 0; std::remove(marker_.c_str()) != 0 && holding() && tries < 500; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        portable::wait_program(id_);
        id_ = portable::NO_PROGRAM;
    }

private:
    std::string marker_;
    portable::program_id id_ = portable::NO_PROGRAM;
    bool ready_ = false;
};
