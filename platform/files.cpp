#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct file_stream {
    std::FILE* f = nullptr;
    bool update = false;  // opened "r+b"
    bool error = false;   // sticky: set by every failed operation
    // The C library needs a positioning call between a read and a write on
    // an update stream; remember the last direction to insert one.
    enum class last_op { none, reading, writing } last = last_op::none;
};

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name_ignoring_case(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    return *a == *b;
}

bool is_regular_file(const char* name)
{
    struct stat st;
    return ::stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

// The directory entry of the current directory that matches name when case
// is ignored; of several, the one that sorts first, so the choice does not
// depend on the directory's order. Empty when there is none.
std::string find_case_insensitive(const char* name)
{
    std::string found;
    DIR* dir = ::opendir(".");
    if (!dir) return found;
    while (const dirent* entry = ::readdir(dir)) {
        const char* candidate = entry->d_name;
        if (!same_name_ignoring_case(candidate, name)) continue;
        if (!is_regular_file(candidate)) continue;
        if (found.empty() || std::strcmp(candidate, found.c_str()) < 0) found = candidate;
    }
    ::closedir(dir);
    return found;
}

// Opens an existing regular file without ever creating it; -1 on failure
// with errno telling why.
int open_existing(const char* name, bool update)
{
    // Non-blocking while it is looked at, so that a FIFO or a device with the
    // name cannot hang the program; only a regular file is taken.
    int fd = ::open(name, (update ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

file_stream* file_open(const char* name, const char* mode)
{
    if (!name || !mode || !*name || std::strchr(name, '/')) return nullptr;
    bool update;
    if (std::strcmp(mode, "rb") == 0)
        update = false;
    else if (std::strcmp(mode, "r+b") == 0)
        update = true;
    else
        return nullptr;

    int fd = open_existing(name, update);
    if (fd < 0 && errno == ENOENT) {
        std::string other = find_case_insensitive(name);
        if (!other.empty()) fd = open_existing(other.c_str(), update);
    }
    if (fd < 0) return nullptr;

    std::FILE* f = ::fdopen(fd, update ? "r+b" : "rb");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    file_stream* fp = new (std::nothrow) file_stream;
    if (!fp) {
        std::fclose(f);
        return nullptr;
    }
    // Writes go straight to the file: nothing waits in a buffer that a later
    // seek or the close could still write somewhere after a failure.
    if (update) std::setvbuf(f, nullptr, _IONBF, 0);
    fp->f = f;
    fp->update = update;
    return fp;
}

// After the first failure a stream does nothing more: a save that has gone
// wrong must not go on writing at whatever position the failure left.
bool file_seek(file_stream* fp, long offset)
{
    if (file_error(fp)) return false;
    if (offset < 0 || std::fseek(fp->f, offset, SEEK_SET) != 0) {
        fp->error = true;
        return false;
    }
    fp->last = file_stream::last_op::none;
    return true;
}

std::size_t file_read(void* buf, std::size_t size, std::size_t count, file_stream* fp)
{
    if (file_error(fp)) return 0;
    if (size == 0 || count == 0) return 0;
    if (fp->last == file_stream::last_op::writing && std::fflush(fp->f) != 0) {
        fp->error = true;
        return 0;
    }
    fp->last = file_stream::last_op::reading;
    std::size_t n = std::fread(buf, size, count, fp->f);
    // Meeting the end of the file is not an error; a failing device is.
    if (n < count && std::ferror(fp->f)) fp->error = true;
    return n;
}

std::size_t file_write(const void* buf, std::size_t size, std::size_t count, file_stream* fp)
{
    if (file_error(fp)) return 0;
    if (size == 0 || count == 0) return 0;
    if (!fp->update) {
        fp->error = true;
        return 0;
    }
    if (fp->last == file_stream::last_op::reading && std::fseek(fp->f, 0, SEEK_CUR) != 0) {
        fp->error = true;
        return 0;
    }
    fp->last = file_stream::last_op::writing;
    std::size_t n = std::fwrite(buf, size, count, fp->f);
    if (n < count) fp->error = true;
    return n;
}

long file_size(file_stream* fp)
{
    if (!fp) return -1;
    // Pending writes may still sit in the buffer.
    if (fp->last == file_stream::last_op::writing && std::fflush(fp->f) != 0) {
        fp->error = true;
        return -1;
    }
    struct stat st;
    if (::fstat(::fileno(fp->f), &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

bool file_error(const file_stream* fp)
{
    return !fp || fp->error || std::ferror(fp->f);
}

bool file_close(file_stream* fp)
{
    if (!fp) return false;
    bool ok = !file_error(fp);
    if (fp->update) {
        if (std::fflush(fp->f) != 0) ok = false;
        if (::fsync(::fileno(fp->f)) != 0) ok = false;
    }
    if (std::fclose(fp->f) != 0) ok = false;
    delete fp;
    return ok;
}
