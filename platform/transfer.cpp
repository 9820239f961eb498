#include "transfer.h"

#include <atomic>

namespace {

// Read and written by the program's thread, by the signal handlers that
// interrupt it and, on Windows, by the console's control handler, which runs
// on a thread of its own: lock-free atomics are safe in all three.
//
// The handler only reads depth and sets held; the main flow changes depth
// and takes held. Either order of the two at the end of a transfer carries
// the request out exactly once: a request seen before depth falls to 0 is
// held and taken below, one that comes after is carried out by the handler.
std::atomic<int> depth{0};
std::atomic<int> held{0};
std::atomic<transfer_release_fn> release_fn{nullptr};

static_assert(std::atomic<int>::is_always_lock_free, "the transfer state is read by signal handlers");
static_assert(std::atomic<transfer_release_fn>::is_always_lock_free,
              "the release function is read by signal handlers");

} // namespace

void transfer_begin() { depth.fetch_add(1); }

void transfer_end()
{
    int d = depth.load();
    while (d > 0 && !depth.compare_exchange_weak(d, d - 1)) {
    }
    if (d > 1)
        return;
    const int request = held.exchange(0);
    if (request == 0)
        return;
    if (const transfer_release_fn release = release_fn.load(); release != nullptr)
        release(request);
}

bool transfer_hold(int request)
{
    if (depth.load() == 0)
        return false;
    held.store(request);
    return true;
}

bool transfer_pending() { return held.load() != 0; }

void transfer_on_release(transfer_release_fn release) { release_fn.store(release); }
