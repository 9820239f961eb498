// Arbitrary bytes as a campaign history file: reading it must not crash,
// every entry it believes must be one that encodes back to the same bytes
// and reads back the same, and the listing's summary of each entry against
// the one before must be made without fault. With WINGDESK_HISTORY_SEEDS
// set to a folder, the target writes its seed histories there and ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../bytes.h"
#include "../history_fixture.h"
#include "history.h"

namespace {

constexpr std::uint64_t SEED_FOLDER = 0x5eed5eed5eed5eedull;

// The folder a history's header names, so that entries are read at all.
std::uint64_t folder_of(const unsigned char* data, std::size_t size)
{
    std::uint64_t v = 0;
    if (size >= HISTORY_HEADER_SIZE)
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | data[20 + i];
    return v;
}

history_entry seed_entry(int squadron, std::uint32_t serial, history_event event)
{
    history_entry e;
    e.squadron = squadron;
    e.serial = serial;
    e.event = event;
    e.time = 1798675200 + 3600 * static_cast<std::int64_t>(serial);
    std::snprintf(e.name, sizeof e.name, "SQUADRON %d", squadron);
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
        unsigned char* rec = e.bytes.roster + PILOT_RECORD_SIZE * i;
        std::snprintf(reinterpret_cast<char*>(rec + 2), 16, "PILOT%02d", i);
        std::memcpy(rec + 18, "CALL", 4);
        rec[38] = static_cast<unsigned char>((serial + static_cast<unsigned>(i)) % 7);
        rec[40] = static_cast<unsigned char>(serial);
    }
    e.bytes.roster[PILOT_RECORDS_END - PILOT_RECORDS_OFFSET] = 30;
    e.bytes.campaign[42] = static_cast<unsigned char>(serial * 17);
    e.bytes.campaign[SUPPLY_BLOCK_SIZE] = 18;
    return e;
}

bytes seed_history(const std::vector<history_entry>& entries) { return stored_history(entries, SEED_FOLDER); }

void write_seed(const std::string& dir, const char* name, const bytes& data)
{
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0)
        std::exit(1);
}

void write_seeds(const std::string& dir)
{
    const bytes empty = seed_history({});
    const bytes one = seed_history({seed_entry(0, 1, history_event::loaded)});
    const bytes several =
        seed_history({seed_entry(0, 1, history_event::loaded), seed_entry(0, 2, history_event::saved),
                      seed_entry(3, 1, history_event::loaded), seed_entry(0, 3, history_event::recovered),
                      seed_entry(0, 4, history_event::loaded), seed_entry(0, 5, history_event::restored),
                      seed_entry(0, 6, history_event::changed)});
    write_seed(dir, "header-only", empty);
    write_seed(dir, "one-entry", one);
    write_seed(dir, "several-squadrons", several);
    bytes torn(several.begin(), several.end() - HISTORY_ENTRY_SIZE / 2);
    write_seed(dir, "torn-last", torn);
    bytes flipped = several;
    flipped[HISTORY_HEADER_SIZE + HISTORY_ENTRY_SIZE + 100] ^= 1;
    write_seed(dir, "flipped-byte", flipped);
    bytes newer = one;
    newer[16] = 2;
    write_seed(dir, "header-damaged", newer);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("WINGDESK_HISTORY_SEEDS")) {
        write_seeds(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint64_t folder = folder_of(data, size);
    const history_scan scan = history_parse(data, size, folder);
    if (scan.verdict != history_verdict::ok && !scan.entries.empty())
        std::abort(); // a refused history yields no entry
    for (std::size_t i = 0; i < scan.entries.size(); ++i) {
        const history_entry& e = scan.entries[i];
        unsigned char again[HISTORY_ENTRY_SIZE];
        history_encode_entry(e, folder, again);
        bytes whole(data, data + HISTORY_HEADER_SIZE);
        whole.insert(whole.end(), again, again + sizeof again);
        const history_scan one = history_parse(whole.data(), whole.size(), folder);
        if (one.entries.size() != 1 || !(one.entries[0].bytes == e.bytes) ||
            one.entries[0].serial != e.serial || one.entries[0].squadron != e.squadron ||
            one.entries[0].event != e.event || std::strcmp(one.entries[0].name, e.name) != 0)
            std::abort();
        const history_entry* before = history_previous(scan, i);
        (void)history_changes(before ? &before->bytes : nullptr, e.bytes);
        (void)history_id(e);
    }
    // The input as an entry id.
    char id[24] = {};
    std::memcpy(id, data, size < sizeof id - 1 ? size : sizeof id - 1);
    int k;
    std::uint32_t n;
    if (history_parse_id(id, k, n) && (k < 0 || k > 5))
        std::abort();
    return 0;
}
