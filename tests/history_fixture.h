// A campaign history file as the program writes it: the header, then each
// entry. Free of the test framework, so that the fuzz target shares it.
#pragma once

#include <cstdint>
#include <vector>

#include "bytes.h"
#include "history.h"

inline bytes stored_history(const std::vector<history_entry>& entries, std::uint64_t folder)
{
    unsigned char header[HISTORY_HEADER_SIZE];
    history_encode_header(folder, header);
    bytes out(header, header + sizeof header);
    for (const history_entry& e : entries) {
        const std::size_t at = out.size();
        out.resize(at + HISTORY_ENTRY_SIZE);
        history_encode_entry(e, folder, out.data() + at);
    }
    return out;
}
