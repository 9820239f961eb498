#include "files.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "file_calls.h"
#include "transfer.h"

struct file_stream {
    file_system::handle h = file_system::no_handle;
    std::string name;    // as asked for
    bool update = false; // opened "r+b"
    bool error = false;  // sticky: set by every failed operation
    long pos = 0;        // where the next read or write goes
    // The staged span: its bytes as they are to be written (in image, or in
    // the caller's memory), and as the file held them when they were read.
    bool staged = false;
    long span_from = 0;
    long span_to = 0;
    unsigned char* span = nullptr;
    std::vector<unsigned char> image;
    std::vector<unsigned char> original;
    bool committed = false;
    bool memory = false; // a span of memory with no file behind it
};

// ---------------------------------------------------------------------------
// The system calls, each seen by the fault plan (file_calls.h); the calls
// themselves are each system's own (file_system.h).

namespace {

// The stream the next calls are made on, as the fault plan's hook is told.
struct {
    const char* file = "";
} seam;

// A file open elsewhere without sharing is tried again in turns; any other
// failure is final at once.
int sys_open(const char* name, bool update, file_system::handle& h)
{
    for (int turn = 0;; ++turn) {
        h = file_calls::open_existing(seam.file, name, update);
        if (h != file_system::no_handle)
            return 0;
        if (errno != EBUSY)
            return -1;
        if (transfer_pending()) {
            errno = EINTR;
            return -1;
        }
        if (turn == SHARE_TURNS) {
            errno = EBUSY;
            return -1;
        }
        file_system::pause_ms(SHARE_TURN_MS);
    }
}

long sys_regular_size(file_system::handle h) { return file_calls::regular_size(seam.file, h); }

bool sys_blocking(file_system::handle h) { return file_calls::make_blocking(seam.file, h); }

file_lock_wait_fn lock_wait_hook = nullptr;

// Another program's lock is waited for in turns, so that neither a request
// to end the program nor the player's giving up can be missed.
bool sys_lock(file_system::handle h, bool exclusive)
{
    return file_calls::lock_in_turns(seam.file, h, exclusive, 0, lock_wait_hook);
}

long sys_read_at(file_system::handle h, void* buf, std::size_t n, long at)
{
    return file_calls::read_at(seam.file, h, buf, n, at);
}

// Never repeated for the rest of a short write: a save goes out in one
// call or fails.
long sys_write_at(file_system::handle h, const void* buf, std::size_t n, long at)
{
    return file_calls::write_at(seam.file, h, buf, n, at);
}

bool sys_sync(file_system::handle h) { return file_calls::sync(seam.file, h); }

bool sys_close(file_system::handle h) { return file_calls::close(seam.file, h); }

// Opens an existing regular file without ever creating it, locked; false
// on failure with errno telling why.
bool open_existing(const char* name, bool update, file_system::handle& h)
{
    if (sys_open(name, update, h) != 0)
        return false;
    if (sys_regular_size(h) < 0 || !sys_blocking(h) || !sys_lock(h, update)) {
        const int why = errno;
        sys_close(h);
        h = file_system::no_handle;
        errno = why;
        return false;
    }
    return true;
}

bool in_span(const file_stream* fp, long at, std::size_t n)
{
    return at >= fp->span_from && static_cast<long>(n) <= fp->span_to - at;
}

} // namespace

void file_on_lock_wait(file_lock_wait_fn hook) { lock_wait_hook = hook; }

// ---------------------------------------------------------------------------
// Streams

std::string file_folder_name() { return file_system::folder_name(); }

file_stream* file_open(const char* name, const char* mode)
{
    if (!name || !mode || !file_system::plain_name(name))
        return nullptr;
    bool update;
    if (std::strcmp(mode, "rb") == 0)
        update = false;
    else if (std::strcmp(mode, "r+b") == 0)
        update = true;
    else
        return nullptr;

    file_stream* fp = new (std::nothrow) file_stream;
    if (!fp)
        return nullptr;
    fp->name = name;
    seam.file = fp->name.c_str();
    transfer_begin();
    file_system::handle fd;
    bool opened = open_existing(name, update, fd);
    if (!opened && errno == ENOENT) {
        std::string other = file_system::find_ignoring_case(name);
        if (!other.empty())
            opened = open_existing(other.c_str(), update, fd);
    }
    if (!opened) {
        seam.file = "";
        delete fp;
        transfer_end();
        return nullptr;
    }
    fp->h = fd;
    fp->update = update;
    return fp;
}

// After the first failure a stream does nothing more: a save that has gone
// wrong must not go on writing at whatever position the failure left.
bool file_seek(file_stream* fp, long offset)
{
    if (file_error(fp))
        return false;
    if (offset < 0) {
        fp->error = true;
        return false;
    }
    fp->pos = offset;
    return true;
}

std::size_t file_read(void* buf, std::size_t size, std::size_t count, file_stream* fp)
{
    if (file_error(fp))
        return 0;
    if (size == 0 || count == 0)
        return 0;
    const std::size_t want = size * count;
    if (fp->staged) {
        if (!in_span(fp, fp->pos, want)) {
            fp->error = true;
            return 0;
        }
        std::memcpy(buf, fp->span + (fp->pos - fp->span_from), want);
        fp->pos += static_cast<long>(want);
        return count;
    }
    seam.file = fp->name.c_str();
    // Meeting the end of the file is not an error; a failing device is.
    std::size_t done = 0;
    auto* out = static_cast<unsigned char*>(buf);
    while (done < want) {
        const long got = sys_read_at(fp->h, out + done, want - done, fp->pos);
        if (got < 0) {
            fp->error = true;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
        fp->pos += got;
    }
    return done / size;
}

std::size_t file_write(const void* buf, std::size_t size, std::size_t count, file_stream* fp)
{
    if (file_error(fp))
        return 0;
    if (size == 0 || count == 0)
        return 0;
    const std::size_t want = size * count;
    if (!fp->update || (fp->staged && (fp->committed || !in_span(fp, fp->pos, want)))) {
        fp->error = true;
        return 0;
    }
    if (fp->staged) {
        std::memcpy(fp->span + (fp->pos - fp->span_from), buf, want);
        fp->pos += static_cast<long>(want);
        return count;
    }
    seam.file = fp->name.c_str();
    const long put = sys_write_at(fp->h, buf, want, fp->pos);
    if (put != static_cast<long>(want)) {
        fp->error = true;
        return put > 0 ? static_cast<std::size_t>(put) / size : 0;
    }
    fp->pos += put;
    return count;
}

long file_size(file_stream* fp)
{
    if (!fp || fp->memory)
        return -1;
    seam.file = fp->name.c_str();
    const long size = sys_regular_size(fp->h);
    if (size < 0)
        fp->error = true;
    return size;
}

bool file_error(const file_stream* fp) { return !fp || fp->error; }

bool file_stage(file_stream* fp, long from, long to)
{
    if (file_error(fp) || fp->staged || from < 0 || to < from) {
        if (fp)
            fp->error = true;
        return false;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(to - from));
    fp->pos = from;
    if (!bytes.empty() && file_read(bytes.data(), bytes.size(), 1, fp) != 1) {
        fp->error = true; // the file ends inside the span
        return false;
    }
    fp->original = bytes;
    fp->image = std::move(bytes);
    fp->span = fp->image.data();
    fp->span_from = from;
    fp->span_to = to;
    fp->staged = true;
    fp->pos = from;
    return true;
}

bool file_commit(file_stream* fp)
{
    if (file_error(fp) || !fp->staged || !fp->update || fp->committed || fp->memory) {
        if (fp)
            fp->error = true;
        return false;
    }
    fp->committed = true;
    seam.file = fp->name.c_str();
    const std::size_t n = fp->image.size();
    if (n == 0)
        return true;
    const long put = sys_write_at(fp->h, fp->image.data(), n, fp->span_from);
    if (put == static_cast<long>(n) && sys_sync(fp->h))
        return true;
    fp->error = true;
    // Back to the bytes read at staging: what did land (all of it, when the
    // flush failed) is overwritten again, in one call, and flushed.
    if (put > 0 && sys_write_at(fp->h, fp->original.data(), n, fp->span_from) == static_cast<long>(n))
        sys_sync(fp->h);
    return false;
}

file_stream* file_memory(unsigned char* bytes, long from, long to)
{
    file_stream* fp = file_memory(static_cast<const unsigned char*>(bytes), from, to);
    if (fp != nullptr)
        fp->update = true;
    return fp;
}

// The bytes are written only through a stream made by the form above.
file_stream* file_memory(const unsigned char* bytes, long from, long to)
{
    if (bytes == nullptr || from < 0 || to < from)
        return nullptr;
    auto* fp = new file_stream;
    fp->memory = true;
    fp->staged = true;
    fp->span = const_cast<unsigned char*>(bytes);
    fp->span_from = from;
    fp->span_to = to;
    fp->pos = from;
    return fp;
}

bool file_close(file_stream* fp)
{
    if (!fp)
        return false;
    if (fp->memory) {
        const bool ok = !fp->error;
        delete fp;
        return ok;
    }
    seam.file = fp->name.c_str();
    bool ok = !file_error(fp);
    if (fp->update && !fp->staged && ok && !sys_sync(fp->h))
        ok = false;
    if (!sys_close(fp->h))
        ok = false;
    seam.file = "";
    delete fp;
    transfer_end();
    return ok;
}
