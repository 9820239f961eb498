// Another program holding a lock on a squadron file, for the tests of the
// waits for it: "lock_holder FILE shared|exclusive MARKER MAX_MS" takes a
// lock over the whole file (waiting for it), creates MARKER, and holds the
// lock until MARKER is removed or MAX_MS milliseconds have passed; then it
// ends, and the lock goes with it. Status 2 when it cannot lock the file.
// On Windows "unshared" in place of the lock opens the file without sharing
// it with anyone, as a virus scanner may.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

bool exists(const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    std::fclose(f);
    return true;
}

// The lock stays until the process ends.
bool lock_whole_file(const char* path, bool exclusive)
{
#ifdef _WIN32
    // The sharing of the C library's default, as DOSBox opens the files.
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED ov{};
    return LockFileEx(h, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, MAXDWORD, MAXDWORD, &ov) != 0;
#else
    const int fd = ::open(path, exclusive ? O_RDWR : O_RDONLY);
    struct flock lk {};
    lk.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
    lk.l_whence = SEEK_SET;
    return fd >= 0 && ::fcntl(fd, F_SETLKW, &lk) == 0;
#endif
}

#ifdef _WIN32
// The handle stays open until the process ends.
bool open_unshared(const char* path)
{
    return CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr) !=
           INVALID_HANDLE_VALUE;
}
#endif

bool hold(const char* path, const char* how)
{
    if (std::strcmp(how, "shared") == 0 || std::strcmp(how, "exclusive") == 0)
        return lock_whole_file(path, std::strcmp(how, "exclusive") == 0);
#ifdef _WIN32
    if (std::strcmp(how, "unshared") == 0)
        return open_unshared(path);
#endif
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const char* marker = argv[3];
    if (!hold(argv[1], argv[2]))
        return 2;
    std::FILE* m = std::fopen(marker, "wb");
    if (m == nullptr || std::fclose(m) != 0)
        return 2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(argv[4]));
    while (exists(marker) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::remove(marker);
    return 0;
}
