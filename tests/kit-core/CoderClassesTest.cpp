// Which coders a class name stands for, from the flags the registries keep.

#include <Dravik/Host/CoderClasses.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using Dravik::Host::CoderInfo;
using Dravik::Host::IsClassMember;
using Dravik::Host::IsCoderClassName;
using Dravik::Host::IsKnownCoderClass;

TEST(CoderClasses, EachClassTakesTheCodersItsFlagsSay)
{
    // The flags after the name are hardware, hybrid, wrapper and experimental. @hardware takes a
    // coder with either of the first two, @software one with neither, and @native one without the
    // wrapper flag. So vp9+vaapi is both hardware and native, and vp9_qsv is hardware through its
    // hybrid flag alone.
    const CoderInfo native{"vp9", false, false, false, false};
    const CoderInfo device{"vp9_cuvid", true, false, true, false};
    const CoderInfo path{"vp9+vaapi", true, false, false, false};
    const CoderInfo hybrid{"vp9_qsv", false, true, true, false};
    const CoderInfo library{"libvpx-vp9", false, false, true, false};
    const struct {
        // Refers to the locals above, so they must outlive the table.
        const CoderInfo& coder;
        bool hardware, software, wrapper, nativeClass;
    } cases[] = {
        {native, false, true, false, true}, {device, true, false, true, false},  {path, true, false, false, true},
        {hybrid, true, false, true, false}, {library, false, true, true, false},
    };
    for (const auto& c : cases) {
        const std::string name(c.coder.name);
        EXPECT_EQ(IsClassMember("@hardware", c.coder), c.hardware) << name;
        EXPECT_EQ(IsClassMember("@software", c.coder), c.software) << name;
        EXPECT_EQ(IsClassMember("@wrapper", c.coder), c.wrapper) << name;
        EXPECT_EQ(IsClassMember("@native", c.coder), c.nativeClass) << name;
        // An unknown class simply has no members.
        EXPECT_FALSE(IsClassMember("@gpu", c.coder)) << name;
    }
}

TEST(CoderClasses, OnlyTheFourDocumentedNamesAreKnown)
{
    for (const char* name : {"@hardware", "@software", "@wrapper", "@native"}) {
        EXPECT_TRUE(IsCoderClassName(name)) << name;
        EXPECT_TRUE(IsKnownCoderClass(name)) << name;
    }
    for (const char* name : {"@gpu", "@Hardware", "@", "hardware"})
        EXPECT_FALSE(IsKnownCoderClass(name)) << name;
    // IsCoderClassName judges the form of a name, its leading "@", while IsKnownCoderClass needs
    // an exact, case-sensitive match. "@gpu" passes the first and fails the second.
    EXPECT_TRUE(IsCoderClassName("@gpu"));
    EXPECT_FALSE(IsCoderClassName("hardware"));
    EXPECT_FALSE(IsCoderClassName(""));
}

} // namespace
