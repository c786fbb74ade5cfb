#include "SettingsLayout.h"

#include <cstddef>
#include <string>

namespace Dravik::App::SettingsLayout {

const std::string SECTION_ORDER = "Order/";
const std::string SECTION_DISABLED = "Disabled/";
const std::string SECTION_EXCLUSIVE = "Exclusive/";

namespace {

constexpr bool IsDelimiter(char byte) { return byte == ',' || byte == ' '; }

// Copies a part into a string that already has its final length; returns where the part ends.
char* Copy(char* out, const std::string& part)
{
    std::char_traits<char>::copy(out, part.data(), part.size());
    return out + part.size();
}

// Tallies blocks of up to 255 bytes in one byte each, which lets the compiler
// count sixteen or more bytes per step instead of widening every byte.
std::size_t CountDelimiters(const char* byte, const char* const end)
{
    std::size_t count = 0;
    while (byte != end) {
        const char* const blockEnd = end - byte > 255 ? byte + 255 : end;
        unsigned char tally = 0;
        for (; byte != blockEnd; ++byte)
            tally = static_cast<unsigned char>(tally + (IsDelimiter(*byte) ? 1 : 0));
        count += tally;
    }
    return count;
}

template <typename Container> std::string Join(const Container& entries)
{
    if (entries.empty())
        return std::string();
    std::size_t length = entries.size() - 1;
    for (const std::string& entry : entries)
        length += entry.size();
    // One allocation of the final length, already holding every separator;
    // the entries are then copied into the gaps between them.
    std::string text(length, ' ');
    char* out = text.data();
    for (const std::string& entry : entries)
        out = Copy(out, entry) + 1;
    return text;
}

} // namespace

std::string ComposeKey(const std::string& prefix, const std::string& section, const std::string& codecId)
{
    // One allocation of exactly the key's length, which throws std::length_error
    // past max_size() as appending would; the parts are then copied in place.
    std::string key(prefix.size() + section.size() + codecId.size(), '\0');
    Copy(Copy(Copy(key.data(), prefix), section), codecId);
    return key;
}

std::vector<std::string> ReadNameList(const std::string& value)
{
    const char* const end = value.data() + value.size();
    std::size_t delimiters = CountDelimiters(value.data(), end);
    std::vector<std::string> entries;
    entries.reserve(delimiters + 1);
    const char* start = value.data();
    // Each of the counted delimiters still lies ahead, so the scan needs no end check.
    for (; delimiters != 0; --delimiters) {
        const char* stop = start;
        while (!IsDelimiter(*stop))
            ++stop;
        entries.emplace_back(start, stop);
        start = stop + 1;
    }
    entries.emplace_back(start, end);
    return entries;
}

std::string WriteNameList(const std::vector<std::string>& entries) { return Join(entries); }

std::string WriteNameList(const std::set<std::string>& entries) { return Join(entries); }

} // namespace Dravik::App::SettingsLayout
