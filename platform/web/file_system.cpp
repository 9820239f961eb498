// The file streams' calls in the browser, over the folder the player picked
// (page.js: a folder handle of the File System Access API, the browser's
// private file system, or the files given to a file input). A browser
// cannot write into a file, so an open file is held here whole: opening it
// reads it, taking its lock reads it again (what the file holds once no
// other tab can change it), reads and writes go to that copy, and the flush
// hands the copy to the page, which replaces the file whole through the
// browser's swap file: the file is either as it was or as saved. The locks
// are the browser's (navigator.locks), so two tabs never mix their bytes.
#include "file_system.h"

#include <cerrno>
#include <cstring>
#include <emscripten.h>
#include <vector>

// JavaScript, as it is: not C++ to be laid out.
// clang-format off
// Each returns 0 or more on success and a negative reason on failure.
// The bytes of a read wait in the page until taken.
EM_ASYNC_JS(int, web_file_read, (const char* name),
            { return await Module.wingdeskPage.readFile(UTF8ToString(name)); });
EM_JS(void, web_file_take, (unsigned char* out), { Module.wingdeskPage.takeFile(out); });
EM_ASYNC_JS(int, web_file_write, (const char* name, const unsigned char* bytes, int n), {
    return await Module.wingdeskPage.writeFile(UTF8ToString(name), HEAPU8.slice(bytes, bytes + n));
});
EM_ASYNC_JS(int, web_file_lock, (const char* name, int exclusive),
            { return await Module.wingdeskPage.lockFile(UTF8ToString(name), exclusive != 0); });
EM_JS(void, web_file_unlock, (int lock), { Module.wingdeskPage.unlockFile(lock); });
// The name of the folder's entry that matches when case is ignored, written
// to out (at most n bytes with its terminator); its length, 0 for none.
EM_ASYNC_JS(int, web_file_match, (const char* name, char* out, int n), {
    const found = await Module.wingdeskPage.matchName(UTF8ToString(name));
    if (!found || lengthBytesUTF8(found) >= n)
        return 0;
    stringToUTF8(found, out, n);
    return lengthBytesUTF8(found);
});
// The name of the folder the player chose, written to out as web_file_match
// writes its name.
EM_JS(int, web_folder_name, (char* out, int n), {
    const name = Module.wingdeskPage.folderName();
    if (!name || lengthBytesUTF8(name) >= n)
        return 0;
    stringToUTF8(name, out, n);
    return lengthBytesUTF8(name);
});
// clang-format on

namespace file_system {

namespace {

constexpr std::size_t NAME_MAX_BYTES = 256;

struct open_file {
    bool used = false;
    std::string name; // the folder's own spelling
    std::vector<unsigned char> bytes;
    bool changed = false; // written since it was read or flushed
    int lock = 0;         // the page's lock id; 0 for none
};

std::vector<open_file> files;

open_file* file_of(handle h)
{
    if (h < 0 || static_cast<std::size_t>(h) >= files.size() || !files[static_cast<std::size_t>(h)].used) {
        errno = EBADF;
        return nullptr;
    }
    return &files[static_cast<std::size_t>(h)];
}

// The page's reasons for a failed call (page.js takes their names from
// here): reason -1 is the first, -2 the next, and so on; each as the file
// layer takes it.
struct page_reason {
    const char* name;
    int error;
};
constexpr page_reason page_reasons[] = {
    {"NOT_FOUND", ENOENT}, {"NOT_ALLOWED", EACCES}, {"NOT_A_FILE", EISDIR},
    {"NO_ROOM", ENOSPC},   {"LOCKED", EAGAIN}, // another tab's lock
    {"NO_LOCKS", ENOTSUP},                     // no locks in this browser
    {"FAILED", EIO},
};
constexpr int PAGE_REASONS = static_cast<int>(sizeof page_reasons / sizeof page_reasons[0]);

int errno_of(int reason)
{
    const int i = -1 - reason;
    return i >= 0 && i < PAGE_REASONS ? page_reasons[i].error : EIO;
}

bool failed(int result)
{
    if (result >= 0)
        return false;
    errno = errno_of(result);
    return true;
}

// The file's bytes as the folder holds them now.
bool read_whole(open_file& f)
{
    const int size = web_file_read(f.name.c_str());
    if (failed(size))
        return false;
    f.bytes.assign(static_cast<std::size_t>(size), 0);
    web_file_take(f.bytes.data());
    f.changed = false;
    return true;
}

} // namespace

} // namespace file_system

// The reasons by index for the page, read once the module is made: the name
// of each until it is null, and the number the page returns for it.
extern "C" {
EMSCRIPTEN_KEEPALIVE const char* wingdesk_file_reason_name(int i)
{
    return i >= 0 && i < file_system::PAGE_REASONS ? file_system::page_reasons[i].name : nullptr;
}
EMSCRIPTEN_KEEPALIVE int wingdesk_file_reason(int i) { return -1 - i; }
}

namespace file_system {

bool plain_name(const char* name)
{
    return *name != '\0' && std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

std::string find_ignoring_case(const char* name)
{
    char found[NAME_MAX_BYTES];
    return web_file_match(name, found, sizeof found) > 0 ? std::string(found) : std::string();
}

// The page's name for the folder the player chose: there is no path.
std::string folder_name()
{
    char name[NAME_MAX_BYTES];
    return web_folder_name(name, sizeof name) > 0 ? std::string(name) : std::string(".");
}

handle open_existing(const char* name, bool)
{
    std::size_t slot = 0;
    while (slot < files.size() && files[slot].used)
        ++slot;
    if (slot == files.size())
        files.emplace_back();
    open_file& f = files[slot];
    f = open_file{};
    f.name = name;
    if (!read_whole(f)) {
        const int why = errno;
        f = open_file{};
        errno = why;
        return no_handle;
    }
    f.used = true;
    return static_cast<handle>(slot);
}

long regular_size(handle h)
{
    const open_file* f = file_of(h);
    return f != nullptr ? static_cast<long>(f->bytes.size()) : -1;
}

bool make_blocking(handle h) { return file_of(h) != nullptr; }

bool try_lock(handle h, bool exclusive)
{
    open_file* f = file_of(h);
    if (f == nullptr)
        return false;
    const int lock = web_file_lock(f->name.c_str(), exclusive);
    if (failed(lock))
        return false;
    f->lock = lock;
    if (!read_whole(*f)) {
        const int why = errno;
        web_file_unlock(f->lock);
        f->lock = 0;
        errno = why;
        return false;
    }
    return true;
}

void pause_ms(int ms) { emscripten_sleep(static_cast<unsigned>(ms)); }

long read_at(handle h, void* buf, std::size_t n, long at)
{
    const open_file* f = file_of(h);
    if (f == nullptr)
        return -1;
    if (at < 0) {
        errno = EINVAL;
        return -1;
    }
    const std::size_t from = static_cast<std::size_t>(at);
    if (from >= f->bytes.size())
        return 0;
    const std::size_t count = std::min(n, f->bytes.size() - from);
    std::memcpy(buf, f->bytes.data() + from, count);
    return static_cast<long>(count);
}

// Inside the file only: a save never extends a file.
long write_at(handle h, const void* buf, std::size_t n, long at)
{
    open_file* f = file_of(h);
    if (f == nullptr)
        return -1;
    if (at < 0 || static_cast<std::size_t>(at) > f->bytes.size() ||
        n > f->bytes.size() - static_cast<std::size_t>(at)) {
        errno = EFBIG;
        return -1;
    }
    std::memcpy(f->bytes.data() + at, buf, n);
    f->changed = true;
    return static_cast<long>(n);
}

bool sync(handle h)
{
    open_file* f = file_of(h);
    if (f == nullptr)
        return false;
    if (!f->changed)
        return true;
    if (failed(web_file_write(f->name.c_str(), f->bytes.data(), static_cast<int>(f->bytes.size()))))
        return false;
    f->changed = false;
    return true;
}

bool close(handle h)
{
    open_file* f = file_of(h);
    if (f == nullptr)
        return false;
    if (f->lock != 0)
        web_file_unlock(f->lock);
    *f = open_file{};
    return true;
}

} // namespace file_system
