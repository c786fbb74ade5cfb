#include "SettingsLayout.h"

#include <algorithm>
#include <cstddef>

namespace Dravik::App::SettingsLayout {

const std::string SECTION_ORDER = "Order/";
const std::string SECTION_DISABLED = "Disabled/";
const std::string SECTION_EXCLUSIVE = "Exclusive/";

namespace {

constexpr bool IsDelimiter(char byte) { return byte == ',' || byte == ' '; }

template <typename Container> std::string Join(const Container& entries)
{
    std::string text;
    if (entries.empty())
        return text;
    // Sized first so that the text is allocated once.
    std::size_t length = entries.size() - 1;
    for (const std::string& entry : entries)
        length += entry.size();
    text.reserve(length);
    auto entry = entries.begin();
    text.append(*entry);
    for (++entry; entry != entries.end(); ++entry) {
        text.push_back(' ');
        text.append(*entry);
    }
    return text;
}

} // namespace

std::string ComposeKey(const std::string& prefix, const std::string& section, const std::string& codecId)
{
    std::string key;
    // reserve() throws std::length_error past max_size(), as appending would.
    key.reserve(prefix.size() + section.size() + codecId.size());
    key.append(prefix).append(section).append(codecId);
    return key;
}

std::vector<std::string> ReadNameList(const std::string& value)
{
    const char* const end = value.data() + value.size();
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(std::count_if(value.data(), end, IsDelimiter)) + 1);
    const char* start = value.data();
    for (const char* byte = start; byte != end; ++byte) {
        if (IsDelimiter(*byte)) {
            entries.emplace_back(start, byte);
            start = byte + 1;
        }
    }
    entries.emplace_back(start, end);
    return entries;
}

std::string WriteNameList(const std::vector<std::string>& entries) { return Join(entries); }

std::string WriteNameList(const std::set<std::string>& entries) { return Join(entries); }

} // namespace Dravik::App::SettingsLayout
