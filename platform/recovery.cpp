#include "recovery.h"

#include <atomic>

namespace {

// Read by signal handlers and, on Windows, by the console's control
// handler on a thread of its own.
std::atomic<recovery_fn> prepare_fn{nullptr};
std::atomic<recovery_fn> keep_fn{nullptr};
std::atomic<bool> ran{false};

static_assert(std::atomic<recovery_fn>::is_always_lock_free, "the hooks are read by signal handlers");
static_assert(std::atomic<bool>::is_always_lock_free, "the hooks are read by signal handlers");

} // namespace

void recovery_on_wait(recovery_fn prepare) { prepare_fn.store(prepare); }

void recovery_on_end(recovery_fn keep)
{
    keep_fn.store(keep);
    ran.store(false);
}

void recovery_wait()
{
    if (const recovery_fn prepare = prepare_fn.load(); prepare != nullptr)
        prepare();
}

void recovery_run()
{
    if (ran.exchange(true))
        return;
    if (const recovery_fn keep = keep_fn.load(); keep != nullptr)
        keep();
}
