/*
 * Sorts coders into named classes by their flags, along two independent splits: may use a device
 * or not, wrapper or not. A coder thus falls in exactly two classes: a hybrid wrapper is in
 * "@hardware" and "@wrapper".
 */
#include <Dravik/Host/CoderClasses.h>

#include <algorithm>

namespace Dravik::Host {

namespace {

constexpr std::string_view kHardware = "@hardware";
constexpr std::string_view kSoftware = "@software";
constexpr std::string_view kWrapper = "@wrapper";
constexpr std::string_view kNative = "@native";

// A hybrid coder may take a device, so a rule against hardware reaches it too.
bool MayUseDevice(const CoderInfo& coder) { return coder.hardware || coder.hybrid; }

} // namespace

// Tests the mark only: "@foo" passes here but fails IsKnownCoderClass().
bool IsCoderClassName(std::string_view name) { return !name.empty() && name.front() == kCoderClassMark; }

const std::vector<std::string_view>& CoderClassNames()
{
    static const std::vector<std::string_view> names{kHardware, kSoftware, kWrapper, kNative};
    return names;
}

bool IsKnownCoderClass(std::string_view className)
{
    const std::vector<std::string_view>& names = CoderClassNames();
    return std::find(names.begin(), names.end(), className) != names.end();
}

bool IsClassMember(std::string_view className, const CoderInfo& coder)
{
    // A name added to CoderClassNames() needs a branch here too, or it counts as known yet has no
    // members.
    if (className == kHardware)
        return MayUseDevice(coder);
    if (className == kSoftware)
        return !MayUseDevice(coder);
    if (className == kWrapper)
        return coder.wrapper;
    if (className == kNative)
        return !coder.wrapper;
    return false;
}

} // namespace Dravik::Host
