#pragma once

#include <Dravik/Host/CoderSelection.h>

#include <string_view>
#include <vector>

namespace Dravik::Host {

// A stored coder name that begins with this character names a class of coders, not one coder.
inline constexpr char kCoderClassMark = '@';

// Whether name is written as a class: it begins with kCoderClassMark.
bool IsCoderClassName(std::string_view name);

// The classes the kits expand, in the order the documentation lists them:
// "@hardware" (needs a device, or may run on one), "@software" (the rest),
// "@wrapper" (wraps an outside library or system API), "@native" (the framework's own).
const std::vector<std::string_view>& CoderClassNames();

// Whether className is one of CoderClassNames().
bool IsKnownCoderClass(std::string_view className);

// Whether coder belongs to className; false for a class that is not known.
bool IsClassMember(std::string_view className, const CoderInfo& coder);

} // namespace Dravik::Host
