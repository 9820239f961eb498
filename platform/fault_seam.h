// The one mechanism under the fault plans of file_faults.h. The file
// layer's plan (the game files and the program's own folder) and the
// printer's each hold a seam of their own, so that each counts its own
// calls, and every call of either is judged by the same rule: the plan's
// hook runs first, and an error it returns fails the call; then the plan's
// chosen call fails with the plan's error (EIO when it names none), or,
// when it names none and the call moves bytes, moves only half of them.
#pragma once

#include <cerrno>

enum class fault_verdict { run, fail, half };

template <class Plan>
struct fault_seam {
    bool armed = false;
    Plan plan{};
    long calls = 0; // since the plan was armed
};

template <class Plan>
void fault_seam_arm(fault_seam<Plan>& seam, const Plan& plan)
{
    seam.plan = plan;
    seam.calls = 0;
    seam.armed = true;
}

// The verdict on the next call; told is what the plan's hook is told after
// the call's number (the call, and for a file the file's name). A failed
// call has errno set.
template <class Plan, class... Told>
fault_verdict fault_seam_judge(fault_seam<Plan>& seam, bool moves_bytes, Told... told)
{
    if (!seam.armed)
        return fault_verdict::run;
    const long n = ++seam.calls;
    if (seam.plan.before_call != nullptr) {
        if (const int error = seam.plan.before_call(n, told..., seam.plan.ctx); error != 0) {
            errno = error;
            return fault_verdict::fail;
        }
    }
    if (n != seam.plan.fail_call)
        return fault_verdict::run;
    if (seam.plan.error == 0 && moves_bytes)
        return fault_verdict::half;
    errno = seam.plan.error != 0 ? seam.plan.error : EIO;
    return fault_verdict::fail;
}
