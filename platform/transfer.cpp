#include "transfer.h"

#include <csignal>

namespace {

// The handler only reads depth and sets held; the main flow changes depth
// and takes held. Either order of the two at the end of a transfer carries
// the request out exactly once: a request seen before depth falls to 0 is
// held and taken below, one that comes after is carried out by the handler.
volatile std::sig_atomic_t depth = 0;
volatile std::sig_atomic_t held = 0;
transfer_release_fn release_fn = nullptr;

} // namespace

void transfer_begin() { depth = depth + 1; }

void transfer_end()
{
    if (depth > 0)
        depth = depth - 1;
    if (depth != 0 || held == 0)
        return;
    const int request = held;
    held = 0;
    if (release_fn != nullptr)
        release_fn(request);
}

bool transfer_hold(int request)
{
    if (depth == 0)
        return false;
    held = request;
    return true;
}

bool transfer_pending() { return held != 0; }

void transfer_on_release(transfer_release_fn release) { release_fn = release; }
