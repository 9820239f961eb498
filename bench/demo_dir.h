// The benchmarks' squadron files: the demo made by mkdemo in a new folder
// under /tmp, named after the benchmark. MKDEMO_BIN names the generator.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pty_session.h"

inline std::string make_demo(const std::string& bench)
{
    std::string tmpl = "/tmp/" + bench + "-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return {};
    e2e::plain_result r = e2e::run_plain({MKDEMO_BIN, tmpl}, "");
    if (r.status != 0)
        std::fprintf(stderr, "mkdemo failed: %s\n", r.err.c_str());
    return tmpl;
}
