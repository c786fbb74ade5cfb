// Reading a name list must give exactly what boost::algorithm::split with
// is_any_of(", ") and token_compress_off gives, and what a plain walk over the
// bytes gives; writing and then reading must follow the round-trip rules.

#include "SettingsLayout.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using Dravik::App::SettingsLayout::ReadNameList;
using Dravik::App::SettingsLayout::WriteNameList;
using Names = std::vector<std::string>;

void Require(bool condition, const char* rule)
{
    if (!condition) {
        std::fprintf(stderr, "name list rule broken: %s\n", rule);
        std::abort();
    }
}

Names BoostSplit(const std::string& value)
{
    Names entries;
    boost::algorithm::split(entries, value, boost::algorithm::is_any_of(", "), boost::algorithm::token_compress_off);
    return entries;
}

// Each comma or space byte closes the entry being built and opens the next.
Names WalkBytes(const std::string& value)
{
    Names entries(1);
    for (const char byte : value) {
        if (byte == ',' || byte == ' ')
            entries.emplace_back();
        else
            entries.back().push_back(byte);
    }
    return entries;
}

bool HoldsDelimiter(const std::string& entry) { return entry.find_first_of(", ") != std::string::npos; }

// What reading the written form of entries gives back: each entry's own pieces, in order.
Names ReadBack(const Names& entries)
{
    Names pieces;
    for (const std::string& entry : entries)
        for (std::string& piece : BoostSplit(entry))
            pieces.push_back(std::move(piece));
    return pieces;
}

template <typename Container> void CheckWriteThenRead(const Container& entries)
{
    const std::string text = WriteNameList(entries);
    Require(text == boost::algorithm::join(entries, " "), "writing joins the entries with single spaces");
    const bool emptyText = entries.empty() || (entries.size() == 1 && entries.begin()->empty());
    Require(text.empty() == emptyText, "only no entries or one empty entry give the empty text");
    if (text.empty())
        return; // the empty text is the empty list; it is never split
    const Names read = ReadNameList(text);
    const Names pieces = ReadBack(Names(entries.begin(), entries.end()));
    Require(read == pieces, "reading the written text gives each entry's pieces in order");
    bool anyDelimiter = false;
    for (const std::string& entry : entries)
        anyDelimiter = anyDelimiter || HoldsDelimiter(entry);
    if (!anyDelimiter)
        Require(read == Names(entries.begin(), entries.end()), "entries without delimiters come back unchanged");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string value(reinterpret_cast<const char*>(data), size);

    const Names read = ReadNameList(value);
    Require(read == BoostSplit(value), "reading matches boost::algorithm::split");
    Require(read == WalkBytes(value), "reading matches the byte walk");
    std::size_t delimiters = 0;
    for (const char byte : value)
        delimiters += (byte == ',' || byte == ' ') ? 1 : 0;
    Require(read.size() == delimiters + 1, "k delimiter bytes give k + 1 entries");

    // The same bytes as a list to write: entries separated by line breaks, which
    // are name bytes to the library, so that entries may hold commas and spaces.
    Names entries;
    if (!value.empty())
        boost::algorithm::split(entries, value, boost::algorithm::is_any_of("\n"),
                                boost::algorithm::token_compress_off);
    CheckWriteThenRead(entries);
    CheckWriteThenRead(std::set<std::string>(entries.begin(), entries.end()));
    return 0;
}
