/*
 * Converts a squadron between three forms: the spans of its two files, the editor's pilots and
 * supplies, and the compact bytes the history keeps. Decoding and encoding run the files' own
 * codec over a memory stream laid on a span, so the format is defined in one place. The compact
 * form is cut out and put back by plain copies at positions derived from the file offsets.
 */
#include "squadron_image.h"

#include <cstring>

#include "files.h"
#include "pilot.h"
#include "piloted.h"
#include "supplies.h"

namespace {

constexpr long RECORDS_SIZE = PILOT_RECORDS_END - PILOT_RECORDS_OFFSET;
// A position inside the span, not in the file: 2701 - 61 = 2640. The aircraft byte likewise lands
// at 11714 - 11666 = 48.
constexpr long COUNT_IN_SPAN = PILOT_COUNT_OFFSET - ROSTER_SPAN_FROM;
constexpr long AIRCRAFT_IN_SPAN = AIRCRAFT_OFFSET - CAMPAIGN_SPAN_FROM;
// The copies below take the records and the supply block from index 0 of their spans, which holds
// only while each span starts with them.
static_assert(PILOT_RECORDS_OFFSET == ROSTER_SPAN_FROM && SUPPLY_BLOCK_OFFSET == CAMPAIGN_SPAN_FROM);
static_assert(sizeof(squadron_bytes::roster) == RECORDS_SIZE + 2);

} // namespace

void decode_roster(const squadron_image& image, PILOT* pilots, int& count)
{
    // The stream is given the span's file offsets because the codec seeks by them, as
    // supplies::read does.
    file_stream* fp = file_memory(image.roster, ROSTER_SPAN_FROM, ROSTER_SPAN_TO);
    load_pilots(fp, pilots);
    load_pilot_count(fp, count);
    file_close(fp);
}

void decode_supplies(const squadron_image& image, supplies& s)
{
    file_stream* fp = file_memory(image.campaign, CAMPAIGN_SPAN_FROM, CAMPAIGN_SPAN_TO);
    s.read(fp);
    file_close(fp);
}

// Writing encodes each record in place (PILOT::write compiles it): a copy is
// encoded, so that the caller's pilots are only read.
void encode_roster(squadron_image& image, const PILOT* pilots, int count)
{
    PILOT copy[NUM_PILOT_RECORDS];
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        copy[i] = pilots[i];
    file_stream* fp = file_memory(image.roster, ROSTER_SPAN_FROM, ROSTER_SPAN_TO);
    save_pilots(fp, copy);
    save_pilot_count(fp, count);
    file_close(fp);
}

void encode_supplies(squadron_image& image, const supplies& s)
{
    // supplies::write is not const, so it runs on a copy.
    supplies copy = s;
    file_stream* fp = file_memory(image.campaign, CAMPAIGN_SPAN_FROM, CAMPAIGN_SPAN_TO);
    copy.write(fp);
    file_close(fp);
}

bool operator==(const squadron_bytes& a, const squadron_bytes& b)
{
    return std::memcmp(a.roster, b.roster, sizeof a.roster) == 0 &&
           std::memcmp(a.campaign, b.campaign, sizeof a.campaign) == 0;
}

squadron_bytes interpreted_bytes(const squadron_image& image)
{
    squadron_bytes b;
    std::memcpy(b.roster, image.roster, RECORDS_SIZE);
    // The count follows the records directly: span bytes 2640 and 2641 become 1980 and 1981, and
    // the 660 bytes between are dropped.
    std::memcpy(b.roster + RECORDS_SIZE, image.roster + COUNT_IN_SPAN, 2);
    std::memcpy(b.campaign, image.campaign, SUPPLY_BLOCK_SIZE);
    b.campaign[SUPPLY_BLOCK_SIZE] = image.campaign[AIRCRAFT_IN_SPAN];
    return b;
}

void set_interpreted_bytes(squadron_image& image, const squadron_bytes& bytes)
{
    std::memcpy(image.roster, bytes.roster, RECORDS_SIZE);
    std::memcpy(image.roster + COUNT_IN_SPAN, bytes.roster + RECORDS_SIZE, 2);
    std::memcpy(image.campaign, bytes.campaign, SUPPLY_BLOCK_SIZE);
    image.campaign[AIRCRAFT_IN_SPAN] = bytes.campaign[SUPPLY_BLOCK_SIZE];
}

squadron_image image_of(const squadron_bytes& bytes)
{
    // Zeroed first, because set_interpreted_bytes does not touch the bytes in between.
    squadron_image image{};
    set_interpreted_bytes(image, bytes);
    return image;
}
