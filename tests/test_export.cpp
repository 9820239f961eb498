// The dump of the squadrons: its JSON and CSV read back by readers of their
// own and compared with the bytes of the files, the escapes of names that
// hold quotes, commas and control bytes, the files the chooser refuses, and
// output that cannot be written.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cp437.h"
#include "export.h"
#include "file_faults.h"
#include "save_kit.h"

using namespace save_kit;

namespace {

// --- A small JSON reader: objects, arrays, strings, integers.

struct json {
    // The default matters: a json built with no input is the number 0, and that is also what a
    // lookup of an absent member hands back.
    enum kind_t { number, string, array, object, null } kind = number;
    long long n = 0;
    std::string s;
    std::vector<json> items;
    std::vector<std::string> keys; // an object's members: keys[i] names values[i]
    std::vector<json> values;

    // Counts an object's members. An array keeps its elements in items, so its length is
    // items.size() and this gives 0 for it.
    std::size_t size() const { return keys.size(); }
    // A linear search in which the first of two equal keys wins. An absent key records a test
    // failure but still returns a value, so a chain such as sq["pilots"].items can go on. The
    // reference points into this object and lasts no longer than it.
    const json& operator[](const std::string& key) const
    {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key)
                return values[i];
        // Static, because the function returns a reference and a local would be gone by the time
        // the caller reads it.
        static const json none;
        ADD_FAILURE() << "no member " << key;
        return none;
    }
};

// A recursive descent over the text with one position, at_, that only moves forward. value() looks
// at the next character, picks the kind and calls itself for elements and members. The first false
// ends the whole read, and what was filled in by then stays in the caller's object.
class json_reader {
public:
    // Only a reference to the text is kept, so the string must outlive the reader. The tests build
    // the reader and call read() in one expression on a string they own.
    explicit json_reader(const std::string& text) : t_(text) {}
    // The text must be exactly one value with nothing but blanks after it. "[1] x" is refused: the
    // array reads well, but at_ stops at the x, short of the end.
    bool read(json& out)
    {
        if (!value(out))
            return false;
        blanks();
        return at_ == t_.size();
    }

private:
    void blanks()
    {
        while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\n' || t_[at_] == '\t' || t_[at_] == '\r'))
            ++at_;
    }
    // Takes c if it is the next character after blanks. When it is not, the blanks stay skipped,
    // which does no harm between tokens, and at_ rests on the character that did not match, ready
    // for another try.
    bool eat(char c)
    {
        blanks();
        if (at_ < t_.size() && t_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Appends to out without clearing it, so callers pass a fresh string. The closing quote is
    // looked for directly and not through eat(), since blanks inside a string are part of it.
    bool text(std::string& out)
    {
        if (!eat('"'))
            return false;
        while (at_ < t_.size() && t_[at_] != '"') {
            // Unsigned before the comparison: where char is signed, the UTF-8 byte 0xC3 would be
            // -61, fall below 0x20 and be refused as a control byte.
            const auto c = static_cast<unsigned char>(t_[at_++]);
            if (c < 0x20)
                return false; // a raw control byte is not JSON
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= t_.size())
                return false;
            const char e = t_[at_++];
            if (e == 'u') {
                // All four digits must still lie in the text, or substr would quietly give fewer
                // and stoul would read a shorter number.
                if (at_ + 4 > t_.size())
                    return false;
                const unsigned long u = std::stoul(t_.substr(at_, 4), nullptr, 16);
                at_ += 4;
                char buf[4];
                out.append(buf, utf8_encode(static_cast<char32_t>(u), buf));
            } else if (e == '"' || e == '\\' || e == '/') {
                out += e;
            } else {
                return false;
            }
        }
        // The loop stops at the closing quote or at the end of the text. The comparison uses the
        // position before the step: true on the quote, which is then passed over, and false if the
        // string was never closed.
        return at_++ < t_.size();
    }
    // Fills out from the value at the current position. out has to be freshly made, because
    // strings, elements and members are all appended to what it holds.
    bool value(json& out)
    {
        blanks();
        if (at_ >= t_.size())
            return false;
        const char c = t_[at_];
        if (c == '"') {
            out.kind = json::string;
            return text(out.s);
        }
        if (c == '[') {
            out.kind = json::array;
            ++at_;
            // The empty array is settled before the loop, since the loop demands a value after the
            // bracket and after each comma. That also refuses "[1,]": the closing bracket is no
            // start of a value.
            if (eat(']'))
                return true;
            do {
                // The element is made in place and then read into. The reference from back() stays
                // good during the call, because the nested read grows only the element's own
                // vectors and not this one.
                out.items.emplace_back();
                if (!value(out.items.back()))
                    return false;
            } while (eat(','));
            return eat(']');
        }
        if (c == '{') {
            out.kind = json::object;
            ++at_;
            if (eat('}'))
                return true;
            do {
                // Key and value are declared inside the loop so that each member starts empty.
                // Kept outside, the second key would be appended to the first.
                std::string key;
                json v;
                if (!text(key) || !eat(':') || !value(v))
                    return false;
                // Key and value are pushed together and only after both were read, which keeps
                // keys[i] and values[i] a pair.
                out.keys.push_back(key);
                out.values.push_back(v);
            } while (eat(','));
            return eat('}');
        }
        // Near the end of the text compare sees fewer than four characters and so finds no match.
        // "true" and "false" have no branch: they fall through to the number, find no digit and
        // are refused.
        if (t_.compare(at_, 4, "null") == 0) {
            out.kind = json::null;
            at_ += 4;
            return true;
        }
        // Integers only. Of "1.5" the 1 is read and at_ stops on the point, where the caller's
        // search for a comma, a bracket or the end of the text then fails.
        const std::size_t start = at_;
        if (t_[at_] == '-')
            ++at_;
        while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9')
            ++at_;
        if (at_ == start)
            return false;
        out.kind = json::number;
        out.n = std::stoll(t_.substr(start, at_ - start));
        return true;
    }

    const std::string& t_;
    std::size_t at_ = 0;
};

// --- A CSV reader: quoted fields with doubled quotes; rows end at '\n'.

using csv_rows = std::vector<std::vector<std::string>>;

// Walks the text byte by byte, collecting a field, then a row, then the table. Rows are appended,
// so the caller passes an empty table. An empty text is accepted and gives no rows.
bool read_csv(const std::string& text, csv_rows& rows)
{
    std::vector<std::string> row;
    std::string field;
    // quoted says that the position is inside quotes. was_quoted remembers that the current field
    // has had its quotes, until a comma or a line end starts the next one.
    bool quoted = false, was_quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes two quotes in a row stand for one, and the extra step skips the
            // second. So "A""B" gives A"B, while a quote followed by something else closes the
            // field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            // A quote may open a field only at its very start. A bare A"B is refused, so the dump
            // must quote a cell that holds one.
            if (!field.empty() || was_quoted)
                return false; // a quote inside an unquoted field
            quoted = was_quoted = true;
        } else if (c == ',' || c == '\n') {
            // Reached only outside quotes, since a comma or line end within them was taken as text
            // above. The field is pushed even when empty, so "a,,b" counts three cells.
            row.push_back(field);
            field.clear();
            was_quoted = false;
            if (c == '\n') {
                rows.push_back(row);
                row.clear();
            }
        } else if (c == '\r') {
            // Rows must end in a plain '\n'. A CR LF line end, which many readers would let pass,
            // is a failure here.
            return false;
        } else {
            field += c;
        }
    }
    // The last row needs its '\n' too: a text that stops in the middle of a row or inside quotes
    // leaves something in row or field, or quoted set, and is refused.
    return !quoted && field.empty() && row.empty();
}

// --- The files' fields, read from their bytes by the layouts.

constexpr long RECORDS_AT = 61;
// Two bytes, low byte first, read through le(). The count stands apart from the records: the files
// hold 30 of them whatever it says.
constexpr long COUNT_AT = 2701;
// The base of the supply block: four bytes of ammunition at +0, sixteen two-byte slots from +4,
// flares at +36, chaff at +38, ECM pods at +40, and four bytes of fuel at +42.
constexpr long SUPPLY_AT = 11666;
// A single byte.
constexpr long AIRCRAFT_AT = 11714;

// The index is the position of the medal's byte, from byte 52 of a pilot's record. The names are
// also the JSON's keys and the CSV's column heads, so order and spelling both count.
const char* const MEDALS[] = {
    "Medal of Honor", "Air Force Cross", "Silver Star", "Distinguished Flying Cross",
    "Bronze Star",    "Air Medal",       "Purple Heart"};
// In the order of the record's bytes 40 to 45.
const char* const AIRCRAFT[] = {"CLASS A FIGHTERS",    "CLASS B FIGHTERS", "STRIKE/BOMBERS",
                                "CAS/ATTACK AIRCRAFT", "TRANSPORTS/AWACS", "HELICOPTERS"};
// In the order of the record's bytes 59 to 62, so SOFT TARGETS, index 3, is byte 62.
const char* const GROUND[] = {"DIFFICULT TARGETS", "HARDENED TARGETS", "MEDIUM TARGETS", "SOFT TARGETS"};
// Indexed by the record's byte 1: 0 is ENSIGN and 4 is COMMANDER.
const char* const RANKS[] = {"ENSIGN", "LIEUTENANT J.G.", "LIEUTENANT", "LT. COMMANDER", "COMMANDER"};
// Indexed by the record's byte 38, so 3 is KIA. The strings are compared exactly with the dump's,
// so the spelling must stay as it is there.
const char* const STATUSES[] = {"ACTIVE", "FATIGUED", "INJURED", "KIA", "MIA", "POW", "COURT MARSHALLED"};

// What a pilot's 66 bytes say, in the form in which the dump is expected to show it. The numbers
// have no initial values; pilot_in sets each of them.
struct file_pilot {
    std::string name, callsign; // UTF-8
    std::string rank, status;
    int picture, missions, dogfighting, bombing, flying, fatigue;
    int medals[7], aircraft[6], ground[4];
};

// Turns a fixed field of CP437 bytes into UTF-8. It stops at a zero byte or after n bytes,
// whichever comes first, because a name that fills its field has no terminator. Byte 0x8E, for
// instance, becomes the two bytes C3 84.
std::string utf8_of(const unsigned char* p, int n)
{
    std::string out;
    for (int i = 0; i < n && p[i] != 0; ++i) {
        char buf[4];
        out.append(buf, utf8_encode(cp437_to_unicode(p[i]), buf));
    }
    return out;
}

// Reads the record in the given slot, counted from 0, while the dumps number slots from 1. Bytes
// 46 to 51 and 63 to 65 are not read, as no dump shows them. The roster must be long enough to
// hold the record; nothing here checks it.
file_pilot pilot_in(const bytes& roster, int slot)
{
    // Slot 0 starts at 61 and slot 1 at 61 + 66 = 127.
    const unsigned char* r = roster.data() + RECORDS_AT + 66 * slot;
    file_pilot p;
    // The picture is signed, so a byte of 0xFF is expected as -1 and not as 255. The other numbers
    // are taken unsigned.
    p.picture = static_cast<signed char>(r[0]);
    // The bound keeps a byte beyond the table from indexing past it; "?" is then the expected
    // rank, and likewise the status below.
    p.rank = r[1] < 5 ? RANKS[r[1]] : "?";
    p.name = utf8_of(r + 2, 16);
    p.callsign = utf8_of(r + 18, 16);
    p.dogfighting = r[34];
    p.bombing = r[35];
    p.flying = r[36];
    p.fatigue = r[37];
    p.status = r[38] < 7 ? STATUSES[r[38]] : "?";
    p.missions = r[39];
    for (int i = 0; i < 6; ++i)
        p.aircraft[i] = r[40 + i];
    for (int i = 0; i < 7; ++i)
        p.medals[i] = r[52 + i];
    for (int i = 0; i < 4; ++i)
        p.ground[i] = r[59 + i];
    return p;
}

// Puts together n bytes, the low byte first in the file, by starting at the high one and shifting.
// D8 B8 05 00 gives 0x5B8D8, which is 375000.
long long le(const bytes& b, long at, int n)
{
    unsigned long long v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | b[static_cast<std::size_t>(at + i)];
    // A four-byte value is signed, so FF FF FF FF is -1. Shorter ones stay unsigned, 0 to 65535
    // for two bytes.
    return n == 4 ? static_cast<std::int32_t>(v) : static_cast<long long>(v);
}

// The inventory's labels and values, in the order of the supply screen.
std::vector<std::pair<std::string, long long>> supply_in(const bytes& camp)
{
    // In the order of the slots in the file, so the position in this list gives the offset. A
    // label moved here would be matched with another slot's count.
    const char* const ordnance[] = {"AIM-9 R", "AIM-9M",  "AIM-120E", "AGM-65B",  "AGM65D/84A", "LAU-5003 A",
                                    "MK-82",   "MK-83",   "MK-84",    "DURANDAL", "MK-82 HD",   "CBU",
                                    "GBU-15",  "UNKNOWN", "AGM-88A",  "AGM-45A"};
    std::vector<std::pair<std::string, long long>> out;
    out.emplace_back("# of F/A-18 Hornets", camp[AIRCRAFT_AT]);
    // Slots are two bytes apart, but only the first byte is the count shown. AIM-9M, i = 1, is
    // read from SUPPLY_AT + 6.
    for (int i = 0; i < 16; ++i)
        out.emplace_back(ordnance[i], camp[static_cast<std::size_t>(SUPPLY_AT + 4 + 2 * i)]);
    // From here on the order is the screen's and not the file's: chaff comes before flares
    // although its bytes lie after them, and the ammunition, first in the block, comes near the
    // end.
    out.emplace_back("CHAFF", le(camp, SUPPLY_AT + 38, 2));
    out.emplace_back("FLARES", le(camp, SUPPLY_AT + 36, 2));
    out.emplace_back("ECM PODS", le(camp, SUPPLY_AT + 40, 2));
    out.emplace_back("20mm Ammunition", le(camp, SUPPLY_AT, 4));
    out.emplace_back("FUEL REMAINING", le(camp, SUPPLY_AT + 42, 4));
    return out;
}

std::string file_name(const char* stem, int k, const char* ext)
{
    return std::string(stem) + std::to_string(k) + ext;
}

// Each test starts from a fresh set of demo files and names them without a path, so the working
// directory has to be the game folder. out_ and why_ are shared by all calls of a test: a text
// needed after the next dump must be copied first.
class Dump : public ::testing::Test {
protected:
    void SetUp() override { write_files(demo_files()); }
    // An ASSERT that fails returns from the test at once, possibly with a fault plan still armed.
    // Disarming here keeps it from failing the file calls of the next test.
    void TearDown() override { file_faults_disarm(); }
    // An only of -1 asks for all squadrons. The result is the status: 0 for a full dump, 1 when
    // files cannot be read, 2 for a squadron that is not in play.
    int dump(dump_format format, int only = -1)
    {
        return dump_squadrons(format, only, glyph_set{}, out_, why_);
    }
    // Reads the file anew at each call, so the expected values follow whatever edit the test has
    // just written.
    bytes roster(int k) { return read_whole_file(file_name("squad", k, ".sqf")); }
    bytes camp(int k) { return read_whole_file(file_name("squad", k, ".caf")); }
    // Gives pilot slot of squadron 0 the name's bytes (at most 16).
    void name_first_pilot(const std::string& name)
    {
        bytes r = roster(0);
        // The whole field is cleared first; otherwise a name shorter than the old one would leave
        // the old one's tail behind it.
        std::memset(r.data() + RECORDS_AT + 2, 0, 16);
        std::memcpy(r.data() + RECORDS_AT + 2, name.data(), name.size());
        write_whole_file("squad0.sqf", r);
    }

    scratch_dir dir_;
    std::string out_, why_;
};

// The expected values come from the raw bytes at the offsets above, not from the program's own
// loader, so a wrong offset in the dump cannot cancel itself out. Members are looked up by name,
// so their order is left to the CSV test.
TEST_F(Dump, JsonReadsBackAsTheFilesHoldEveryField)
{
    ASSERT_EQ(dump(dump_format::json), 0) << why_;
    json all;
    ASSERT_TRUE(json_reader(out_).read(all)) << out_.substr(0, 400);
    ASSERT_EQ(all.kind, json::array);
    ASSERT_EQ(all.items.size(), 5u) << "the demo folder has five squadrons in play";
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const json& sq = all.items[static_cast<std::size_t>(k)];
        const bytes r = roster(k), c = camp(k);
        EXPECT_EQ(sq["squadron"].n, k);
        EXPECT_FALSE(sq["name"].s.empty());
        // pilot_count is the file's count, yet all 30 records are listed below it. Squadron 0
        // counts 26 pilots and still has 30 entries.
        EXPECT_EQ(sq["pilot_count"].n, le(r, COUNT_AT, 2));
        const json& pilots = sq["pilots"];
        ASSERT_EQ(pilots.items.size(), 30u);
        for (int i = 0; i < 30; ++i) {
            const json& jp = pilots.items[static_cast<std::size_t>(i)];
            const file_pilot fp = pilot_in(r, i);
            EXPECT_EQ(jp["slot"].n, i + 1);
            EXPECT_EQ(jp["name"].s, fp.name);
            EXPECT_EQ(jp["callsign"].s, fp.callsign);
            EXPECT_EQ(jp["rank"].s, fp.rank);
            EXPECT_EQ(jp["missions"].n, fp.missions);
            EXPECT_EQ(jp["dogfighting"].n, fp.dogfighting);
            EXPECT_EQ(jp["bombing"].n, fp.bombing);
            EXPECT_EQ(jp["flying"].n, fp.flying);
            EXPECT_EQ(jp["fatigue"].n, fp.fatigue);
            EXPECT_EQ(jp["status"].s, fp.status);
            EXPECT_EQ(jp["picture"].n, fp.picture);
            // The sizes are checked as well as the names: looking up the known names alone would
            // let an extra member go unnoticed.
            ASSERT_EQ(jp["medals"].size(), 7u);
            for (int m = 0; m < 7; ++m)
                EXPECT_EQ(jp["medals"][MEDALS[m]].n, fp.medals[m]) << MEDALS[m];
            ASSERT_EQ(jp["aircraft_kills"].size(), 6u);
            for (int m = 0; m < 6; ++m)
                EXPECT_EQ(jp["aircraft_kills"][AIRCRAFT[m]].n, fp.aircraft[m]) << AIRCRAFT[m];
            ASSERT_EQ(jp["ground_kills"].size(), 4u);
            for (int m = 0; m < 4; ++m)
                EXPECT_EQ(jp["ground_kills"][GROUND[m]].n, fp.ground[m]) << GROUND[m];
        }
        const auto supply = supply_in(c);
        ASSERT_EQ(sq["supply"].size(), supply.size());
        for (const auto& [label, value] : supply)
            EXPECT_EQ(sq["supply"][label].n, value) << label;
    }
}

// Compares whole rows, so the order of the columns counts here as well as their contents.
TEST_F(Dump, CsvReadsBackAsTheFilesHoldEveryField)
{
    ASSERT_EQ(dump(dump_format::csv), 0) << why_;
    csv_rows rows;
    ASSERT_TRUE(read_csv(out_, rows));
    ASSERT_EQ(rows.size(), 1u + 5 * 30);
    // Twelve fixed columns, then 7 medals, 6 aircraft and 4 ground kills: 29 in all. The rows
    // below are built in the same order, and a change to one needs the same change to the other.
    std::vector<std::string> header = {"squadron",    "slot",    "name",   "callsign", "rank",   "missions",
                                       "dogfighting", "bombing", "flying", "fatigue",  "status", "picture"};
    for (const char* m : MEDALS)
        header.push_back(m);
    for (const char* a : AIRCRAFT)
        header.push_back(a);
    for (const char* g : GROUND)
        header.push_back(g);
    EXPECT_EQ(rows[0], header);
    for (int k = 0; k < 5; ++k) {
        const bytes r = roster(k);
        for (int i = 0; i < 30; ++i) {
            SCOPED_TRACE(std::to_string(k) + "/" + std::to_string(i));
            // Row 0 is the header and each squadron takes 30 rows, so squadron 2, slot index 4, is
            // row 1 + 60 + 4 = 65.
            const std::vector<std::string>& row = rows[static_cast<std::size_t>(1 + 30 * k + i)];
            const file_pilot p = pilot_in(r, i);
            std::vector<std::string> want = {std::to_string(k),
                                             std::to_string(i + 1),
                                             p.name,
                                             p.callsign,
                                             p.rank,
                                             std::to_string(p.missions),
                                             std::to_string(p.dogfighting),
                                             std::to_string(p.bombing),
                                             std::to_string(p.flying),
                                             std::to_string(p.fatigue),
                                             p.status,
                                             std::to_string(p.picture)};
            for (int n : p.medals)
                want.push_back(std::to_string(n));
            for (int n : p.aircraft)
                want.push_back(std::to_string(n));
            for (int n : p.ground)
                want.push_back(std::to_string(n));
            EXPECT_EQ(row, want);
        }
    }
}

// The supply table has one row for each item, 22 of them under the header, in the order of
// supply_in.
TEST_F(Dump, CsvSupplyTableAndOneSquadron)
{
    ASSERT_EQ(dump(dump_format::csv_supply, 2), 0) << why_;
    csv_rows rows;
    ASSERT_TRUE(read_csv(out_, rows));
    const auto supply = supply_in(camp(2));
    ASSERT_EQ(rows.size(), 1 + supply.size());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"squadron", "item", "count"}));
    for (std::size_t i = 0; i < supply.size(); ++i)
        EXPECT_EQ(rows[i + 1],
                  (std::vector<std::string>{"2", supply[i].first, std::to_string(supply[i].second)}));

    // One squadron still comes as an array, of one element, so a reader of the JSON needs no
    // second form for it.
    ASSERT_EQ(dump(dump_format::json, 4), 0);
    json all;
    ASSERT_TRUE(json_reader(out_).read(all));
    ASSERT_EQ(all.items.size(), 1u);
    EXPECT_EQ(all.items[0]["squadron"].n, 4);

    // Asking for a squadron that does not exist is status 2, apart from the 1 that unreadable
    // files give.
    EXPECT_EQ(dump(dump_format::text, 5), 2) << "the demo folder has squadrons 0 to 4 in play";
    EXPECT_NE(why_.find("no squadron 5"), std::string::npos) << why_;
}

TEST_F(Dump, NamesAreEscapedAsEachFormatRequires)
{
    // A quote, a comma, a backslash, control bytes and a CP437 letter.
    name_first_pilot(std::string("A\"B,C\\\x01\x1b\x7f") + "\x8e");

    ASSERT_EQ(dump(dump_format::json, 0), 0);
    EXPECT_NE(out_.find(R"("name": "A\"B,C\\\u0001\u001b\u007f)"
                        "\xc3\x84\""),
              std::string::npos)
        << out_.substr(0, 600);
    json all;
    ASSERT_TRUE(json_reader(out_).read(all));
    EXPECT_EQ(all.items[0]["pilots"].items[0]["name"].s, "A\"B,C\\\x01\x1b\x7f\xc3\x84");

    ASSERT_EQ(dump(dump_format::csv, 0), 0);
    // Control bytes as their glyphs: a smiling face, a left arrow, a house.
    const std::string glyphs = "A\"\"B,C\\\xe2\x98\xba\xe2\x86\x90\xe2\x8c\x82\xc3\x84";
    // "0,1," is squadron 0, slot 1. The cell is quoted because of its quote and comma, with the
    // inner quote doubled.
    EXPECT_NE(out_.find("0,1,\"" + glyphs + "\","), std::string::npos) << out_.substr(0, 600);
    csv_rows rows;
    ASSERT_TRUE(read_csv(out_, rows));
    ASSERT_EQ(rows.size(), 31u);
    EXPECT_EQ(rows[1][2], "A\"B,C\\\xe2\x98\xba\xe2\x86\x90\xe2\x8c\x82\xc3\x84");
    // The comma in the name must not split the cell and shift the columns after it.
    EXPECT_EQ(rows[1].size(), rows[0].size());

    // The text never carries a control byte: the locale's glyphs, or '?'.
    ASSERT_EQ(dump(dump_format::text, 0), 0);
    for (const char c : out_)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

// A name or callsign that a spreadsheet would run as a formula becomes
// text in the CSV: a leading quote inside the cell's quotes. The byte
// decides, so a tab or a carriage return, shown as its glyph, counts too.
// The JSON keeps the name exactly.
TEST_F(Dump, CsvNamesThatASpreadsheetWouldRunAreText)
{
    // The name is given as the file's bytes and the cell as the CSV's, with its outer quotes where
    // it has them. The literal for the carriage return is split after \xaa because the C that
    // follows is a hex digit and would be read as part of the escape.
    const struct {
        std::string name;
        std::string cell; // as the CSV writes it
    } cases[] = {
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1+1", "\"'+1+1\""},
        {"@SUM(A1:A9)", "\"'@SUM(A1:A9)\""},
        {"=cmd|' /C calc'", "\"'=cmd|' /C calc'\""},
        {"-=ACE=-", "\"'-=ACE=-\""},
        {"\tTAB", "\"'\xe2\x97\x8bTAB\""}, // a white circle
        {"\rCR", "\"'\xe2\x99\xaa"
                 "CR\""},       // a note
        {"A\"B", "\"A\"\"B\""}, // quoted, no formula
        {"A-1=2+3", "A-1=2+3"},
        {"'=X", "'=X"}, // a quote already first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        name_first_pilot(c.name);
        ASSERT_EQ(dump(dump_format::csv, 0), 0);
        // The leading line end ties the match to the start of a row, so the cell must be that of
        // squadron 0, slot 1, and the comma after it shows that nothing follows the cell.
        EXPECT_NE(out_.find("\n0,1," + c.cell + ","), std::string::npos) << out_.substr(0, 600);
        csv_rows rows;
        ASSERT_TRUE(read_csv(out_, rows));
        EXPECT_EQ(rows[1].size(), rows[0].size());

        ASSERT_EQ(dump(dump_format::json, 0), 0);
        json all;
        ASSERT_TRUE(json_reader(out_).read(all));
        EXPECT_EQ(all.items[0]["pilots"].items[0]["name"].s, c.name);
    }
    // The callsign alike; the fixed labels and the numbers never.
    bytes r = roster(0);
    // Five bytes, so that the terminator goes in too; without it the rest of the longer old
    // callsign would follow @ACE.
    std::memcpy(r.data() + RECORDS_AT + 18, "@ACE\0", 5);
    write_whole_file("squad0.sqf", r);
    ASSERT_EQ(dump(dump_format::csv, 0), 0);
    EXPECT_NE(out_.find(",\"'@ACE\","), std::string::npos) << out_.substr(0, 600);
    ASSERT_EQ(dump(dump_format::csv_supply, 0), 0);
    // No item label or count has an apostrophe of its own, so a single one anywhere in this table
    // would mean that a fixed label had been treated as a formula.
    EXPECT_EQ(out_.find('\''), std::string::npos) << out_;
}

// Sixteen letters fill the field and leave no zero byte. A reader that went on to the next zero
// would run into the callsign, which starts right behind, so both cells are checked.
TEST_F(Dump, AnUnterminatedNameIsCutAtItsField)
{
    name_first_pilot(std::string(16, 'N'));
    ASSERT_EQ(dump(dump_format::csv, 0), 0);
    csv_rows rows;
    ASSERT_TRUE(read_csv(out_, rows));
    EXPECT_EQ(rows[1][2], std::string(16, 'N'));
    EXPECT_EQ(rows[1][3], pilot_in(roster(0), 0).callsign);
}

TEST_F(Dump, TheTextIsInColumnsWithEveryPilot)
{
    ASSERT_EQ(dump(dump_format::text, 1), 0);
    std::vector<std::string> lines;
    // Cuts the text into lines without their '\n'. Anything after the last '\n' is not collected.
    for (std::size_t at = 0, nl; (nl = out_.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out_.substr(at, nl - at));
    ASSERT_GE(lines.size(), 4u + 30);
    EXPECT_EQ(lines[0].rfind("Squadron 1: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Pilots: " + std::to_string(le(roster(1), COUNT_AT, 2)));
    const std::size_t width = lines[3].size();
    for (int i = 0; i < 30; ++i) {
        const std::string& line = lines[static_cast<std::size_t>(4 + i)];
        // size() counts bytes, not characters: one letter beyond ASCII would make a correctly
        // aligned line longer than the others.
        EXPECT_EQ(line.size(), width) << line; // the demo's names are ASCII here
        EXPECT_NE(line.find(pilot_in(roster(1), i).callsign), std::string::npos);
    }
    EXPECT_EQ(lines[4 + 30], "Supply:");
}

TEST_F(Dump, FilesTheChooserRefusesGiveOneLineAndStatusOne)
{
    // Each case spoils one file. 2000 bytes end a roster before its count at 2701, and 11000 end a
    // campaign file before its supplies at 11666. names is what the reason must mention.
    const struct {
        const char* what;
        const char* file;
        std::size_t keep; // bytes kept; npos: the file removed
        const char* names;
    } cases[] = {
        {"a missing names file", "sqdnames.stf", std::string::npos, "sqdnames.stf is missing"},
        {"a missing roster", "squad3.sqf", std::string::npos, "squad3.sqf is missing"},
        {"an empty roster", "squad1.sqf", 0, "squad1.sqf"},
        {"a short roster", "squad2.sqf", 2000, "squadron 2"},
        {"a short campaign file", "squad4.caf", 11000, "squadron 4"},
        {"a missing campaign file", "squad0.caf", std::string::npos, "squadron 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts back all the files, so that the damage of the case before does not add to this one.
        write_files(demo_files());
        if (c.keep == std::string::npos) {
            std::remove(c.file);
        } else {
            bytes b = read_whole_file(c.file);
            b.resize(c.keep);
            write_whole_file(c.file, b);
        }
        for (const dump_format f : {dump_format::text, dump_format::json, dump_format::csv}) {
            // Called without a list for refused squadrons, the dump gives up on the first bad
            // file: one spoiled squadron means no output for the others either.
            EXPECT_EQ(dump(f), 1);
            EXPECT_TRUE(out_.empty()) << "nothing half written";
            EXPECT_NE(why_.find(c.names), std::string::npos) << why_;
            EXPECT_EQ(why_.find('\n'), std::string::npos);
        }
    }
}

// For the command line a squadron whose files cannot be read is left out
// and named, and every other squadron is dumped, in every format.
TEST_F(Dump, ARefusedSquadronIsNamedAndTheOthersDumped)
{
    for (const char* file : {"squad2.sqf", "squad4.caf"}) {
        SCOPED_TRACE(file);
        write_files(demo_files());
        bytes b = read_whole_file(file);
        b.resize(2000);
        write_whole_file(file, b);
        // The digit in the file's name, at index 5: "squad2.sqf" gives 2.
        const int left_out = file[5] - '0';
        for (const dump_format f : {dump_format::text, dump_format::json, dump_format::csv}) {
            std::vector<std::string> refused;
            // Passing the list changes the behaviour: the bad squadron goes into it and the rest
            // is written to out_. The status is 1 all the same, so here 1 does not mean that there
            // is no output.
            EXPECT_EQ(dump_squadrons(f, -1, glyph_set{}, out_, why_, &refused), 1);
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_NE(refused[0].find("squadron " + std::to_string(left_out)), std::string::npos)
                << refused[0];
            if (f == dump_format::text) {
                // Checked both ways: a title must be there for the four good squadrons and absent
                // for the one left out.
                for (int k = 0; k < 5; ++k)
                    EXPECT_EQ(out_.find("Squadron " + std::to_string(k) + ": ") != std::string::npos,
                              k != left_out)
                        << k;
            } else if (f == dump_format::json) {
                json all;
                ASSERT_TRUE(json_reader(out_).read(all));
                ASSERT_EQ(all.items.size(), 4u);
                for (const json& sq : all.items)
                    EXPECT_NE(sq["squadron"].n, left_out);
            } else {
                csv_rows rows;
                ASSERT_TRUE(read_csv(out_, rows));
                EXPECT_EQ(rows.size(), 1u + 4 * 30);
            }
        }
    }
    // Squadron K alone, refused: nothing to dump but the line.
    std::vector<std::string> refused;
    // Relies on the loop's last pass, which left squad4.caf cut to 2000 bytes.
    EXPECT_EQ(dump_squadrons(dump_format::csv, 4, glyph_set{}, out_, why_, &refused), 1);
    EXPECT_EQ(refused.size(), 1u);
}

// A dump never writes the game folder, and a call of the file layer that
// fails gives status 1 or the whole dump, never a wrong one.
TEST_F(Dump, FailedReadsGiveStatusOneOrTheWholeDump)
{
    ASSERT_EQ(dump(dump_format::json), 0);
    const std::string whole = out_;
    // A plan left at its defaults lets the calls through, as the status 0 below shows, and counts
    // them. That count tells the loop how many places there are to fail.
    file_fault_plan watch;
    file_faults_arm(watch);
    ASSERT_EQ(dump(dump_format::json), 0);
    // Read before disarming, while the count still belongs to this dump.
    const long calls = file_faults_calls();
    file_faults_disarm();
    // Guards the test itself: with a count near zero the loop below would pass while trying
    // nothing.
    ASSERT_GT(calls, 20);
    // Each call of the dump is made to fail in turn, once with each of these values, so no single
    // read is left untried.
    for (const int error : {EIO, EACCES, 0}) {
        for (long n = 1; n <= calls; ++n) {
            SCOPED_TRACE(std::to_string(error) + " at call " + std::to_string(n));
            file_fault_plan plan;
            plan.fail_call = n;
            plan.error = error;
            file_faults_arm(plan);
            const int status = dump(dump_format::json);
            // Disarmed straight after the dump, so that the checks and the next round's own file
            // calls run without faults.
            file_faults_disarm();
            // Status 0 is allowed even though a call failed, as long as the text is the same to
            // the byte. What must not happen is status 0 with a different text.
            if (status == 0)
                EXPECT_EQ(out_, whole);
            else
                EXPECT_EQ(status, 1);
        }
    }
    EXPECT_TRUE(read_files(demo_files()) == demo_files()) << "the folder as it was";
}

TEST_F(Dump, AWriteThatFailsGivesStatusOne)
{
    const std::string text(100000, 'x');
#ifndef _WIN32
    // A device on which writes fail for lack of space. Not each system has it, hence the test for
    // null.
    if (std::FILE* full = std::fopen("/dev/full", "w")) {
        EXPECT_EQ(write_output(full, text), 1);
        std::fclose(full);
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // Writing to a pipe whose read end is closed raises SIGPIPE, which by default ends the process
    // and the whole test run with it. Ignored, the write fails with an error that write_output can
    // report.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    std::FILE* closed = ::fdopen(fds[1], "w");
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(write_output(closed, text), 1);
    std::fclose(closed);
    // Restored only after fclose, which may try to write what is left in the buffer and would
    // raise the signal again.
    std::signal(SIGPIPE, previous);
#endif
    // A stream opened for reading fails at the write itself, and the roster's bytes stay as they
    // are.
    std::FILE* read_only = std::fopen("squad0.sqf", "rb");
    if (read_only != nullptr) {
        EXPECT_EQ(write_output(read_only, text), 1) << "a stream not open for writing";
        std::fclose(read_only);
    }
}

// The spreadsheet's form: UTF-16LE after its byte-order mark, CR LF, each
// code point as one unit or a surrogate pair.
TEST(ExcelText, UnitsOfEachKindOfCharacter)
{
    // The expected strings carry zero bytes, so their lengths are given: without one, the string
    // would end at the first zero. The 12 are the two bytes of the mark and five units of two, the
    // line end having become CR and LF.
    const struct {
        std::string utf8;
        std::string bytes;
    } cases[] = {
        {"", std::string("\xff\xfe")},
        {"a\tb\n", std::string("\xff\xfe"
                               "a\0\t\0b\0\r\0\n\0",
                               12)},
        {"\xc3\x84", std::string("\xff\xfe\xc4\0", 4)},                   // A with diaeresis
        {"\xe2\x97\x8b", std::string("\xff\xfe\xcb\x25", 4)},             // a white circle
        {"\xf0\x9f\x98\x80", std::string("\xff\xfe\x3d\xd8\x00\xde", 6)}, // beyond the BMP
    };
    for (const auto& c : cases)
        EXPECT_EQ(excel_bytes(c.utf8), c.bytes) << c.utf8;
}

// UTF-16LE after its mark back to UTF-8 with LF, for reading a written file.
std::string from_excel(const bytes& b)
{
    EXPECT_GE(b.size(), 2u);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xFE);
    std::string out;
    for (std::size_t i = 2; i + 1 < b.size(); i += 2) {
        // The low byte comes first, so CB 25 is 0x25CB.
        char32_t u = static_cast<char32_t>(b[i] | (b[i + 1] << 8));
        // A high surrogate takes the next unit with it. D83D and DE00 give 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600, and the extra step of 2 passes over the second unit.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
            u = 0x10000 + ((u - 0xD800) << 10) + ((b[i + 2] | (b[i + 3] << 8)) - 0xDC00);
            i += 2;
        }
        // Dropping CR turns the CR LF pairs back into the single LF of the dump's own text, so the
        // two can be compared directly.
        if (u == '\r')
            continue;
        char buf[4];
        out.append(buf, utf8_encode(u, buf));
    }
    return out;
}

// The Excel table is the CSV's cells parted by tabs; a name with a comma
// is no longer quoted for it, one that a spreadsheet would run still is.
TEST_F(Dump, TheExcelTableIsTheCsvsCellsInASpreadsheetsForm)
{
    // One name for both rules: the comma alone would need quotes in the CSV but not between tabs,
    // while the leading = needs them in either.
    name_first_pilot("=1+1,X\x8e"); // a comma and an A with diaeresis
    for (const auto& [csv, excel] : {std::pair{dump_format::csv, dump_format::excel},
                                     std::pair{dump_format::csv_supply, dump_format::excel_supply}}) {
        // The CSV is read first and serves as the expected table; the Excel dump then replaces it
        // in out_.
        ASSERT_EQ(dump(csv), 0) << why_;
        csv_rows want;
        ASSERT_TRUE(read_csv(out_, want));
        ASSERT_EQ(dump(excel), 0) << why_;
        output_file file;
        ASSERT_TRUE(output_file_of("table.txt", file, why_)) << why_;
        ASSERT_EQ(write_output_file(file, excel_bytes(out_)), 0);
        const std::string text = from_excel(read_whole_file("table.txt"));
        EXPECT_EQ(text, out_);
        std::size_t at = 0;
        for (const std::vector<std::string>& row : want) {
            const std::size_t end = text.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            std::string line;
            // read_csv has taken the quotes off, so they are put back for the one kind of cell
            // that keeps them, one that starts with '=. The other cells stand bare between tabs.
            for (std::size_t i = 0; i < row.size(); ++i)
                line += (i == 0 ? "" : "\t") + (row[i].rfind("'=", 0) == 0 ? "\"" + row[i] + "\"" : row[i]);
            EXPECT_EQ(text.substr(at, end - at), line);
            at = end + 1;
        }
        // The end of the last expected row must be the end of the text, so no further row can hide
        // there.
        EXPECT_EQ(at, text.size());
    }
}

// --output writes the whole file or leaves it as it was, never a part, and
// never the game's own files.
TEST_F(Dump, AnOutputFileIsWrittenWholeOrNotAtAll)
{
    ASSERT_EQ(dump(dump_format::csv), 0);
    const std::string table = out_;
    output_file file;
    // The target is settled before roster.csv exists; a name without a file yet is accepted, as
    // long as its folder is there.
    ASSERT_TRUE(output_file_of("roster.csv", file, why_));
    write_whole_file("roster.csv", bytes{'o', 'l', 'd'});
    // Counts the file calls of one good write over an existing file, the same situation as in the
    // loop, so that each of them can be failed in turn.
    file_fault_plan watch;
    file_faults_arm(watch);
    ASSERT_EQ(write_output_file(file, table), 0);
    const long calls = file_faults_calls();
    file_faults_disarm();
    ASSERT_GT(calls, 4);
    const bytes whole(table.begin(), table.end());
    for (const int error : {EIO, ENOSPC, 0}) {
        for (long n = 1; n <= calls; ++n) {
            SCOPED_TRACE(std::to_string(error) + " at call " + std::to_string(n));
            // Back to the old contents before arming, so that each round starts alike and this
            // write is not hit by the fault itself.
            write_whole_file("roster.csv", bytes{'o', 'l', 'd'});
            file_fault_plan plan;
            plan.fail_call = n;
            plan.error = error;
            file_faults_arm(plan);
            const int status = write_output_file(file, table);
            file_faults_disarm();
            const bytes now = read_whole_file("roster.csv");
            if (status == 0)
                EXPECT_TRUE(now == whole);
            else
                EXPECT_EQ(status, 1);
            // Checked for status 1 too: after a failure the file may hold the old bytes or the
            // complete new ones, but no mixture and no part.
            EXPECT_TRUE(now == whole || now == (bytes{'o', 'l', 'd'}));
            // No file with .part in its name may stay behind, whichever call failed.
            for (const auto& entry : std::filesystem::directory_iterator("."))
                EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
        }
    }
    EXPECT_TRUE(read_files(demo_files()) == demo_files()) << "the game's files as they were";

    // The game's own files, in any case, are refused; the same names
    // elsewhere are files like any other.
    for (const char* name : {"squad0.sqf", "SQUAD5.CAF", "SqdNames.Stf"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(output_file_of(name, file, why_));
        EXPECT_EQ(write_output_file(file, table), 2);
    }
    EXPECT_TRUE(read_files(demo_files()) == demo_files());
    std::filesystem::create_directory("elsewhere");
    ASSERT_TRUE(output_file_of("elsewhere/squad0.sqf", file, why_));
    EXPECT_EQ(write_output_file(file, table), 0);
    // A folder that is not there, and two paths that name a folder instead of a file: these fail
    // before anything is written.
    for (const char* bad : {"no/such/folder/x.csv", "elsewhere/", "elsewhere/.."}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(output_file_of(bad, file, why_));
    }
}

} // namespace

namespace {

// --- The debrief

// A demo folder whose squadron 0 is in the history as its files hold it.
class Debrief : public Dump {
protected:
    // The order counts: the demo files must exist before they are read, and the history's place is
    // set before the history starts, so that it is kept inside the scratch folder. The note made
    // last is entry 0.1, which the tests below compare with.
    void SetUp() override
    {
        Dump::SetUp();
        portable::set_env("WINGDESK_HISTORY", (dir_.path() + "/history").c_str());
        ASSERT_TRUE(history_start());
        squadron_bytes now;
        ASSERT_TRUE(squadron_read_bytes(0, now));
        ASSERT_TRUE(history_note(0, history_event::loaded, "SEA DRAGONS", now));
    }
    // Undone in reverse: the history is stopped while its folder is still in place, and the base
    // class clears up last.
    void TearDown() override
    {
        history_stop();
        portable::unset_env("WINGDESK_HISTORY");
        Dump::TearDown();
    }
    // Without an id each squadron is compared with its newest entry; with one such as "0.1", only
    // that entry's squadron is.
    int diff(const char* id = nullptr, bool json = false)
    {
        return diff_squadrons(id, json, glyph_set{}, out_, why_);
    }
    // The lines of squadron 0's part of the debrief, after its title.
    std::vector<std::string> squadron0_lines()
    {
        std::vector<std::string> lines;
        for (std::size_t at = 0, nl; (nl = out_.find('\n', at)) != std::string::npos; at = nl + 1) {
            const std::string line = out_.substr(at, nl - at);
            // The next squadron's title ends the part. Its own lines are indented as well and
            // would otherwise be counted as squadron 0's.
            if (line.rfind("Squadron 1", 0) == 0)
                break;
            if (line.rfind("  ", 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }
    // Hands both files' bytes to the edit and writes both back, even if only one was changed. The
    // edit is a plain function pointer, so a lambda passed here cannot capture anything.
    void change_files(void (*edit)(bytes& roster, bytes& camp))
    {
        bytes r = roster(0), c = camp(0);
        edit(r, c);
        write_whole_file("squad0.sqf", r);
        write_whole_file("squad0.caf", c);
    }
};

// The start of slot 0's record; the offsets added to it are those used in pilot_in.
unsigned char* first_pilot(bytes& roster) { return roster.data() + RECORDS_AT; }

TEST_F(Debrief, EachChangeGivesItsLine)
{
    // The demo's first pilot: CHANDLER (BOOMERANG), COMMANDER, 150 missions,
    // skills 76 94 90, fatigue 30, FATIGUED, picture 8, one Air Force Cross,
    // seven CLASS A FIGHTERS, one SOFT TARGETS; 124 AIM-9M; fuel 375000.
    const struct {
        // One edit of the raw bytes and the full list of lines it must give. Levels show old and
        // new values, while medals, kills and fuel show only the difference.
        const char* what;
        void (*edit)(bytes& roster, bytes& camp);
        std::vector<std::string> lines;
    } cases[] = {
        {"a mission",
         [](bytes& r, bytes&) { first_pilot(r)[39] = 151; },
         {"  CHANDLER (BOOMERANG): missions 150 -> 151"}},
        {"a rank",
         [](bytes& r, bytes&) { first_pilot(r)[1] = 3; },
         {"  CHANDLER (BOOMERANG): rank COMMANDER -> LT. COMMANDER"}},
        {"the skills",
         [](bytes& r, bytes&) {
             first_pilot(r)[34] = 80;
             first_pilot(r)[35] = 90;
             first_pilot(r)[36] = 91;
         },
         {"  CHANDLER (BOOMERANG): dogfighting 76 -> 80", "  CHANDLER (BOOMERANG): bombing 94 -> 90",
          "  CHANDLER (BOOMERANG): flying 90 -> 91"}},
        {"fatigue",
         [](bytes& r, bytes&) { first_pilot(r)[37] = 95; },
         {"  CHANDLER (BOOMERANG): fatigue 30 -> 95"}},
        {"shot down",
         [](bytes& r, bytes&) { first_pilot(r)[38] = 3; },
         {"  CHANDLER (BOOMERANG): FATIGUED -> KIA"}},
        {"a picture",
         [](bytes& r, bytes&) { first_pilot(r)[0] = 9; },
         {"  CHANDLER (BOOMERANG): picture 8 -> 9"}},
        {"a medal",
         [](bytes& r, bytes&) { first_pilot(r)[52 + 2] = 1; },
         {"  CHANDLER (BOOMERANG): Silver Star +1"}},
        {"kills",
         [](bytes& r, bytes&) {
             first_pilot(r)[40] = 9;
             // Byte 62 is the last of the ground kills. Taking one away shows that a loss is
             // reported with its sign, like a gain.
             first_pilot(r)[62] = 0;
         },
         {"  CHANDLER (BOOMERANG): CLASS A FIGHTERS +2", "  CHANDLER (BOOMERANG): SOFT TARGETS -1"}},
        {"missiles fired", [](bytes&, bytes& c) { c[SUPPLY_AT + 4 + 2] = 100; }, {"  AIM-9M 124 -> 100"}},
        {"fuel burnt",
         [](bytes&, bytes& c) { put_le(c, SUPPLY_AT + 42, 375000 - 71000, 4); },
         {"  fuel -71000"}},
        {"an aircraft lost",
         [](bytes&, bytes& c) { c[AIRCRAFT_AT] = 10; },
         {"  # of F/A-18 Hornets 11 -> 10"}},
        // Every record is compared, past the count too: the count is a line
        // of its own, and moves no pilot in or out.
        {"the count down", [](bytes& r, bytes&) { put_le(r, COUNT_AT, 25, 2); }, {"  pilots 26 -> 25"}},
        {"the count up", [](bytes& r, bytes&) { put_le(r, COUNT_AT, 27, 2); }, {"  pilots 26 -> 27"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the files, so each edit is measured alone against entry 0.1.
        write_files(demo_files());
        change_files(c.edit);
        ASSERT_EQ(diff(), 0) << why_;
        // Only the start of the title is compared, because the entry's time follows and differs
        // from run to run.
        EXPECT_EQ(out_.rfind("Squadron 0 (SEA DRAGONS), since entry 0.1 of ", 0), 0u) << out_;
        EXPECT_EQ(squadron0_lines(), c.lines) << out_;
    }
}

TEST_F(Debrief, ASortOrNothingGivesNoChange)
{
    ASSERT_EQ(diff(), 0) << why_;
    EXPECT_EQ(out_.rfind("Squadron 0 (SEA DRAGONS): no change since entry 0.1 of ", 0), 0u) << out_;
    EXPECT_NE(out_.find("Squadron 1 (NIGHT RAVENS): no entry in the campaign history; now 28 pilots\n"),
              std::string::npos)
        << out_;

    // The 26 pilots in reverse order, as a sort leaves them.
    change_files([](bytes& r, bytes&) {
        // Swaps whole 66-byte records, slot 0 with 25, 1 with 24 and so on up to 12 with 13. The
        // four records past the count stay in place.
        for (int i = 0, j = 25; i < j; ++i, --j)
            std::swap_ranges(r.begin() + RECORDS_AT + 66 * i, r.begin() + RECORDS_AT + 66 * (i + 1),
                             r.begin() + RECORDS_AT + 66 * j);
    });
    ASSERT_EQ(diff(), 0);
    // The debrief must therefore find a pilot by who he is and not by his slot; compared slot by
    // slot, this would be a page of changes.
    EXPECT_EQ(out_.rfind("Squadron 0 (SEA DRAGONS): no change since entry 0.1 of ", 0), 0u) << out_;
}

// Bytes the files carry but no screen shows: a change of them is no line of
// the debrief, yet the history's summary, told from the same changes, says
// that the pilot or the supplies changed.
TEST_F(Debrief, BytesNoScreenShowsAreChangesOfTheSummaryOnly)
{
    // lines is what the debrief must show and summary what the history must say of the same edit.
    // The XOR with 0x81 flips two bits, so the byte differs whatever the demo holds there.
    const struct {
        const char* what;
        void (*edit)(bytes& roster, bytes& camp);
        std::vector<std::string> lines;
        const char* summary;
    } cases[] = {
        {"a byte of the record between the kills and the medals",
         [](bytes& r, bytes&) { first_pilot(r)[47] ^= 0x81; },
         {},
         "CHANDLER changed"},
        {"the last byte of the record",
         [](bytes& r, bytes&) { first_pilot(r)[65] ^= 0x81; },
         {},
         "CHANDLER changed"},
        {"the ECM pods' high byte",
         [](bytes&, bytes& c) { c[SUPPLY_AT + 41] ^= 0x81; },
         {},
         "supplies changed"},
        {"a slot's second byte, and the fuel",
         [](bytes&, bytes& c) {
             // The second byte of slot 7. The dump reads only the first byte of a slot, so this
             // one shows up nowhere but in the summary.
             c[SUPPLY_AT + 4 + 2 * 7 + 1] ^= 0x81;
             put_le(c, SUPPLY_AT + 42, 375000 - 71000, 4);
         },
         {"  fuel -71000"},
         "supplies changed; fuel -71000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_files(demo_files());
        squadron_bytes before, after;
        ASSERT_TRUE(squadron_read_bytes(0, before));
        change_files(c.edit);
        ASSERT_TRUE(squadron_read_bytes(0, after));
        ASSERT_EQ(diff(), 0) << why_;
        EXPECT_EQ(squadron0_lines(), c.lines) << out_;
        if (c.lines.empty()) {
            EXPECT_EQ(out_.rfind("Squadron 0 (SEA DRAGONS): no change since entry 0.1 of ", 0), 0u) << out_;
        }
        // The summary is made straight from the two sets of bytes, without going through the
        // stored entry.
        EXPECT_EQ(history_changes(&before, after), c.summary);
    }
}

// Three edits give three items, the pilot's changes first and the squadron's after them.
TEST_F(Debrief, JsonListsEachChange)
{
    change_files([](bytes& r, bytes& c) {
        first_pilot(r)[38] = 3;
        first_pilot(r)[40] = 9;
        put_le(c, SUPPLY_AT + 42, 375000 - 71000, 4);
    });
    ASSERT_EQ(diff(nullptr, true), 0) << why_;
    json all;
    ASSERT_TRUE(json_reader(out_).read(all)) << out_;
    ASSERT_EQ(all.items.size(), 3u) << out_;
    const json& kia = all.items[0];
    EXPECT_EQ(kia["squadron"].n, 0);
    EXPECT_EQ(kia["pilot"].s, "CHANDLER (BOOMERANG)");
    EXPECT_EQ(kia["field"].s, "status");
    EXPECT_EQ(kia["old"].s, "FATIGUED");
    EXPECT_EQ(kia["new"].s, "KIA");
    EXPECT_EQ(all.items[1]["field"].s, "CLASS A FIGHTERS");
    EXPECT_EQ(all.items[1]["old"].n, 7);
    EXPECT_EQ(all.items[1]["new"].n, 9);
    // A change of the supplies belongs to no pilot, and the member is there as null instead of
    // being left out.
    EXPECT_EQ(all.items[2]["pilot"].kind, json::null);
    EXPECT_EQ(all.items[2]["field"].s, "FUEL REMAINING");
    // The text shows only the difference for fuel; the JSON carries both values as numbers, and
    // the difference follows from them.
    EXPECT_EQ(all.items[2]["new"].n - all.items[2]["old"].n, -71000);
}

TEST_F(Debrief, AnEntryNamedOrNotThere)
{
    change_files([](bytes& r, bytes&) { first_pilot(r)[39] = 151; });
    ASSERT_EQ(diff("0.1"), 0) << why_;
    EXPECT_EQ(squadron0_lines(), (std::vector<std::string>{"  CHANDLER (BOOMERANG): missions 150 -> 151"}));
    EXPECT_EQ(out_.find("Squadron 1"), std::string::npos) << "only the entry's squadron";

    // An entry not yet written, one of a squadron without history, a squadron that does not exist,
    // and two strings that are no id all get the same answer.
    for (const char* id : {"0.2", "1.1", "9.1", "x", ""}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(diff(id), 2);
        EXPECT_NE(why_.find("no such entry"), std::string::npos) << why_;
    }
    // A damaged entry is skipped: the squadron has no entry left to compare.
    bytes stored = read_whole_file(history_file());
    // Flips all the bits of one byte near the end, inside the only entry. The history as a whole
    // remains readable, so the status is still 0.
    stored[stored.size() - 5] ^= 0xFF;
    write_whole_file(history_file(), stored);
    ASSERT_EQ(diff(), 0) << why_;
    EXPECT_EQ(out_.rfind("Squadron 0 (SEA DRAGONS): no entry in the campaign history; now 26 pilots\n", 0),
              0u)
        << out_;
    // Here the file as a whole is not a history, which is status 2, unlike one damaged entry in a
    // good file.
    write_whole_file(history_file(), bytes(100, 'x'));
    EXPECT_EQ(diff(), 2) << "a history that is not one";
    std::remove("squad2.caf");
    // An empty history file is no error. The status 1 comes from the campaign file just removed.
    write_whole_file(history_file(), bytes());
    EXPECT_EQ(diff(), 1);
    EXPECT_TRUE(out_.empty());
}

} // namespace

namespace {

// --- Every pilot's story: the roster edited as the editor edits it (the
// codec, the recount and its re-sort, the sort menu, Auto Restore), then
// the debrief's lines and the history's summary of it.

// The demo's squadron 0 by slot (from 0): 6 THORNTON (SLIDER), LIEUTENANT,
// ACTIVE, 70 missions; 7 DONOVAN (SNAKEBITE); 19 NAKAMURA (TYPHOON); 26
// YOUNGBLOOD (LOBO), POW; 26 pilots on duty.
void name(PILOT& p, const char* text)
{
    // Sixteen characters and the terminator; a longer text is cut by snprintf and not written past
    // the buffer.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%s", text);
    p.set_name(buf);
}
void callsign(PILOT& p, const char* text)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%s", text);
    p.set_callsign(buf);
}
void killed_with_a_purple_heart(PILOT* p, int& count)
{
    p[6].set_status(KIA);
    p[6].set_medal(6, static_cast<std::uint8_t>(p[6].get_medal(6) + 1));
    // Comes last, because it recounts and re-sorts the roster: after it p[6] may be another pilot,
    // and the status and the medal would go to the wrong man.
    handle_reactivation(p, count);
}
// A twin of THORNTON (SLIDER) in NAKAMURA's slot.
void twin(PILOT* p, int&)
{
    // With name and callsign equal, two records can no longer be told apart by name, so the cases
    // using this show that changes still go to the right one.
    name(p[19], "THORNTON");
    callsign(p[19], "SLIDER");
}

TEST_F(Debrief, EveryPilotsStoryGivesItsLines)
{
    // before shapes the roster that goes into the history and edit what is done to it afterwards.
    // lines is the debrief's account and summary the history's short form of the same change.
    const struct {
        const char* what;
        void (*before)(PILOT* p, int& count); // the entry's roster; null: the demo's
        void (*edit)(PILOT* p, int& count);
        std::vector<std::string> lines;
        const char* summary;
    } cases[] = {
        {"a KIA past the count, with a medal",
         nullptr,
         killed_with_a_purple_heart,
         {"  THORNTON (SLIDER): ACTIVE -> KIA", "  THORNTON (SLIDER): Purple Heart +1", "  pilots 26 -> 25"},
         "THORNTON ACTIVE -> KIA; pilots 26 -> 25"},
        {"a reactivation",
         nullptr,
         [](PILOT* p, int& count) {
             p[26].set_status(ACTIVE);
             handle_reactivation(p, count);
         },
         {"  YOUNGBLOOD (LOBO): POW -> ACTIVE", "  pilots 26 -> 27"},
         "YOUNGBLOOD POW -> ACTIVE; pilots 26 -> 27"},
        {"a sort",
         nullptr,
         [](PILOT* p, int& count) { sort_pilot_roster(p, static_cast<std::int16_t>(count), 3); },
         {},
         "no change"},
        {"Auto Restore to Active Duty",
         nullptr,
         [](PILOT* p, int& count) {
             auto_restore(p);
             // The count is set here and is no result of auto_restore: with the whole roster on
             // duty it is all 30 records. Of the 17 pilots listed the summary names the first and
             // counts the other 16.
             count = NUM_PILOT_RECORDS;
         },
         {"  CHANDLER (BOOMERANG): FATIGUED -> ACTIVE", "  LANDRY (OUTLAW): FATIGUED -> ACTIVE",
          "  MÄRTENS (VOODOO): FATIGUED -> ACTIVE", "  HASKELL (MONSOON): INJURED -> ACTIVE",
          "  FARRELL (SHARK): INJURED -> ACTIVE", "  SULLIVAN (TIDEWATER): FATIGUED -> ACTIVE",
          "  ZIMMERMAN (BOXER): FATIGUED -> ACTIVE", "  MERCER (STINGRAY): FATIGUED -> ACTIVE",
          "  JENSEN (RIPTIDE): FATIGUED -> ACTIVE", "  OKAFOR (GRIZZLY): FATIGUED -> ACTIVE",
          "  LAWSON (JOKER): FATIGUED -> ACTIVE", "  ADAMS (RECKLESS): FATIGUED -> ACTIVE",
          "  OSBORNE (IRONSIDES): FATIGUED -> ACTIVE", "  YOUNGBLOOD (LOBO): POW -> ACTIVE",
          "  HALLORAN (ANVIL): KIA -> ACTIVE", "  WHITAKER (CROSSBOW): COURT MARSHALLED -> ACTIVE",
          "  WOJCIK (CHAPLAIN): MIA -> ACTIVE", "  pilots 26 -> 30"},
         "CHANDLER FATIGUED -> ACTIVE; 16 others changed; pilots 26 -> 30"},
        {"a rename of the name, and a mission",
         nullptr,
         [](PILOT* p, int&) {
             // The callsign stays, so he is still the same pilot and his mission is told on the
             // line of the rename.
             name(p[7], "MORGAN");
             p[7].set_num_missions(static_cast<std::int16_t>(p[7].get_num_missions() + 1));
         },
         {"  SLOT 8: DONOVAN (SNAKEBITE) renamed MORGAN (SNAKEBITE); missions +1"},
         "DONOVAN (SNAKEBITE) renamed MORGAN (SNAKEBITE); MORGAN missions"},
        {"a rename of the callsign",
         nullptr,
         [](PILOT* p, int&) { callsign(p[6], "ACE"); },
         {"  SLOT 7: THORNTON (SLIDER) renamed THORNTON (ACE)"},
         "THORNTON (SLIDER) renamed THORNTON (ACE)"},
        {"both renamed, nothing else changed",
         nullptr,
         [](PILOT* p, int&) {
             // With both names new, the rest of the record being unchanged is what still marks him
             // as the same pilot. The next case changes the missions too and gets "joined" and
             // "gone" instead.
             name(p[6], "MORGAN");
             callsign(p[6], "BLADE");
         },
         {"  SLOT 7: THORNTON (SLIDER) renamed MORGAN (BLADE)"},
         "THORNTON (SLIDER) renamed MORGAN (BLADE)"},
        {"both renamed and a mission: another pilot",
         nullptr,
         [](PILOT* p, int&) {
             name(p[6], "MORGAN");
             callsign(p[6], "BLADE");
             p[6].set_num_missions(0);
         },
         {"  MORGAN (BLADE): joined", "  THORNTON (SLIDER): gone"},
         "MORGAN joined; THORNTON gone"},
        {"a rename and a KIA in one visit, re-sorted",
         nullptr,
         [](PILOT* p, int& count) {
             // Done before the re-sort, while slot index 7 is still DONOVAN. Once THORNTON has
             // dropped out above him he moves up one, hence SLOT 7 in the expected line and not 8.
             name(p[7], "MORGAN");
             killed_with_a_purple_heart(p, count);
         },
         {"  SLOT 7: DONOVAN (SNAKEBITE) renamed MORGAN (SNAKEBITE)", "  THORNTON (SLIDER): ACTIVE -> KIA",
          "  THORNTON (SLIDER): Purple Heart +1", "  pilots 26 -> 25"},
         "DONOVAN (SNAKEBITE) renamed MORGAN (SNAKEBITE); THORNTON ACTIVE -> KIA; pilots 26 -> 25"},
        {"twins, the second flies a mission",
         twin,
         [](PILOT* p, int&) { p[19].set_num_missions(12); },
         {"  THORNTON (SLIDER): missions 11 -> 12"},
         "THORNTON missions"},
        {"twins, the first is renamed",
         twin,
         [](PILOT* p, int&) { callsign(p[6], "ACE"); },
         {"  SLOT 7: THORNTON (SLIDER) renamed THORNTON (ACE)"},
         "THORNTON (SLIDER) renamed THORNTON (ACE)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_files(demo_files());
        if (c.before != nullptr)
            edit_roster(c.before);
        squadron_bytes before, after;
        ASSERT_TRUE(squadron_read_bytes(0, before));
        // Made after the before step, so the newest entry, the one the debrief compares with,
        // holds this case's starting roster.
        ASSERT_TRUE(history_note(0, history_event::loaded, "SEA DRAGONS", before));
        edit_roster(c.edit);
        ASSERT_TRUE(squadron_read_bytes(0, after));
        ASSERT_EQ(diff(), 0) << why_;
        EXPECT_EQ(squadron0_lines(), c.lines) << out_;
        EXPECT_EQ(history_changes(&before, after), c.summary);
    }
}

// What the text puts on one line, the rename and the missions, is two items here. Both carry the
// pilot's new name.
TEST_F(Debrief, ARenamesJsonNamesBoth)
{
    edit_roster([](PILOT* p, int&) {
        name(p[7], "MORGAN");
        p[7].set_num_missions(97);
    });
    ASSERT_EQ(diff(nullptr, true), 0) << why_;
    json all;
    ASSERT_TRUE(json_reader(out_).read(all)) << out_;
    ASSERT_EQ(all.items.size(), 2u) << out_;
    EXPECT_EQ(all.items[0]["pilot"].s, "MORGAN (SNAKEBITE)");
    EXPECT_EQ(all.items[0]["field"].s, "renamed");
    EXPECT_EQ(all.items[0]["old"].s, "DONOVAN (SNAKEBITE)");
    EXPECT_EQ(all.items[0]["new"].s, "MORGAN (SNAKEBITE)");
    EXPECT_EQ(all.items[1]["pilot"].s, "MORGAN (SNAKEBITE)");
    EXPECT_EQ(all.items[1]["field"].s, "missions");
    EXPECT_EQ(all.items[1]["new"].n, 97);
}

TEST_F(Debrief, OneSquadronOrAUsageError)
{
    // The whole output is compared, so nothing about the other squadrons may appear.
    ASSERT_EQ(diff_squadrons(nullptr, false, glyph_set{}, out_, why_, 1), 0) << why_;
    EXPECT_EQ(out_, "Squadron 1 (NIGHT RAVENS): no entry in the campaign history; now 28 pilots\n");
    ASSERT_EQ(diff_squadrons("0.1", false, glyph_set{}, out_, why_, 0), 0) << why_;
    EXPECT_EQ(out_.rfind("Squadron 0 (SEA DRAGONS): no change since entry 0.1", 0), 0u) << out_;
    // The refusals name the folder, which is a different scratch folder in each run, so the
    // expected text has to be put together here.
    const std::string here = std::filesystem::current_path().string();
    const struct {
        const char* id;
        int only;
        std::string why;
    } refused[] = {
        {nullptr, 5, "no squadron 5 in " + here + ": it has squadrons 0 to 4"},
        {nullptr, 7, "no squadron 7 in " + here + ": it has squadrons 0 to 4"},
        {"0.1", 1, "entry 0.1 is of squadron 0, not of squadron 1"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(diff_squadrons(r.id, false, glyph_set{}, out_, why_, r.only), 2);
        EXPECT_EQ(why_, r.why);
    }
    // The dump must refuse the same number in the same words as the debrief.
    EXPECT_EQ(dump(dump_format::text, 5), 2);
    EXPECT_EQ(why_, "no squadron 5 in " + here + ": it has squadrons 0 to 4");
}

} // namespace

namespace {

// --- A pilot's career through the history's entries

class Career : public Debrief {
protected:
    // The files as they are now kept as the squadron's next entry.
    void note()
    {
        // Takes the bytes from the disk, so an edit has to be written before note() is called.
        // Each call adds the next number: 0.2, 0.3 and so on.
        squadron_bytes b;
        ASSERT_TRUE(squadron_read_bytes(0, b));
        ASSERT_TRUE(history_note(0, history_event::saved, "SEA DRAGONS", b));
    }
    // An empty callsign matches any and an only of -1 searches all squadrons. The order of the
    // parameters differs from that of career_lines.
    int career(const std::string& name, const std::string& callsign = "", bool json = false, int only = -1)
    {
        return career_lines(name, callsign, only, json, glyph_set{}, out_, why_);
    }
    // "  ID     TIME  " as the career heads entry ID's line.
    std::string head(const char* id)
    {
        // The time is taken from the stored entry and formatted as local time, so the expected
        // text holds for any clock and time zone.
        history_scan scan;
        std::string why;
        EXPECT_EQ(history_read(scan, why), history_status::ok) << why;
        for (const history_entry& e : scan.entries)
            if (history_id(e) == id) {
                char text[64];
                std::snprintf(text, sizeof text, "  %-6s %s  ", id, history_local_time(e.time));
                return text;
            }
        ADD_FAILURE() << "no entry " << id;
        return "";
    }
    // THORNTON (SLIDER) through seven more entries: a mission and a medal,
    // a sort, shot down (and re-sorted past the count), a new callsign,
    // reactivated, his record given to a new pilot, and back.
    void fly_his_career()
    {
        edit_roster([](PILOT* p, int&) {
            p[6].set_num_missions(71);
            p[6].set_medal(5, 4);
        });
        note(); // 0.2
        // After this sort THORNTON's slot is no longer known, which is why the later steps look
        // for him by name.
        edit_roster([](PILOT* p, int& count) { sort_pilot_roster(p, static_cast<std::int16_t>(count), 0); });
        note(); // 0.3
        edit_roster([](PILOT* p, int& count) {
            for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
                if (pilot_called(p[i], "THORNTON", "")) {
                    p[i].set_status(KIA);
                    p[i].set_medal(6, 1);
                }
            // Outside the loop, since re-sorting the roster while walking it could skip a pilot or
            // meet him twice.
            handle_reactivation(p, count);
        });
        note(); // 0.4
        edit_roster([](PILOT* p, int&) {
            for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
                if (pilot_called(p[i], "THORNTON", ""))
                    callsign(p[i], "ACE");
        });
        note(); // 0.5
        edit_roster([](PILOT* p, int& count) {
            for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
                if (pilot_called(p[i], "THORNTON", ""))
                    p[i].set_status(ACTIVE);
            handle_reactivation(p, count);
        });
        note(); // 0.6
        // The state of entry 0.6, kept so that it can be put back after his record has been given
        // away.
        squadron_bytes his;
        ASSERT_TRUE(squadron_read_bytes(0, his));
        edit_roster([](PILOT* p, int&) {
            for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
                if (pilot_called(p[i], "THORNTON", "")) {
                    // Name, callsign and missions all change. With fewer changes the record would
                    // count as a renamed THORNTON, and entry 0.7 would not say "gone".
                    name(p[i], "ROOKIE");
                    callsign(p[i], "NEWBIE");
                    p[i].set_num_missions(0);
                }
        });
        note(); // 0.7
        ASSERT_TRUE(squadron_write_bytes(0, his));
        note(); // 0.8
    }
};

TEST_F(Career, EachEntryWhereHeChangedThenHisTotals)
{
    fly_his_career();
    ASSERT_EQ(career("THORNTON"), 0) << why_;
    // Entry 0.3 has no line because a sort changes nothing about him. The totals come from the
    // newest entry and leave out medals and kills that are zero.
    const std::string want =
        "THORNTON (ACE) of squadron 0 (SEA DRAGONS):\n" + head("0.1") + "first entry\n" + head("0.2") +
        "missions 70 -> 71; Air Medal +1\n" + head("0.4") + "ACTIVE -> KIA; Purple Heart +1\n" + head("0.5") +
        "SLOT 27: THORNTON (SLIDER) renamed THORNTON (ACE)\n" + head("0.6") + "KIA -> ACTIVE\n" +
        head("0.7") + "gone\n" + head("0.8") + "joined\n" +
        "Totals at entry 0.8, slot 10: LIEUTENANT, ACTIVE, 71 missions, skills 84 70 59, fatigue 82; medals: "
        "Air Medal 4, "
        "Purple Heart 1; kills: CLASS A FIGHTERS 5, CLASS B FIGHTERS 5, STRIKE/BOMBERS 1, "
        "CAS/ATTACK AIRCRAFT 1, DIFFICULT TARGETS 6, HARDENED TARGETS 7, MEDIUM TARGETS 3\n";
    EXPECT_EQ(out_, want);

    // Asked by his callsign of then, or now, it is the same career.
    const std::string all = out_;
    ASSERT_EQ(career("THORNTON", "SLIDER"), 0) << why_;
    EXPECT_EQ(out_, all);
    ASSERT_EQ(career("THORNTON", "ACE", false, 0), 0) << why_;
    EXPECT_EQ(out_, all);

    ASSERT_EQ(career("THORNTON", "", true), 0) << why_;
    json list;
    ASSERT_TRUE(json_reader(out_).read(list)) << out_;
    // One item for the first entry, two each for 0.2 and 0.4, one each for 0.5 to 0.8, and the
    // totals last, at index 9.
    ASSERT_EQ(list.items.size(), 10u) << out_;
    EXPECT_EQ(list.items[1]["entry"].s, "0.2");
    EXPECT_EQ(list.items[1]["field"].s, "missions");
    EXPECT_EQ(list.items[1]["old"].n, 70);
    EXPECT_EQ(list.items[1]["new"].n, 71);
    // Only the length is checked, as the time itself differs from run to run.
    EXPECT_EQ(list.items[1]["time"].s.size(), 20u) << "YYYY-MM-DDTHH:MM:SSZ";
    EXPECT_EQ(list.items[3]["field"].s, "status");
    EXPECT_EQ(list.items[3]["new"].s, "KIA");
    EXPECT_EQ(list.items[5]["field"].s, "renamed");
    EXPECT_EQ(list.items[5]["new"].s, "THORNTON (ACE)");
    const json& totals = list.items[9]["totals"];
    EXPECT_EQ(totals["entry"].s, "0.8");
    EXPECT_EQ(totals["callsign"].s, "ACE");
    EXPECT_EQ(totals["missions"].n, 71);
    EXPECT_EQ(totals["medals"]["Purple Heart"].n, 1);
}

TEST_F(Career, TheRefusals)
{
    // NAKAMURA takes the name THORNTON and keeps his callsign, so the history now knows two pilots
    // of that name.
    edit_roster([](PILOT* p, int&) {
        name(p[19], "THORNTON");
        callsign(p[19], "TYPHOON");
    });
    note();
    const std::string here = std::filesystem::current_path().string();
    const struct {
        const char* name;
        const char* callsign;
        int only;
        std::string why;
    } refused[] = {
        {"NOBODY", "", -1, "no pilot NOBODY in the campaign history"},
        {"THORNTON", "ACE", 0, "no pilot THORNTON (ACE) in squadron 0's history"},
        {"THORNTON", "", -1,
         "several pilots are called THORNTON: THORNTON (SLIDER) of squadron 0, THORNTON (TYPHOON) of "
         "squadron 0; "
         "name one with --callsign=CALLSIGN or --squadron=K"},
        {"THORNTON", "", 5, "no squadron 5 in " + here + ": it has squadrons 0 to 4"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(career(r.name, r.callsign, false, r.only), 2);
        EXPECT_EQ(why_, r.why);
    }
    // The callsign settles which of the two is meant, and his career reaches back to when he was
    // called NAKAMURA.
    ASSERT_EQ(career("THORNTON", "TYPHOON"), 0) << why_;
    EXPECT_EQ(out_.rfind("THORNTON (TYPHOON) of squadron 0 (SEA DRAGONS):\n", 0), 0u) << out_;
    EXPECT_NE(out_.find("SLOT 20: NAKAMURA (TYPHOON) renamed THORNTON (TYPHOON)"), std::string::npos) << out_;
}

// A name as typed in the locale's character set, in the files' CP437.
TEST(AskedText, TypedTextInTheFilesCharacterSet)
{
    // A glyph_set built without arguments stands for UTF-8; the other two are made from the names
    // of their character sets.
    const glyph_set utf8, latin1 = glyph_set::for_codeset("ISO-8859-1"), ascii = glyph_set::for_codeset("C");
    const struct {
        const char* typed;
        const glyph_set* set;
        bool ok;
        std::string cp437;
    } cases[] = {
        {"Märtens", &utf8, true, "M\x84RTENS"}, // upper-cased as the roster stores names: a to z
        {"M\xC4RTENS", &latin1, true, "M\x8ERTENS"},
        {"thornton", &ascii, true, "THORNTON"},
        {"M\xC3", &utf8, false, ""},        // a character cut short
        {"\xE2\x82\xAC", &utf8, false, ""}, // the euro sign: no CP437 form
        {"A\tB", &utf8, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string out;
        // out is compared only on success; after a refusal its contents are left open.
        EXPECT_EQ(asked_text(c.typed, *c.set, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.cp437);
        }
    }
    // Either finds the demo's MÄRTENS (VOODOO).
    PILOT p;
    // Arrays and not literals, since the setters are given char pointers that need not be const.
    char name[] = "M\x8ERTENS", callsign[] = "VOODOO";
    p.set_name(name);
    p.set_callsign(callsign);
    // The typed form has the small letter, 0x84, and the roster the capital, 0x8E. The match must
    // bridge that, as it does the case of the callsign, yet a plain A is still a different letter.
    EXPECT_TRUE(pilot_called(p, "M\x84RTENS", "voodoo"));
    EXPECT_FALSE(pilot_called(p, "MARTENS", ""));
}

} // namespace
