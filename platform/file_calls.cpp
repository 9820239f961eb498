/*
 * Asks one shared seam for a verdict before a file operation goes on to file_system. Arming loads
 * the seam with a plan and restarts its count; before() counts and judges. A refused operation
 * returns its failure value without reaching the system, except a close, which is still made.
 * Repeats after EINTR and further lock tries ask for a fresh verdict, so each counts as a call of
 * its own, while the pause between lock tries is not counted.
 */
#include "file_calls.h"

#include <cerrno>
#include <chrono>

#include "files.h"
#include "transfer.h"

namespace {

fault_seam<file_fault_plan> seam;

bool moves_bytes(file_call call) { return call == file_call::read || call == file_call::write; }

// Half counts as not refused here, which loses nothing: that verdict arises only for reads and
// writes, and those go through move_bytes.
bool refused(file_call call, const char* file)
{
    return file_calls::before(call, file) == fault_verdict::fail;
}

} // namespace

// ---------------------------------------------------------------------------
// The fault plan

const char* file_call_name(file_call call)
{
    switch (call) {
    case file_call::open:
        return "open";
    case file_call::status:
        return "status";
    case file_call::control:
        return "mode";
    case file_call::lock:
        return "lock";
    case file_call::read:
        return "read";
    case file_call::write:
        return "write";
    case file_call::sync:
        return "sync";
    case file_call::close:
        return "close";
    case file_call::rename:
        return "rename";
    case file_call::truncate:
        return "truncate";
    case file_call::remove:
        return "remove";
    }
    return "?";
}

void file_faults_arm(const file_fault_plan& plan) { fault_seam_arm(seam, plan); }

// Clears the count along with the plan and its hook, so file_faults_calls must be read before
// this.
void file_faults_disarm() { seam = {}; }

long file_faults_calls() { return seam.calls; }

// ---------------------------------------------------------------------------
// The calls

namespace file_calls {

namespace {

// A read or a write: made again after EINTR, which moved nothing; half the
// bytes asked for when the plan says so.
template <class Move>
long move_bytes(file_call call, const char* file, std::size_t n, Move move)
{
    // The verdict is taken inside the loop, and a failure it orders returns at once, even with
    // EINTR; only an EINTR from the system leads to another turn.
    for (;;) {
        const fault_verdict v = before(call, file);
        if (v == fault_verdict::fail)
            return -1;
        // Rounded up, so 5 bytes become 3 and 1 stays 1: a nonempty read is never cut to 0, which
        // file_read would take for the end of the file.
        const long moved = move(v == fault_verdict::half ? (n + 1) / 2 : n);
        if (moved < 0 && errno == EINTR)
            continue;
        return moved;
    }
}

// The handle goes whatever the plan says; a close it fails reports its
// error.
template <class Close>
bool close_anyway(const char* file, Close close_it)
{
    const bool failed = refused(file_call::close, file);
    // Kept now because close_it may overwrite errno; used only when the plan failed the close.
    const int why = errno;
    const bool closed = close_it();
    if (!failed)
        return closed;
    errno = why;
    return false;
}

} // namespace

fault_verdict before(file_call call, const char* file)
{
    return fault_seam_judge(seam, moves_bytes(call), call, file);
}

bool no_locks_here(int error)
{
    // Compared one by one, not in a switch, since ENOTSUP and EOPNOTSUPP are the same number on
    // some systems.
    return error == ENOLCK || error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

handle open_existing(const char* file, const char* name, bool update)
{
    // The plan is told file, the system opens name; they differ when files.cpp found the name in
    // another case.
    return refused(file_call::open, file) ? file_system::no_handle : file_system::open_existing(name, update);
}

long regular_size(const char* file, handle h)
{
    return refused(file_call::status, file) ? -1 : file_system::regular_size(h);
}

bool make_blocking(const char* file, handle h)
{
    return !refused(file_call::control, file) && file_system::make_blocking(h);
}

bool try_lock(const char* file, handle h, bool exclusive)
{
    return !refused(file_call::lock, file) && file_system::try_lock(h, exclusive);
}

bool lock_in_turns(const char* file, handle h, bool exclusive, int tries, bool (*go_on)(long waited_ms))
{
    using steady = std::chrono::steady_clock;
    const steady::time_point start = steady::now();
    bool asked = false;
    bool locked = false;
    int why = 0;
    for (int turn = 0;; ++turn) {
        // The first try skips these checks, so a free lock is taken without calling go_on.
        if (turn > 0) {
            if (transfer_pending()) {
                why = EINTR;
                break;
            }
            if (go_on != nullptr) {
                asked = true;
                const auto waited =
                    std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - start);
                if (!go_on(static_cast<long>(waited.count()))) {
                    why = ECANCELED;
                    break;
                }
            }
        }
        if (try_lock(file, h, exclusive)) {
            locked = true;
            break;
        }
        // Saved before the hook or the pause can change errno.
        why = errno;
        if (no_locks_here(why)) {
            locked = true;
            break;
        }
        if (why != EAGAIN && why != EINTR)
            break;
        // Checked before sleeping too, so a request already held does not wait out another pause.
        if (transfer_pending()) {
            why = EINTR;
            break;
        }
        // With tries 3, turns 0, 1 and 2 are tried and the last ends here without a pause; 0 sets
        // no limit.
        if (tries > 0 && turn + 1 >= tries) {
            why = EAGAIN;
            break;
        }
        file_system::pause_ms(LOCK_TURN_MS);
    }
    if (asked)
        go_on(-1);
    // Set after the last go_on, which may change errno. On success it can still hold an earlier
    // try's error, so it means something only with false.
    errno = why;
    return locked;
}

long read_at(const char* file, handle h, void* buf, std::size_t n, long at)
{
    // A short count goes back to the caller: file_read asks for the rest, file_write treats it as
    // failure.
    return move_bytes(file_call::read, file, n,
                      [&](std::size_t ask) { return file_system::read_at(h, buf, ask, at); });
}

long write_at(const char* file, handle h, const void* buf, std::size_t n, long at)
{
    return move_bytes(file_call::write, file, n,
                      [&](std::size_t ask) { return file_system::write_at(h, buf, ask, at); });
}

long append(const char* file, handle h, const void* buf, std::size_t n)
{
    return move_bytes(file_call::write, file, n,
                      [&](std::size_t ask) { return file_system::append(h, buf, ask); });
}

bool sync(const char* file, handle h)
{
    for (;;) {
        if (refused(file_call::sync, file))
            return false;
        if (file_system::sync(h))
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool close(const char* file, handle h)
{
    return close_anyway(file, [&] { return file_system::close(h); });
}

bool make_dirs(const char* path)
{
    return !refused(file_call::control, path) && file_system::make_dirs(path);
}

handle open_dir(const char* path)
{
    return refused(file_call::open, path) ? file_system::no_handle : file_system::open_dir(path);
}

bool close_dir(const char* path, handle dir)
{
    return close_anyway(path, [&] { return file_system::close_dir(dir); });
}

bool owned_privately(const char* path, handle dir)
{
    return !refused(file_call::status, path) && file_system::owned_privately(dir);
}

bool list_names(const char* path, handle dir, std::vector<std::string>& names)
{
    // Judged as an open although dir is open already; a refusal leaves names untouched.
    return !refused(file_call::open, path) && file_system::list_names(dir, names);
}

handle open_at(const char* file, handle dir, const char* name, file_system::open_mode mode)
{
    return refused(file_call::open, file) ? file_system::no_handle : file_system::open_at(dir, name, mode);
}

bool truncate(const char* file, handle h, long size)
{
    return !refused(file_call::truncate, file) && file_system::truncate(h, size);
}

bool rename_at(const char* file, handle dir, const char* from, const char* to)
{
    // The plan hears only file, neither from nor to.
    return !refused(file_call::rename, file) && file_system::rename_at(dir, from, to);
}

bool remove_at(const char* file, handle dir, const char* name)
{
    return !refused(file_call::remove, file) && file_system::remove_at(dir, name);
}

} // namespace file_calls
