/*
 * Collects one page of formatted bytes in memory and hands it over whole when the page ends: to a
 * capturing string, a command or a file. Pages share one buffer, so beginning a page drops
 * whatever an unfinished one had gathered. A separate fault plan, kept in the seam, decides how
 * delivery calls fare and can replace their time limit.
 */
#include "printer.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include "dosfmt.h"
#include "fault_seam.h"
#include "printer_delivery.h"

namespace {

std::string page;
// Not owned: the string must outlive the capture, as finished pages are appended through this
// pointer.
std::string* capture_sink = nullptr;

void page_sink(void*, unsigned char c) { page.push_back(static_cast<char>(c)); }

} // namespace

void printer_begin_page() { page.clear(); }

int printer_printf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = dos_vformat(page_sink, nullptr, fmt, ap);
    va_end(ap);
    return n;
}

bool printer_end_page()
{
    bool delivered = true;
    if (capture_sink != nullptr) {
        capture_sink->append(page);
    } else {
        // A target of "|lp" runs the command "lp"; "out.prn" is appended to as a file.
        const std::string target = printer_target();
        if (target.empty())
            delivered = printer_append_to_file("wingdesk.prn", page);
        else if (target[0] == '|')
            delivered = printer_pipe_to_command(target.c_str() + 1, page);
        else
            delivered = printer_append_to_file(target.c_str(), page);
    }
    // Emptied after a failed delivery too, so that the lost page does not go out with the next
    // one.
    page.clear();
    return delivered;
}

void printer_capture(std::string* sink) { capture_sink = sink; }

// ---------------------------------------------------------------------------
// The printer's fault plan

namespace {

fault_seam<printer_fault_plan> seam;

} // namespace

fault_verdict printer_before(printer_call call)
{
    return fault_seam_judge(seam, call == printer_call::write, call);
}

print_clock::duration printer_limit(print_clock::duration usual)
{
    if (seam.armed && seam.plan.time_limit_ms > 0)
        return std::chrono::milliseconds(seam.plan.time_limit_ms);
    return usual;
}

const char* printer_call_name(printer_call call)
{
    switch (call) {
    case printer_call::open:
        return "open";
    case printer_call::write:
        return "write";
    case printer_call::sync:
        return "sync";
    case printer_call::status:
        return "status";
    case printer_call::truncate:
        return "truncate";
    case printer_call::close:
        return "close";
    case printer_call::start:
        return "start";
    case printer_call::wait:
        return "wait";
    }
    return "?";
}

void printer_faults_arm(const printer_fault_plan& plan) { fault_seam_arm(seam, plan); }

// Replaces the whole seam, its call count included, so read the count before disarming.
void printer_faults_disarm() { seam = {}; }

long printer_faults_calls() { return seam.calls; }
