#pragma once

#include <set>
#include <string>
#include <vector>

// The rules of the stored form: how a key is made and how a name list is read and written.
namespace Dravik::App::SettingsLayout {

extern const std::string SECTION_ORDER;     // "Order/"
extern const std::string SECTION_DISABLED;  // "Disabled/"
extern const std::string SECTION_EXCLUSIVE; // "Exclusive/"

// prefix + section + codecId, with nothing added, removed or escaped.
std::string ComposeKey(const std::string& prefix, const std::string& section, const std::string& codecId);

// Splits at every ',' and ' ' byte without merging adjacent ones; k delimiters
// give k + 1 entries. Callers skip the empty value, which is the empty list.
std::vector<std::string> ReadNameList(const std::string& value);

// The entries in container order joined by single spaces; no entries give "".
std::string WriteNameList(const std::vector<std::string>& entries);
std::string WriteNameList(const std::set<std::string>& entries);

} // namespace Dravik::App::SettingsLayout
