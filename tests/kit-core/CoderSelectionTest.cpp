// The selection step: one codec's policy applied to the coders the framework lists.

#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/CoderSelection.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Dravik::Host::Candidate;
using Dravik::Host::CodecPolicyEntry;
using Dravik::Host::CoderInfo;
using Dravik::Host::CoderSelection;
using Dravik::Host::CoderState;
using Dravik::Host::SelectCoders;
using Names = std::vector<std::string>;

// The vp9 decoders of a Debian build, in the framework's order, with their flags.
const std::vector<CoderInfo> VP9 = {
    {"vp9", false, false, false, false},       {"vp9_v4l2m2m", true, false, true, false},
    {"libvpx-vp9", false, false, true, false}, {"vp9_cuvid", true, false, true, false},
    {"vp9_qsv", false, true, true, false},
};

// The opus encoders: the framework's own is experimental.
const std::vector<CoderInfo> OPUS = {{"opus", false, false, false, true}, {"libopus", false, false, true, false}};

// The place matters only for Ordered and is dropped for the other states. It counts from 1, so the
// first ordered coder reads "ordered 1".
std::string Describe(CoderState state, std::size_t place)
{
    // There is no default label, so a compiler can warn when a new CoderState is not handled here.
    switch (state) {
    case CoderState::Exclusive:
        return "exclusive";
    case CoderState::Ordered:
        return "ordered " + std::to_string(place);
    case CoderState::Default:
        return "default";
    case CoderState::Disabled:
        return "disabled";
    case CoderState::PassedOver:
        return "passed over";
    }
    // Reached only by a value outside the enumerators above; without it such a value would run off
    // the end of a function that must return a string.
    return "?";
}

// Flattens the candidates to text in the order they are to be tried, so comparing two lists also
// checks that order. The "(experimental)" suffix brings the flag into the comparison: a candidate
// with the right name but the wrong flag fails.
Names Candidates(const CoderSelection& selection)
{
    Names names;
    for (const Candidate& candidate : selection.candidates)
        names.push_back(candidate.name + (candidate.experimental ? " (experimental)" : ""));
    return names;
}

// Gives one "NAME: STATE" line for each coder in the selection, including those that are not
// candidates. This is how a test tells a disabled coder from one passed over, as both are missing
// from the candidates.
Names States(const CoderSelection& selection)
{
    Names states;
    for (const auto& coder : selection.coders)
        states.push_back(coder.name + ": " + Describe(coder.state, coder.orderPlace));
    return states;
}

// One row of input (listed, policy) and the full result expected for it. Rows are filled by
// position, so a new field in the middle shifts the values of every row.
struct SelectionCase {
    const char* what;
    std::vector<CoderInfo> listed;
    // Its braces hold the order, the disabled names and the exclusive coder, in that sequence.
    CodecPolicyEntry policy;
    Names candidates;
    // True only when an exclusive coder is in force. An exclusive entry that is ignored, because
    // it is disabled or not listed, leaves this false and the order applies as usual.
    bool pinned;
    Names states; // every listed coder, in the framework's order
    // Compared as a whole, so wording and sequence both count: notes on the exclusive coder come
    // first, then those on the order, then those on the disabled names.
    Names notes;
};

// Two ways of counting meet in these rows. "ordered N" counts only the entries that take a place,
// while notes give the position in the stored order. With {"ffvp9", "", "vp9_qsv", "libvpx-vp9",
// "vp9_qsv"}, vp9_qsv is the third entry but "ordered 1", libvpx-vp9 is "ordered 2", and the
// repeat is reported at place 5. A disabled coder takes no place either: when vp9_v4l2m2m is
// ordered first but disabled, libvpx-vp9 behind it becomes "ordered 1". Under an exclusive coder,
// disabled coders still read "disabled" and the rest "passed over".
const SelectionCase SELECTION_CASES[] = {
    {"an empty policy keeps the framework's order",
     VP9,
     {},
     {"vp9", "vp9_v4l2m2m", "libvpx-vp9", "vp9_cuvid", "vp9_qsv"},
     false,
     {"vp9: default", "vp9_v4l2m2m: default", "libvpx-vp9: default", "vp9_cuvid: default", "vp9_qsv: default"},
     {}},
    {"ordered coders come first, the others follow in the framework's order",
     VP9,
     {{"libvpx-vp9", "vp9_cuvid"}, {}, ""},
     {"libvpx-vp9", "vp9_cuvid", "vp9", "vp9_v4l2m2m", "vp9_qsv"},
     false,
     {"vp9: default", "vp9_v4l2m2m: default", "libvpx-vp9: ordered 1", "vp9_cuvid: ordered 2", "vp9_qsv: default"},
     {}},
    {"unlisted, empty and repeated order entries are skipped and take no place",
     VP9,
     {{"ffvp9", "", "vp9_qsv", "libvpx-vp9", "vp9_qsv"}, {}, ""},
     {"vp9_qsv", "libvpx-vp9", "vp9", "vp9_v4l2m2m", "vp9_cuvid"},
     false,
     {"vp9: default", "vp9_v4l2m2m: default", "libvpx-vp9: ordered 2", "vp9_cuvid: default", "vp9_qsv: ordered 1"},
     {"Order \"ffvp9\": not listed for this codec, skipped", "Order entry 2: empty, skipped",
      "Order \"vp9_qsv\": repeated at place 5, only its first place counts"}},
    {"a disabled coder is never a candidate, even when ordered",
     VP9,
     {{"vp9_v4l2m2m", "libvpx-vp9"}, {"vp9_v4l2m2m", "vp9_cuvid"}, ""},
     {"libvpx-vp9", "vp9", "vp9_qsv"},
     false,
     {"vp9: default", "vp9_v4l2m2m: disabled", "libvpx-vp9: ordered 1", "vp9_cuvid: disabled", "vp9_qsv: default"},
     {"Order \"vp9_v4l2m2m\": disabled, so never a candidate"}},
    {"disabled names the framework does not list, and an empty one, are noted",
     VP9,
     {{}, {"", "hw_vp9", "vp9"}, ""},
     {"vp9_v4l2m2m", "libvpx-vp9", "vp9_cuvid", "vp9_qsv"},
     false,
     {"vp9: disabled", "vp9_v4l2m2m: default", "libvpx-vp9: default", "vp9_cuvid: default", "vp9_qsv: default"},
     {"Disabled: an empty name, skipped", "Disabled \"hw_vp9\": not listed for this codec, skipped"}},
    {"every coder disabled leaves no candidate",
     OPUS,
     {{}, {"opus", "libopus"}, ""},
     {},
     false,
     {"opus: disabled", "libopus: disabled"},
     {"Disabled \"opus\": experimental and not ordered, so never a candidate anyway"}},
    {"an exclusive coder is the only candidate; order and other disabled coders have no effect",
     VP9,
     {{"vp9", "libvpx-vp9"}, {"vp9_cuvid"}, "libvpx-vp9"},
     {"libvpx-vp9"},
     true,
     {"vp9: passed over", "vp9_v4l2m2m: passed over", "libvpx-vp9: exclusive", "vp9_cuvid: disabled",
      "vp9_qsv: passed over"},
     {"Order \"vp9\": no effect while \"libvpx-vp9\" is exclusive",
      "Order \"libvpx-vp9\": no effect while \"libvpx-vp9\" is exclusive",
      "Disabled \"vp9_cuvid\": no effect while \"libvpx-vp9\" is exclusive"}},
    {"a disabled exclusive coder is ignored and the order applies",
     VP9,
     {{"vp9_qsv"}, {"libvpx-vp9"}, "libvpx-vp9"},
     {"vp9_qsv", "vp9", "vp9_v4l2m2m", "vp9_cuvid"},
     false,
     {"vp9: default", "vp9_v4l2m2m: default", "libvpx-vp9: disabled", "vp9_cuvid: default", "vp9_qsv: ordered 1"},
     {"Exclusive \"libvpx-vp9\": disabled, ignored"}},
    {"an exclusive coder the framework does not list is ignored",
     VP9,
     {{}, {"vp9"}, "vp9_hw"},
     {"vp9_v4l2m2m", "libvpx-vp9", "vp9_cuvid", "vp9_qsv"},
     false,
     {"vp9: disabled", "vp9_v4l2m2m: default", "libvpx-vp9: default", "vp9_cuvid: default", "vp9_qsv: default"},
     {"Exclusive \"vp9_hw\": not listed for this codec, ignored"}},
    {"an experimental coder is a candidate only when the policy names it",
     OPUS,
     {},
     {"libopus"},
     false,
     {"opus: passed over", "libopus: default"},
     {}},
    {"an ordered experimental coder is tried with experimental coders allowed",
     OPUS,
     {{"opus"}, {}, ""},
     {"opus (experimental)", "libopus"},
     false,
     {"opus: ordered 1", "libopus: default"},
     {}},
    {"an exclusive experimental coder is pinned",
     OPUS,
     {{}, {}, "opus"},
     {"opus (experimental)"},
     true,
     {"opus: exclusive", "libopus: passed over"},
     {}},
    {"disabling an experimental coder nobody named changes nothing",
     OPUS,
     {{}, {"opus"}, ""},
     {"libopus"},
     false,
     {"opus: disabled", "libopus: default"},
     {"Disabled \"opus\": experimental and not ordered, so never a candidate anyway"}},
    {"an ordered experimental coder that is also disabled gets the note of a disabled coder",
     OPUS,
     {{"opus"}, {"opus"}, ""},
     {"libopus"},
     false,
     {"opus: disabled", "libopus: default"},
     {"Order \"opus\": disabled, so never a candidate"}},
    {"a coder the framework lists twice is one candidate with one verdict, at its first place",
     {{"vp9", false, false, false, false},
      {"libvpx-vp9", false, false, true, false},
      {"vp9", false, false, false, false}},
     {},
     {"vp9", "libvpx-vp9"},
     false,
     {"vp9: default", "libvpx-vp9: default"},
     {}},
    {"a coder listed twice and ordered takes one place; disabled, it is disabled once",
     {{"vp9", false, false, false, false},
      {"libvpx-vp9", false, false, true, false},
      {"vp9_qsv", false, true, true, false},
      {"libvpx-vp9", false, false, true, false},
      {"vp9_qsv", false, true, true, false}},
     {{"libvpx-vp9"}, {"vp9_qsv"}, ""},
     {"libvpx-vp9", "vp9"},
     false,
     {"vp9: default", "libvpx-vp9: ordered 1", "vp9_qsv: disabled"},
     {}},
    {"a coder listed twice is judged by its first listing, whose flags count",
     {{"opus", false, false, false, true},
      {"libopus", false, false, true, false},
      {"opus", false, false, false, false}},
     {},
     {"libopus"},
     false,
     {"opus: passed over", "libopus: default"},
     {}},
    {"a codec without coders here turns every entry into a note",
     {},
     {{"vp9"}, {"libvpx-vp9"}, "vp9_qsv"},
     {},
     false,
     {},
     {"Exclusive \"vp9_qsv\": not listed for this codec, ignored", "Order \"vp9\": not listed for this codec, skipped",
      "Disabled \"libvpx-vp9\": not listed for this codec, skipped"}},
};

// Test names and failures show the case's description, not its bytes.
void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.what; }

// Adds no state of its own; it binds the row type and gives TEST_P and the instantiation below a
// common suite name.
class Selection : public testing::TestWithParam<SelectionCase> {};

// Runs once per row. The selection is computed once and then looked at from four sides, with
// EXPECT rather than ASSERT, so that one run shows every part of a row that is off.
TEST_P(Selection, GivesCandidatesVerdictsAndNotes)
{
    const SelectionCase& c = GetParam();
    // Generated test names carry only an index, so this puts the row's description into each
    // failure message below.
    SCOPED_TRACE(c.what);
    const CoderSelection selection = SelectCoders(c.policy, c.listed);
    EXPECT_EQ(Candidates(selection), c.candidates);
    EXPECT_EQ(selection.pinned, c.pinned);
    EXPECT_EQ(States(selection), c.states);
    EXPECT_EQ(selection.notes, c.notes);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique.
// The descriptions have spaces and punctuation, so the index is used. A row inserted in the middle
// renumbers those after it, which matters to anyone filtering by test name.
std::string CaseName(const testing::TestParamInfo<SelectionCase>& param)
{
    return "Case" + std::to_string(param.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, Selection, testing::ValuesIn(SELECTION_CASES), CaseName);

// A class ("@hardware") in a policy stands for the listed coders it has; each case also says what
// each class named stood for, as "ASPECT CLASS: MEMBERS".
struct ClassCase {
    const char* what;
    std::vector<CoderInfo> listed;
    CodecPolicyEntry policy;
    Names candidates;
    bool pinned;
    Names states;
    Names notes;
    // One line for each known class the policy names, those of the order before those of the
    // disabled set. The members are all the listed coders of the class in the framework's order,
    // including ones that are disabled or hold a place of their own. Unknown classes and a class
    // stored as exclusive give no line, and a repeated class gives one.
    Names classes;
};

// A coder's own name beats a class, wherever it stands. In {"vp9_cuvid", "@hardware",
// "libvpx-vp9", "vp9_qsv"} the class has three members, but vp9_cuvid is named before it and
// vp9_qsv after it, so it places only vp9_v4l2m2m, at 2; libvpx-vp9 gets 3 and vp9_qsv 4. Between
// two classes the earlier one wins. The same preference lets an exclusive coder override a
// disabled class, though not its own name in the disabled set. Ordering a class does not admit its
// experimental members, but disabling it does reach them.
const ClassCase CLASS_CASES[] = {
    {"a class in the order stands for its members there; a member named before or after it keeps its own place",
     VP9,
     {{"vp9_cuvid", "@hardware", "libvpx-vp9", "vp9_qsv"}, {}, ""},
     {"vp9_cuvid", "vp9_v4l2m2m", "libvpx-vp9", "vp9_qsv", "vp9"},
     false,
     {"vp9: default", "vp9_v4l2m2m: ordered 2", "libvpx-vp9: ordered 3", "vp9_cuvid: ordered 1", "vp9_qsv: ordered 4"},
     {},
     {"Order @hardware: vp9_v4l2m2m vp9_cuvid vp9_qsv"}},
    {"a coder of two ordered classes takes the first one's place; a class named twice counts at its first place",
     VP9,
     {{"@software", "@wrapper", "@software"}, {}, ""},
     {"vp9", "libvpx-vp9", "vp9_v4l2m2m", "vp9_cuvid", "vp9_qsv"},
     false,
     {"vp9: ordered 1", "vp9_v4l2m2m: ordered 3", "libvpx-vp9: ordered 2", "vp9_cuvid: ordered 4",
      "vp9_qsv: ordered 5"},
     {"Order \"@software\": repeated at place 3, only its first place counts"},
     {"Order @software: vp9 libvpx-vp9", "Order @wrapper: vp9_v4l2m2m libvpx-vp9 vp9_cuvid vp9_qsv"}},
    {"an ordered class leaves out its disabled members, by name or by a disabled class",
     VP9,
     {{"@wrapper", "vp9"}, {"@hardware", "libvpx-vp9"}, ""},
     {"vp9"},
     false,
     {"vp9: ordered 1", "vp9_v4l2m2m: disabled", "libvpx-vp9: disabled", "vp9_cuvid: disabled", "vp9_qsv: disabled"},
     {},
     {"Order @wrapper: vp9_v4l2m2m libvpx-vp9 vp9_cuvid vp9_qsv", "Disabled @hardware: vp9_v4l2m2m vp9_cuvid vp9_qsv"}},
    {"a disabled class disables every member, hybrid ones too, even one the order names",
     VP9,
     {{"vp9_qsv", "libvpx-vp9"}, {"@hardware"}, ""},
     {"libvpx-vp9", "vp9"},
     false,
     {"vp9: default", "vp9_v4l2m2m: disabled", "libvpx-vp9: ordered 1", "vp9_cuvid: disabled", "vp9_qsv: disabled"},
     {"Order \"vp9_qsv\": disabled, so never a candidate"},
     {"Disabled @hardware: vp9_v4l2m2m vp9_cuvid vp9_qsv"}},
    {"an exclusive coder wins over a disabled class it belongs to",
     VP9,
     {{"@software"}, {"@hardware"}, "vp9_cuvid"},
     {"vp9_cuvid"},
     true,
     {"vp9: passed over", "vp9_v4l2m2m: disabled", "libvpx-vp9: passed over", "vp9_cuvid: exclusive",
      "vp9_qsv: disabled"},
     {"Order \"@software\": no effect while \"vp9_cuvid\" is exclusive",
      "Disabled \"@hardware\": no effect while \"vp9_cuvid\" is exclusive"},
     {"Order @software: vp9 libvpx-vp9", "Disabled @hardware: vp9_v4l2m2m vp9_cuvid vp9_qsv"}},
    {"a class stored as the exclusive coder is ignored and the order applies",
     VP9,
     {{"libvpx-vp9"}, {}, "@hardware"},
     {"libvpx-vp9", "vp9", "vp9_v4l2m2m", "vp9_cuvid", "vp9_qsv"},
     false,
     {"vp9: default", "vp9_v4l2m2m: default", "libvpx-vp9: ordered 1", "vp9_cuvid: default", "vp9_qsv: default"},
     {"Exclusive \"@hardware\": a class, not one coder, ignored"},
     {}},
    {"an unknown class is skipped in the order and the disabled set, and stands for nothing",
     VP9,
     {{"@gpu", "vp9_qsv"}, {"@hw"}, "@gpu"},
     {"vp9_qsv", "vp9", "vp9_v4l2m2m", "libvpx-vp9", "vp9_cuvid"},
     false,
     {"vp9: default", "vp9_v4l2m2m: default", "libvpx-vp9: default", "vp9_cuvid: default", "vp9_qsv: ordered 1"},
     {"Exclusive \"@gpu\": a class, not one coder, ignored", "Order \"@gpu\": not a known class, skipped",
      "Disabled \"@hw\": not a known class, skipped"},
     {}},
    {"an ordered class does not name its experimental members; a class with no listed member stands for none",
     OPUS,
     {{"@native", "@hardware"}, {}, ""},
     {"libopus"},
     false,
     {"opus: passed over", "libopus: default"},
     {},
     {"Order @native: opus", "Order @hardware:"}},
    {"an experimental member named on its own beside its class is a candidate",
     OPUS,
     {{"@wrapper", "opus"}, {}, ""},
     {"libopus", "opus (experimental)"},
     false,
     {"opus: ordered 2", "libopus: ordered 1"},
     {},
     {"Order @wrapper: libopus"}},
    {"a disabled class disables its experimental members too",
     OPUS,
     {{"opus"}, {"@native"}, ""},
     {"libopus"},
     false,
     {"opus: disabled", "libopus: default"},
     {"Order \"opus\": disabled, so never a candidate"},
     {"Disabled @native: opus"}},
};

// Renders each expansion in the "ASPECT CLASS: MEMBERS" form of the expected column.
Names Classes(const CoderSelection& selection)
{
    Names classes;
    for (const Dravik::Host::ClassExpansion& expansion : selection.classes) {
        std::string line = expansion.aspect + " " + expansion.className + ":";
        // The space goes in front of each member, so a class without members ends at its colon, as
        // in "Order @hardware:".
        for (const std::string& member : expansion.members)
            line += " " + member;
        classes.push_back(line);
    }
    return classes;
}

// Found through argument-dependent lookup, so it has to stay in the namespace of ClassCase.
void PrintTo(const ClassCase& c, std::ostream* out) { *out << c.what; }

// A separate fixture is needed because TestWithParam is tied to one row type, and these rows have
// the extra classes column.
class ClassSelection : public testing::TestWithParam<ClassCase> {};

// Makes the same four checks as the Selection suite and adds the expansions. They are checked
// apart from the verdicts because they say what a class stood for, not what became of its members:
// a disabled @hardware still lists its three coders while vp9_cuvid is exclusive.
TEST_P(ClassSelection, ExpandsClassesInTheOrderAndTheDisabledSet)
{
    const ClassCase& c = GetParam();
    SCOPED_TRACE(c.what);
    const CoderSelection selection = SelectCoders(c.policy, c.listed);
    EXPECT_EQ(Candidates(selection), c.candidates);
    EXPECT_EQ(selection.pinned, c.pinned);
    EXPECT_EQ(States(selection), c.states);
    EXPECT_EQ(selection.notes, c.notes);
    EXPECT_EQ(Classes(selection), c.classes);
}

// CaseName takes the parameter info of SelectionCase and does not fit here, hence the lambda. Both
// suites produce "Case0" and so on without a clash, since the suite name is part of the full test
// name.
INSTANTIATE_TEST_SUITE_P(Cases, ClassSelection, testing::ValuesIn(CLASS_CASES),
                         [](const testing::TestParamInfo<ClassCase>& param) {
                             return "Case" + std::to_string(param.index);
                         });

// One stored policy for two frameworks: each lists only its own names, and a
// name of the other one is said to be that one's, not unknown; a name neither
// lists keeps the plain note, and the other framework's names change no candidate.
TEST(SelectionWithOtherFramework, SaysWhoseANameIsWithoutChangingTheCandidates)
{
    // The native decoder is listed first here, while the policy below orders avdec_vp9 ahead of
    // it, so the expected candidates differ from the listing and show that the order took effect.
    const std::vector<CoderInfo> gstreamerVp9 = {{"vp9dec", false, false, false, false},
                                                 {"avdec_vp9", false, false, true, false}};
    // Holds the other framework's name, the name of the one being selected for, and the coders the
    // other one lists. The two names appear in that sequence in the notes: "a coder of FFmpeg, not
    // used by GStreamer".
    const Dravik::Host::OtherFrameworkCoders ffmpeg{"FFmpeg", "GStreamer", {"libvpx-vp9", "vp9", "vp9_qsv"}};
    // Mixes names of both sides in all three aspects. The exclusive "vp9" is not listed by
    // GStreamer and is ignored, so the order decides: libvpx-vp9 is skipped, leaving avdec_vp9 and
    // then vp9dec. "vp9dec_hw" belongs to neither list and tests the plain note.
    const CodecPolicyEntry policy{{"libvpx-vp9", "avdec_vp9", "vp9dec"}, {"vp9_qsv", "vp9dec_hw"}, "vp9"};
    const CoderSelection shared = SelectCoders(policy, gstreamerVp9, &ffmpeg);
    EXPECT_EQ(Candidates(shared), (Names{"avdec_vp9", "vp9dec"}));
    EXPECT_EQ(shared.notes, (Names{"Exclusive \"vp9\": a coder of FFmpeg, not used by GStreamer",
                                   "Order \"libvpx-vp9\": a coder of FFmpeg, not used by GStreamer",
                                   "Disabled \"vp9_qsv\": a coder of FFmpeg, not used by GStreamer",
                                   "Disabled \"vp9dec_hw\": not listed for this codec, skipped"}));
    // The same policy and listing without the other framework's names: the candidates must come
    // out equal, and only the wording of the notes may change.
    const CoderSelection alone = SelectCoders(policy, gstreamerVp9);
    EXPECT_EQ(Candidates(alone), Candidates(shared));
    // The note on the exclusive coder is at the front because that aspect is reported before the
    // order and the disabled names.
    EXPECT_EQ(alone.notes.front(), "Exclusive \"vp9\": not listed for this codec, ignored");
}

// Covers the step before selection, turning what the policy stores for one codec into the entry
// that SelectCoders takes.
TEST(ReadPolicyEntry, TakesTheThreeAspectsOfOneCodec)
{
    const auto policy = Dravik::Host::CodecPolicy::Create();
    policy->SetOrder("vp9", {"libvpx-vp9", "", "vp9"});
    policy->SetDisabled("vp9", "vp9_qsv", true);
    policy->SetExclusive("vp9", "vp9", true);
    // Stored under another codec, so the exclusive check below would catch a read that mixes
    // codecs.
    policy->SetExclusive("av1", "libdav1d", true);
    const CodecPolicyEntry entry = Dravik::Host::ReadPolicyEntry(*policy, "vp9");
    // The empty entry comes through unchanged. Skipping it is left to SelectCoders, which needs
    // the original positions for notes such as "Order entry 2: empty, skipped".
    EXPECT_EQ(entry.order, (Names{"libvpx-vp9", "", "vp9"}));
    EXPECT_THAT(entry.disabled, testing::ElementsAre("vp9_qsv"));
    EXPECT_EQ(entry.exclusive, "vp9");
    // A codec with nothing stored reads as an entry with three empty aspects, the same input as
    // the "empty policy" row above, which keeps the framework's order.
    const CodecPolicyEntry none = Dravik::Host::ReadPolicyEntry(*policy, "h264");
    EXPECT_TRUE(none.order.empty() && none.disabled.empty() && none.exclusive.empty());
}

} // namespace
