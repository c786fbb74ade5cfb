// Classes of coders ("@hardware") in the codec-policy tool, run as a user runs
// it: edits that name a class, the refusals, and the reports that say what
// each class stood for.

#include "ClipWriter.h"
#include "support/NeededCoders.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

#include <Dravik/Host/FFmpegRegistry.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <sstream>
#include <string>
#include <vector>

namespace {

using CodecPolicyTest::TempFolder;
using Args = std::vector<std::string>;

using Outcome = CodecPolicyTest::ProgramOutcome;

// Fixture whose tests run the tool as a separate program and then look at its exit status, output
// and store. One clip folder serves the whole suite, while googletest builds a new fixture object
// for each test, so every test has its own store folder and no edit carries over from one test to
// another.
class CoderClassesTool : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clips_ = new TempFolder("coder-classes-tool-test");
        // The clip is written only when the coders it needs are present. A test that reads Clip()
        // must first check the same two lists, as the vp9 test does; the hevc tests never touch
        // the clip and run without it.
        if (TestSupport::MissingCoders({"vp9", "libvpx-vp9"}, {"libvpx-vp9"}).empty())
            ClipWriter::WriteClip(Clip(), {"libvpx-vp9"});
    }
    static void TearDownTestSuite()
    {
        // The suite owns this folder through a raw pointer, so it is released here, after the last
        // test, and not by any single fixture object.
        delete clips_;
        clips_ = nullptr;
    }
    static std::string Clip() { return clips_->File("vp9.mkv"); }

    // The tool on this test's store, with FFmpeg's catalogue; stdout and stderr apart.
    Outcome Tool(const Args& args) const
    {
        // The store option goes in front of the caller's arguments, so a test may begin with
        // options of its own, such as --strict, before the command.
        Args arguments{CODEC_POLICY_TOOL, "--store", Store()};
        arguments.insert(arguments.end(), args.begin(), args.end());
        return CodecPolicyTest::RunProgram(arguments, folder_, {}, folder_.Path());
    }
    std::string Store() const { return folder_.File("settings.db"); }

    // Declared per object and not static: several Tool calls within one test share this store,
    // which lets an edit be followed by a report on it.
    TempFolder folder_{"coder-classes-tool-store"};
    static TempFolder* clips_;
};

TempFolder* CoderClassesTool::clips_ = nullptr;

// Splits on newlines and drops them, so a final newline adds no empty element: "a\nb\n" gives two
// lines. Leading spaces stay, and the expected report lines rely on that indentation.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

boost::property_tree::ptree ParseJson(const std::string& document)
{
    std::istringstream in(document);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree); // throws on a document that is not valid JSON
    return tree;
}

// Flattens the "classes" array of one selection into a single comparable string, for example
// "Order @software: vp9 libvpx-vp9;". Each expansion ends in a semicolon, so an extra or missing
// one shows up in the comparison. get_child throws when the selection has no "classes" key.
std::string ClassesOf(const boost::property_tree::ptree& selection)
{
    std::string text;
    for (const auto& [unused, expansion] : selection.get_child("classes")) {
        text += expansion.get<std::string>("aspect") + " " + expansion.get<std::string>("class") + ":";
        // A property tree holds JSON array elements as children with empty keys, so only the value
        // of each pair is of use.
        for (const auto& [none, member] : expansion.get_child("members"))
            text += " " + member.data();
        text += ";";
    }
    return text;
}

// The complaint that asked for classes: one edit rules out every hardware decoder of hevc, and
// coders says so coder by coder and in one line for the class.
TEST_F(CoderClassesTool, DisablingHardwareRulesOutEveryHardwareDecoderAndSaysWhichTheClassStoodFor)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"hevc"}, {}));
    const Outcome edit = Tool({"disable", "hevc", "@hardware"});
    EXPECT_EQ(edit.status, 0);
    EXPECT_EQ(edit.out, "wrote Decoders/Disabled/hevc = \"@hardware\"\n");
    EXPECT_EQ(edit.err, "") << "a known class is no unknown name";

    // The expectation is built from the registry and not written out, because the hevc decoders
    // differ between FFmpeg builds.
    std::vector<std::string> hardware;
    std::vector<std::string> rows;
    for (const Dravik::Host::CoderInfo& coder :
         Dravik::Host::FFmpegRegistry::Shared().Coders("hevc", Dravik::Host::CoderDirection::Decoder)) {
        // Hybrid coders count as hardware too: the class is expected to cover each decoder that
        // may use a device, not just those that always do.
        const bool mayUseDevice = coder.hardware || coder.hybrid;
        if (mayUseDevice)
            hardware.emplace_back(coder.name);
        rows.push_back(std::string(coder.name) + (mayUseDevice ? " disabled" : " default"));
    }
    // Without this check an empty list would leave the class with nothing to stand for, and the
    // comparisons below would prove little.
    ASSERT_FALSE(hardware.empty()) << "this build lists no hardware decoder of hevc";
    std::string members;
    for (const std::string& name : hardware)
        members += (members.empty() ? "" : ", ") + name;

    const Outcome coders = Tool({"coders", "hevc"});
    EXPECT_EQ(coders.status, 0) << coders.err;
    // The table's rows: from its heading to the candidates line, each "NAME FLAGS STATE".
    std::vector<std::string> states;
    bool inTable = false;
    for (const std::string& line : LinesOf(coders.out)) {
        // rfind with position 0 is a prefix test. The heading turns collecting on, the candidates
        // line turns it off, and neither is itself taken as a row.
        if (line.rfind("  CODER ", 0) == 0 || line.rfind("  candidates:", 0) == 0) {
            inTable = line.rfind("  CODER ", 0) == 0;
            continue;
        }
        std::istringstream words(line);
        std::string name;
        std::string flags;
        std::string state;
        // The first two words are the name and the flags; the rest of the line is the state, which
        // may therefore contain spaces. The flags are dropped, so a row becomes "NAME disabled",
        // the form used in rows. A line with fewer than three words is skipped.
        if (inTable && words >> name >> flags >> std::ws && std::getline(words, state))
            states.push_back(name + " " + state);
    }
    // Compares order as well as content: the table must list the decoders as the registry does.
    EXPECT_EQ(states, rows) << coders.out;
    EXPECT_THAT(LinesOf(coders.out), testing::Contains("  class @hardware (Disabled): " + members));
    EXPECT_THAT(coders.out, testing::HasSubstr("  candidates: hevc"));
    EXPECT_THAT(coders.out, testing::Not(testing::HasSubstr("note:")));

    const Outcome json = Tool({"coders", "--json", "hevc"});
    EXPECT_EQ(json.status, 0) << json.err;
    const boost::property_tree::ptree codec = ParseJson(json.out).get_child("codecs").front().second;
    std::string expected = "Disabled @hardware:";
    for (const std::string& name : hardware)
        expected += " " + name;
    EXPECT_EQ(ClassesOf(codec), expected + ";");
}

// Each report that applies a selection says what an ordered class stood for, in text and in JSON.
TEST_F(CoderClassesTool, EveryReportOfASelectionSaysWhatEachClassStoodFor)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"vp9", "libvpx-vp9"}, {"libvpx-vp9"}));
    // Every case below reads this stored order, so the test stops here if the edit fails.
    ASSERT_EQ(Tool({"order", "vp9", "@software"}).status, 0);
    struct Case {
        Args args;
        std::string line;     // the text report's line about the class
        std::string jsonPath; // where the JSON document keeps that selection
    };
    const std::string output = folder_.File("out.mkv");
    const Case cases[] = {
        {{"coders", "vp9"}, "  class @software (Order): vp9, libvpx-vp9", "codecs"},
        {{"probe", Clip()}, "    class @software (Order): vp9, libvpx-vp9", "files..streams"},
        {{"decode", Clip()}, "    class @software (Order): vp9, libvpx-vp9", "files..streams"},
        {{"transcode", "--overwrite", Clip(), output},
         "    decoder class @software (Order): vp9, libvpx-vp9",
         "streams..decoding"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args));
        const Outcome text = Tool(each.args);
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_THAT(LinesOf(text.out), testing::Contains(each.line)) << text.out;

        Args jsonArgs = each.args;
        // Puts the option right after the command name: coders vp9 becomes coders --json vp9.
        // Transcode thus runs twice onto the same output file, hence --overwrite in its arguments.
        jsonArgs.insert(jsonArgs.begin() + 1, "--json");
        const Outcome json = Tool(jsonArgs);
        EXPECT_EQ(json.status, 0) << json.err;
        boost::property_tree::ptree selection = ParseJson(json.out);
        // "a..b": the first element of the array a, then b.
        std::string path = each.jsonPath;
        // For "files..streams" the loop finds the dots at 5, steps into the first file and leaves
        // "streams" as the path. "codecs" has no dots and skips the loop.
        for (std::size_t cut; (cut = path.find("..")) != std::string::npos; path = path.substr(cut + 2))
            selection = selection.get_child(path.substr(0, cut)).front().second;
        selection = selection.get_child(path);
        // The path may end at the selection itself, as "decoding" does, or at an array of them, as
        // "codecs" does; in the second case the first element is taken.
        if (selection.count("classes") == 0)
            selection = selection.front().second;
        EXPECT_EQ(ClassesOf(selection), "Order @software: vp9 libvpx-vp9;") << json.out;
    }
}

TEST_F(CoderClassesTool, AnUnknownClassIsWarnedAboutAndRefusedUnderStrictAndTheExclusiveCoderIsNeverAClass)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"hevc"}, {}));
    struct Case {
        Args args;
        int status;
        std::string err; // standard error, whole
    };
    const std::string classes = "the classes are @hardware, @software, @wrapper and @native";
    // The order of the cases matters: they share one store, and the check after the loop expects
    // what the accepted edits left behind together.
    const Case cases[] = {
        {{"--strict", "disable", "hevc", "@hardware", "@software", "@wrapper", "@native"}, 0, ""},
        {{"--strict", "order", "hevc", "@native", "hevc"}, 0, ""},
        {{"disable", "hevc", "@gpu"},
         0,
         "codec-policy: warning: no class of coders is named \"@gpu\"; stored anyway (" + classes +
             "); did you mean \"@hardware\"?\n"},
        {{"order", "hevc", "@Software", "hevc"},
         0,
         "codec-policy: warning: no class of coders is named \"@Software\"; stored anyway (" + classes +
             "); did you mean \"@software\"?\n"},
        // Classes need no framework: a catalogue of the caller's own still gets the warning.
        {{"--codecs", "hevc", "disable", "hevc", "@nothing"},
         0,
         "codec-policy: warning: no class of coders is named \"@nothing\"; stored anyway (" + classes + ")\n"},
        {{"--strict", "disable", "hevc", "@gpu"},
         2,
         "codec-policy: error: no class of coders is named \"@gpu\" (" + classes +
             "); nothing changed (--strict); did you mean \"@hardware\"?\n"},
        {{"--strict", "order", "hevc", "hevc", "@hardwar", "@x"},
         2,
         "codec-policy: error: no classes of coders are named \"@hardwar\", \"@x\" (" + classes +
             "); nothing changed (--strict); did you mean \"@hardware\" for \"@hardwar\"?\n"},
        {{"exclusive", "hevc", "@hardware"},
         2,
         "codec-policy: error: \"@hardware\" names a class of coders, and an exclusive coder is one coder; use order "
         "to try a class's coders first (codec-policy order hevc @hardware) or disable to rule a class out; nothing "
         "changed\n"},
        {{"exclusive", "hevc", "@gpu"},
         2,
         "codec-policy: error: \"@gpu\" names a class of coders, and an exclusive coder is one coder; use order "
         "to try a class's coders first (codec-policy order hevc @gpu) or disable to rule a class out; nothing "
         "changed\n"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args));
        // Taken before each run, so a refusal is compared with the store as the earlier accepted
        // cases left it.
        const std::string before = CodecPolicyTest::ReadBytes(Store());
        const Outcome outcome = Tool(each.args);
        EXPECT_EQ(outcome.status, each.status) << outcome.err;
        if (each.status == 0) {
            EXPECT_EQ(outcome.err, each.err);
            EXPECT_THAT(outcome.out, testing::StartsWith("wrote "));
        } else {
            EXPECT_EQ(outcome.err, each.err);
            EXPECT_EQ(CodecPolicyTest::ReadBytes(Store()), before) << "a refused edit changes nothing";
        }
    }
    // The disabled names of three accepted edits have added up, sorted, while the second order
    // edit replaced "@native hevc" with "@Software hevc". The regex must match the whole line, so
    // a name from a refused edit, such as @hardwar, would make it fail.
    const Outcome show = Tool({"show"});
    EXPECT_THAT(LinesOf(show.out), testing::Contains(testing::MatchesRegex(
                                       "hevc +@Software hevc +@gpu @hardware @native @nothing @software @wrapper +-")))
        << show.out;
}

} // namespace
