#include "recovery.h"

#include <atomic>

namespace {

// Read by signal handlers and, on Windows, by the console's control
// handler on a thread of its own. The flag is an int: std::atomic<bool> is
// not always lock-free on ARMv6 or riscv64, where int is.
std::atomic<recovery_fn> prepare_fn{nullptr};
std::atomic<recovery_fn> keep_fn{nullptr};
std::atomic<int> ran{0};

static_assert(std::atomic<recovery_fn>::is_always_lock_free, "the hooks are read by signal handlers");
static_assert(std::atomic<int>::is_always_lock_free, "the hooks are read by signal handlers");

} // namespace

void recovery_on_wait(recovery_fn prepare) { prepare_fn.store(prepare); }

void recovery_on_end(recovery_fn keep)
{
    keep_fn.store(keep);
    ran.store(0);
}

void recovery_wait()
{
    if (const recovery_fn prepare = prepare_fn.load(); prepare != nullptr)
        prepare();
}

void recovery_run()
{
    if (ran.exchange(1) != 0)
        return;
    if (const recovery_fn keep = keep_fn.load(); keep != nullptr)
        keep();
}
