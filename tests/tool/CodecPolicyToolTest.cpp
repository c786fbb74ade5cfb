// The codec-policy command, run as a separate process the way a person or a script runs it.

#include "support/TempFolder.h"
#ifdef CODEC_POLICY_WITH_FFMPEG
#include "support/NeededCoders.h"
#endif

#include <Dravik/Conf/StandInCatalogue.h>
#include <Dravik/Host/SqliteSettings.h>
#ifdef CODEC_POLICY_WITH_FFMPEG
#include <ClipWriter.h>
#include <Dravik/Host/FFmpegRegistry.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program. Tool::Start copies it with two variables
// filtered out, while RunProgram and the terminal test hand it to the child unchanged.
extern char** environ;

namespace {

using CodecPolicyTest::TempFolder;
using Dravik::Host::SqliteSettings;
using Args = std::vector<std::string>;

// What one run of the tool left behind. The status starts at -1, which neither an exit status nor
// 128 plus a signal number can equal, so a tool that could not be started fails a status check
// instead of passing for a run that printed nothing.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// How to start the tool, beyond its arguments.
struct Launch {
    // One entry of any kind also turns off the HOME that Start supplies by default. A launch that
    // sets, say, a loader variable and still lets the tool look for its default store must bring
    // its own HOME entry.
    Args environment;      // added to this test's environment, minus what locates the default store
    // Start writes this to a file and opens that file as descriptor 0, so the tool meets end of
    // file right after the text. The empty default gives an immediate end of file, and the tool
    // cannot wait for a keyboard.
    std::string input;     // standard input
    // Finish reads the test's own file whatever stands here. With a path such as /dev/full set,
    // Outcome::out therefore does not show what that run printed, and only the status and standard
    // error are worth checking.
    std::string outPath;   // where standard output goes; empty for a file of the test's
    std::string directory; // the working directory; empty for the test's own
};

// Runs the tool as a child process with its three standard streams tied to files. Start and Finish
// are separate so that a test can act while the tool runs; Run, RunWith and OnStore join them for
// the common case. The captured streams live in a folder apart from the one that holds the store,
// so a test can list the store's folder and see just what the tool put there. The stream files
// have fixed names, so one fixture object can have one run in flight at a time.
class Tool : public testing::Test {
protected:
    // Starts the tool with args; Finish waits for it.
    pid_t Start(const Args& args, const Launch& launch = {}) const
    {
        // These strings own the text that argv points into. The vector is complete before the
        // first pointer is taken, because a later insertion could move the strings and leave argv
        // dangling. Copies are needed as well since posix_spawn takes pointers to non-const
        // characters, which the const args cannot give.
        std::vector<std::string> strings{CODEC_POLICY_TOOL};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& text : strings)
            argv.push_back(text.data());
        // posix_spawn finds the end of the list by this null pointer, and the environment list
        // below needs one for the same reason.
        argv.push_back(nullptr);

        // The launch's entries go in front of the inherited ones. When a name occurs in both, a
        // lookup that scans from the front, as getenv does in glibc, meets the launch's value
        // first.
        std::vector<std::string> variables(launch.environment);
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string text = *variable;
            // rfind with position 0 can match at the very start alone, so this is a prefix test.
            // The equals sign belongs to the prefix: without it a variable such as HOMEPAGE would
            // be dropped along with HOME.
            if (text.rfind("HOME=", 0) != 0 && text.rfind("XDG_CONFIG_HOME=", 0) != 0)
                variables.push_back(text);
        }
        // Points the default store into the test's folder, so that a command without --store
        // cannot reach the settings of whoever runs the tests. The folder is merely named here and
        // not created, which lets a test check that a command left it absent.
        if (launch.environment.empty())
            variables.push_back("HOME=" + folder.File("home"));
        std::vector<char*> envp;
        for (std::string& text : variables)
            envp.push_back(text.data());
        envp.push_back(nullptr);

        // The input has to be on disk before the child is spawned, because the child opens the
        // file itself as its descriptor 0. An empty input still creates the file, so the open
        // succeeds.
        const std::string inPath = output.File("in");
        CodecPolicyTest::WriteBytes(inPath, launch.input);
        const std::string outPath = launch.outPath.empty() ? output.File("out") : launch.outPath;
        const std::string errPath = output.File("err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
        // O_TRUNC matters because the same file serves run after run within a test. Without it a
        // short output would leave the tail of a longer earlier one behind it, and Finish would
        // read both as one.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // File actions are carried out in the order they were added, so the streams are opened
        // before the directory changes. The program's path is resolved after them, so a relative
        // CODEC_POLICY_TOOL would be looked up in the new directory.
        if (!launch.directory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, launch.directory.c_str());
        pid_t child = 0;
        // posix_spawn returns an error number instead of setting errno, and it fills in child only
        // on success. The error is reduced to -1 below, which Finish recognises as a run that
        // never began.
        const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? child : -1;
    }

    // Waits for the child and then collects its output. The files are read after waitpid returns,
    // when the tool can write no more, so the text is complete. A negative pid returns the
    // untouched Outcome, with status -1 and no text.
    Outcome Finish(pid_t child) const
    {
        Outcome outcome;
        if (child < 0)
            return outcome;
        int status = 0;
        waitpid(child, &status, 0);
        // Folds both ways of ending into one number, as a shell does: an exit with 2 stays 2, and
        // a child killed by signal 9 becomes 128 + 9 = 137. A crash therefore cannot be mistaken
        // for one of the tool's own statuses 0 to 3.
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = CodecPolicyTest::ReadBytes(output.File("out"));
        outcome.err = CodecPolicyTest::ReadBytes(output.File("err"));
        return outcome;
    }

    // Runs the tool with args and with the environment of this test, minus the
    // variables that locate the default store, plus those given in environment.
    Outcome Run(const Args& args, const Args& environment = {}) const
    {
        Launch launch;
        launch.environment = environment;
        return Finish(Start(args, launch));
    }

    // For runs that need more than variables: standard input, another place for standard output,
    // or a working directory of their own.
    Outcome RunWith(const Args& args, const Launch& launch) const { return Finish(Start(args, launch)); }

    // Runs the tool on this test's store with a small catalogue.
    Outcome OnStore(Args args) const
    {
        // The options go in front, so the test's own arguments still begin with the command. Two
        // things follow for callers: an empty list leaves the tool without a command, and a test
        // that passes --store or --codecs again gives the option twice. args is a copy, so the
        // caller's list stays as it was.
        args.insert(args.begin(), {"--store", store, "--codecs", "h264,opus"});
        return Run(args);
    }

    // Holds the store and whatever files a test makes. It must be declared before store, whose
    // initialiser calls File on it, since members are initialised in the order of their
    // declaration.
    TempFolder folder;
    // Receives the captured streams. Keeping them out of the other folder is what makes checks
    // such as folder.Names() == {"settings.db"} possible.
    TempFolder output;
    const std::string store = folder.File("settings.db");
};

// Ends each line with a newline, the last one included, the way the tool prints. {"a", "b"} gives
// "a\nb\n" and an empty list gives the empty string, not a single newline.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Runs a chain of edits on one store, where the expected report of each step depends on what the
// steps before it left. Reordering the table or taking a row out changes what the later rows
// should print.
TEST_F(Tool, EachEditWritesExactlyTheKeysThatChanged)
{
    struct Step {
        Args args;
        std::string out;
    };
    // The values can be traced down the table. Disabling slow and old is reported sorted as "old
    // slow"; enabling old leaves "slow", and the name that was never disabled has no effect. An
    // exclusive name may hold a space and a comma, because that key stores one name and not a
    // list. The first reset empties the three decoder keys of h264 and finds nothing left to do
    // the second time.
    const Step steps[] = {
        {{"order", "h264", "hw", "sw"}, "wrote Decoders/Order/h264 = \"hw sw\"\n"},
        {{"order", "h264", "hw", "sw"}, "nothing written: the store already holds this policy\n"},
        {{"disable", "h264", "slow", "old"}, "wrote Decoders/Disabled/h264 = \"old slow\"\n"},
        {{"enable", "h264", "old", "never-disabled"}, "wrote Decoders/Disabled/h264 = \"slow\"\n"},
        {{"exclusive", "opus", "lib opus,1"}, "wrote Decoders/Exclusive/opus = \"lib opus,1\"\n"},
        {{"exclusive", "opus", "--none"}, "wrote Decoders/Exclusive/opus = \"\"\n"},
        {{"exclusive", "h264", "hw"}, "wrote Decoders/Exclusive/h264 = \"hw\"\n"},
        {{"--encoders", "order", "h264", "x264"}, "wrote Encoders/Order/h264 = \"x264\"\n"},
        {{"reset", "h264"},
         Lines({"wrote Decoders/Order/h264 = \"\"", "wrote Decoders/Disabled/h264 = \"\"",
                "wrote Decoders/Exclusive/h264 = \"\""})},
        {{"reset", "h264"}, "nothing written: the store already holds this policy\n"},
    };
    for (const Step& step : steps) {
        const Outcome outcome = OnStore(step.args);
        EXPECT_EQ(outcome.status, 0) << testing::PrintToString(step.args) << outcome.err;
        EXPECT_EQ(outcome.out, step.out) << testing::PrintToString(step.args);
        EXPECT_EQ(outcome.err, "");
        // Looked at after each step and not once at the end, so that a journal or temporary file
        // is caught at the edit that left it.
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"settings.db"}) << "nothing left beside the store";
    }
    // Clearing stores an empty value and keeps the key, so four of the five rows remain with "".
    // The encoder order survives because reset without --encoders works on the Decoders/ keys.
    // Read-only access keeps this check from altering the store.
    EXPECT_EQ(SqliteSettings(store, SqliteSettings::Access::ReadOnly).Entries(),
              (std::vector<std::pair<std::string, std::string>>{{"Decoders/Disabled/h264", ""},
                                                                {"Decoders/Exclusive/h264", ""},
                                                                {"Decoders/Exclusive/opus", ""},
                                                                {"Decoders/Order/h264", ""},
                                                                {"Encoders/Order/h264", "x264"}}));
}

// Saving a policy just as it was loaded writes nothing: an edit that changes
// nothing says so and leaves the store byte for byte as it was.
TEST_F(Tool, AnEditThatChangesNothingWritesNothing)
{
    {
        // The block ends before the bytes are read, so this connection is closed and its writes
        // are in the file. A connection still open could make the comparison below measure the
        // test's own work.
        SqliteSettings settings(store);
        settings.SetValue("Decoders/Order/h264", "hw sw");
        settings.SetValue("Decoders/Disabled/h264", "old slow");
        settings.SetValue("Decoders/Exclusive/h264", "hw");
    }
    const std::string bytes = CodecPolicyTest::ReadBytes(store);
    // Each edit asks for what is already so: the order as stored, a coder already disabled,
    // enabling one that was not, the same exclusive coder, and clearing or resetting opus, for
    // which nothing is stored. The last kind must not create empty keys either.
    const Args edits[] = {
        {"order", "h264", "hw", "sw"},   {"disable", "h264", "slow"}, {"enable", "h264", "never-disabled"},
        {"exclusive", "h264", "hw"},     {"reset", "opus"},           {"order", "opus", "--clear"},
        {"exclusive", "opus", "--none"},
    };
    for (const Args& edit : edits) {
        SCOPED_TRACE(testing::PrintToString(edit));
        const Outcome outcome = OnStore(edit);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "nothing written: the store already holds this policy\n");
        // Comparing bytes is stricter than comparing entries. Rewriting equal values would leave
        // the entries the same and still move the change counter that SQLite keeps in the file's
        // header.
        EXPECT_EQ(CodecPolicyTest::ReadBytes(store), bytes);
    }
}

// Uses one store with awkward contents to compare three renderings: the table, the JSON and the
// raw dump. Its last step then edits h264 and expects the comma form of the order to be rewritten,
// so it has to come after the byte comparison.
TEST_F(Tool, ShowAndDumpPrintWhatIsStored)
{
    {
        SqliteSettings settings(store);
        settings.SetValue("Decoders/Order/h264", "hw,sw");
        settings.SetValue("Decoders/Disabled/h264", "slow");
        // The explicit length of 8 is needed because the fourth byte is a NUL, at which a plain
        // literal would end. The bytes cover the cases of escaping: a quote, a backslash, two
        // control bytes, 0xff, which is not valid UTF-8, and the two bytes of é, which are.
        settings.SetValue("Decoders/Exclusive/opus", std::string("q\"\\\0\t\xff\xc3\xa9", 8));
        settings.SetValue("Unrelated", "kept");
    }
    const std::string bytes = CodecPolicyTest::ReadBytes(store);

    // The stored "hw,sw" is shown as names separated by a space, an aspect with nothing stored
    // becomes "-", and the exclusive name appears with escapes. The byte 0xff turns into \xff,
    // while é stays as it is because it is printable UTF-8.
    EXPECT_EQ(OnStore({"show"}).out, Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE", "h264   hw sw  slow      -",
                                            "opus   -      -         q\\\"\\\\\\0\\t\\xffé"}));
    // Places --encoders after the command and its codec, so the option is also accepted there.
    // With nothing stored under Encoders/, a codec named on the command line still gets its row,
    // made of dashes.
    EXPECT_EQ(OnStore({"show", "opus", "--encoders"}).out,
              Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE", "opus   -      -         -"}));
    EXPECT_EQ(
        OnStore({"show", "--json"}).out,
        Lines({"{", "  \"store\": \"" + store + "\",", "  \"prefix\": \"Decoders/\",", "  \"codecs\": [",
               "    {\"codec\": \"h264\", \"order\": [\"hw\", \"sw\"], \"disabled\": [\"slow\"], \"exclusive\": null},",
               "    {\"codec\": \"opus\", \"order\": [], \"disabled\": [], \"exclusive\": "
               "\"q\\\"\\\\\\u0000\\t\\udcffé\"}",
               "  ]", "}"}));
    // dump shows the stored text as it stands: "hw,sw" keeps its comma, and a key outside both
    // policies is listed too. The rows are in the order of their keys.
    EXPECT_EQ(OnStore({"dump"}).out,
              Lines({"Decoders/Disabled/h264 = \"slow\"", "Decoders/Exclusive/opus = \"q\\\"\\\\\\0\\t\\xffé\"",
                     "Decoders/Order/h264 = \"hw,sw\"", "Unrelated = \"kept\""}));
    EXPECT_EQ(CodecPolicyTest::ReadBytes(store), bytes) << "reading changes nothing";

    // Saving rewrites the comma form that show read, and only that.
    EXPECT_EQ(OnStore({"disable", "h264", "slow"}).out, "wrote Decoders/Order/h264 = \"hw sw\"\n");
}

TEST_F(Tool, JsonIsValidForEveryByte)
{
    // Lays the 256 byte values out in ascending order. No byte from 0x80 up then forms a valid
    // UTF-8 sequence with its successor, since a lead byte such as 0xc3 is followed by 0xc4 and
    // not by a continuation byte. Each of them must therefore be escaped on its own.
    std::string allBytes;
    for (int byte = 0; byte < 256; ++byte)
        allBytes += static_cast<char>(byte);
    // The temporary closes its connection at the end of the statement, before the tool opens the
    // same file.
    SqliteSettings(store).SetValue("Decoders/Exclusive/h264", allBytes);
    const Outcome outcome = OnStore({"show", "--json", "h264"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Control bytes and bytes outside valid UTF-8 never reach the document raw.
    for (const char byte : outcome.out)
        EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7f)) << int(byte);
    EXPECT_THAT(outcome.out, testing::HasSubstr("\"exclusive\": \"\\u0000\\u0001"));
    EXPECT_THAT(outcome.out, testing::HasSubstr("\\u001f !\\\"#"));
    EXPECT_THAT(outcome.out, testing::HasSubstr("[\\\\]"));
    EXPECT_THAT(outcome.out, testing::HasSubstr("}~\\u007f\\udc80\\udc81"));
    EXPECT_THAT(outcome.out, testing::HasSubstr("\\udcfe\\udcff\"}"));
}

// Compares the listing with the registry the test itself reads through the library, so no list of
// codecs is written down here that another FFmpeg build could contradict. Without FFmpeg the
// built-in default ids take that place.
TEST_F(Tool, CodecsListsTheCatalogue)
{
#ifdef CODEC_POLICY_WITH_FFMPEG
    // FFmpeg's codec ids, each with its number of decoders and encoders, in right-aligned columns.
    const Dravik::Host::FFmpegRegistry& registry = Dravik::Host::FFmpegRegistry::Shared();
    std::istringstream rows(Run({"codecs"}).out);
    std::string header;
    std::getline(rows, header);
    // MatchesRegex must match the whole line. The spaces after CODEC are left open because that
    // column is as wide as the longest id, which depends on the build.
    EXPECT_THAT(header, testing::MatchesRegex("CODEC +DECODERS  ENCODERS"));
    std::vector<std::string> listed;
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        std::string codecId;
        std::size_t decoders = 0;
        std::size_t encoders = 0;
        fields >> codecId >> decoders >> encoders;
        listed.push_back(codecId);
        // Rows as long as the header show that the columns are padded on the left: were the
        // numbers left-aligned, a one-digit count in the last column would make the row shorter.
        EXPECT_EQ(row.size(), header.size()) << row;
        EXPECT_EQ(decoders, registry.Coders(codecId, Dravik::Host::CoderDirection::Decoder).size()) << row;
        EXPECT_EQ(encoders, registry.Coders(codecId, Dravik::Host::CoderDirection::Encoder).size()) << row;
        // A codec for which the build has neither a decoder nor an encoder does not belong in the
        // catalogue, since no policy could choose anything for it.
        EXPECT_GT(decoders + encoders, 0u) << row;
    }
    // ElementsAreArray compares the order as well as the members, so the listing must follow the
    // catalogue as the library gives it.
    EXPECT_THAT(listed, testing::ElementsAreArray(Dravik::Host::CatalogueOf(registry)));
#else
    std::string defaults;
    for (const std::string& codecId : Dravik::Conf::DefaultCodecIds())
        defaults += codecId + "\n";
    EXPECT_EQ(Run({"codecs"}).out, defaults);
#endif
    // A catalogue of the caller's own is listed as it is, without counts.
    EXPECT_EQ(Run({"--codecs", "vp9,h264", "codecs"}).out, "vp9\nh264\n");
    // The runs above had no --store, so Start pointed HOME at this path. Had listing opened the
    // default store for writing, the folder would be there now.
    EXPECT_FALSE(CodecPolicyTest::Exists(folder.File("home"))) << "listing touches no store";
    // Two commas in a row leave an empty id between them. It is refused and not skipped, so a slip
    // in a generated list does not quietly shorten the catalogue.
    const Outcome empty = Run({"--codecs", "vp9,,h264", "codecs"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "codec-policy: error: --codecs holds an empty codec id\n");
}

// Separates what is stored from what has an effect. Without codec arguments show lists the codecs
// whose stored value names something, with arguments it shows the codecs asked for, and with --all
// it shows the whole catalogue.
TEST_F(Tool, ShowListsTheCodecsWithAStoredPolicyAndAllOfThemOnRequest)
{
    const Outcome nothing = Run({"--store", store, "show"});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "no codec has a stored policy under Decoders/ (show --all lists every codec)\n");
    {
        SqliteSettings settings(store);
        // The four rows each test a rule. vp9 and aac are ordinary entries; the empty value for
        // h264 does not earn a row; and the "," stored for opus splits into empty names, which
        // counts as a stored policy and appears as \"\" under --encoders.
        settings.SetValue("Decoders/Order/vp9", "b a");
        settings.SetValue("Decoders/Disabled/h264", ""); // stored, but empty: it applies nothing
        settings.SetValue("Decoders/Exclusive/aac", "x");
        settings.SetValue("Encoders/Disabled/opus", ",");
    }
    struct Case {
        Args args;
        std::string out;
    };
    const Case cases[] = {
        {{"show"},
         Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE", "aac    -      -         x", "vp9    b a    -         -"})},
        {{"--encoders", "show"}, Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE", "opus   -      \"\"        -"})},
        {{"show", "h264"}, Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE", "h264   -      -         -"})},
        {{"show", "--json", "--encoders"},
         Lines({"{", "  \"store\": \"" + store + "\",", "  \"prefix\": \"Encoders/\",", "  \"codecs\": [",
                "    {\"codec\": \"opus\", \"order\": [], \"disabled\": [\"\"], \"exclusive\": null}", "  ]", "}"})},
    };
    for (const Case& each : cases) {
        // Leaves out --codecs, unlike OnStore, so the rows come from the tool's default catalogue.
        // The codecs used above have to be part of it in builds with and without FFmpeg.
        Args args{"--store", store};
        args.insert(args.end(), each.args.begin(), each.args.end());
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, each.out) << testing::PrintToString(each.args);
    }

#ifdef CODEC_POLICY_WITH_FFMPEG
    const std::vector<std::string> catalogue = Dravik::Host::CatalogueOf(Dravik::Host::FFmpegRegistry::Shared());
#else
    const std::vector<std::string> catalogue = Dravik::Conf::DefaultCodecIds();
#endif
    const Outcome all = Run({"--store", store, "show", "--all"});
    ASSERT_EQ(all.status, 0) << all.err;
    std::istringstream rows(all.out);
    std::vector<std::string> shown;
    std::string row;
    // Reads the header and drops it; the loop then keeps the first column of each row. Cutting at
    // the first space is enough because a codec id cannot contain one.
    std::getline(rows, row);
    while (std::getline(rows, row))
        shown.push_back(row.substr(0, row.find(' ')));
    EXPECT_EQ(shown, catalogue);

    // The codec would add nothing to --all, so the combination is refused. The quoted id in the
    // message tells the user which argument was one too many.
    const Outcome both = Run({"--store", store, "show", "--all", "vp9"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err,
              "codec-policy: error: show --all lists every codec and takes no CODEC, yet \"vp9\" was given\n");
}

// A table of refusals that share four properties: status 2, nothing on standard output, one line
// on standard error with the usual prefix, and a store left as it was. A new refusal can be
// covered by adding a row.
TEST_F(Tool, RefusesBadRequestsWithOneLineAndStatusTwoAndChangesNothing)
{
    // Gives the store something to lose. Compared with a store that does not exist, the byte check
    // at the end would say nothing about an edit that damaged or cleared existing entries.
    ASSERT_EQ(OnStore({"order", "h264", "hw"}).status, 0);
    const std::string bytes = CodecPolicyTest::ReadBytes(store);
    struct Refusal {
        Args args;
        // A part of the line and not the whole, so that a row can concentrate on the words that
        // tell this refusal from the others.
        const char* message;
    };
    // OnStore puts --store and --codecs in front of each row, and some rows rely on it: another
    // --store is the second one, and --codecs-file clashes with the --codecs already given. Names
    // are compared exactly, so "h264 " with its trailing space is unknown. After "--" a word like
    // -x is a coder name, so giving it twice is a repeated name and not an unknown option.
    const Refusal refusals[] = {
        {{}, "a command is required"},
        {{"frobnicate", "h264"}, "unknown command \"frobnicate\""},
        {{"--frobnicate", "show"}, "unknown option \"--frobnicate\""},
        {{"show", "--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"show", "av1"}, "unknown codec id \"av1\""},
        {{"order", "av1", "x"}, "unknown codec id \"av1\""},
        {{"reset", "h264 "}, "unknown codec id \"h264 \""},
        {{"order", "h264"}, "order needs at least one CODER or --clear after the CODEC"},
        {{"order", "--clear"}, "order needs a CODEC"},
        {{"order", "h264", "a", "--clear"}, "order --clear takes no CODER, yet \"a\" was given"},
        {{"order", "h264", "a", "b", "a"}, "order names the coder \"a\" more than once"},
        {{"disable"}, "disable needs a CODEC"},
        {{"disable", "h264", "-x"}, "unknown option \"-x\""},
        {{"enable", "h264", "--x=1", "a"}, "unknown option \"--x=1\""},
        {{"order", "h264", "a b"}, "cannot stand in a list"},
        {{"disable", "h264", "a,b"}, "cannot stand in a list"},
        {{"enable", "h264", ""}, "cannot stand in a list"},
        {{"exclusive", "h264"}, "exclusive needs a CODER or --none after the CODEC"},
        {{"exclusive", "h264", "hw", "--none"}, "exclusive --none takes no CODER, yet \"hw\" was given"},
        {{"exclusive", "h264", "hw", "sw"}, "unexpected argument \"sw\": exclusive takes one CODER"},
        {{"exclusive", "h264", ""}, "cannot be empty"},
        {{"reset", "h264", "opus"}, "unexpected argument \"opus\": reset takes one CODEC"},
        {{"codecs", "extra"}, "unexpected argument \"extra\": codecs takes no arguments"},
        {{"dump", "--all"}, "option --all does not apply to dump"},
        {{"show", "--clear"}, "option --clear does not apply to show"},
        {{"show", "--json=yes"}, "--json takes no value, yet was given \"yes\""},
        {{"help", "frobnicate"}, "unknown command \"frobnicate\""},
        {{"help", "show", "order"}, "unexpected argument \"order\": help takes at most one COMMAND"},
        {{"show", "--store"}, "--store is given twice"},
        {{"show", "--codecs-file"}, "--codecs-file needs a FILE"},
        {{"--codecs-file", "-", "show"}, "--codecs and --codecs-file both replace the catalogue"},
        {{"order", "h264", "a\x1b[2J b", "b"}, "\"a\\x1b[2J b\" cannot stand in a list"},
        {{"order", "h264", "--", "-x", "-x"}, "order names the coder \"-x\" more than once"},
        // A near miss names what was probably meant.
        {{"shwo"}, "unknown command \"shwo\"; did you mean \"show\"? (codec-policy --help lists them)"},
        {{"Dump"}, "unknown command \"Dump\"; did you mean \"dump\"?"},
        {{"help", "exlcusive"}, "unknown command \"exlcusive\"; did you mean \"exclusive\"?"},
        {{"show", "H264"}, "unknown codec id \"H264\"; did you mean \"h264\"? (`codec-policy codecs`"},
        {{"reset", "h246"}, "unknown codec id \"h246\"; did you mean \"h264\"?"},
        {{"order", "ops", "x"}, "unknown codec id \"ops\"; did you mean \"opus\"?"},
    };
    for (const Refusal& refusal : refusals) {
        const Outcome outcome = OnStore(refusal.args);
        SCOPED_TRACE(testing::PrintToString(refusal.args));
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_THAT(outcome.err, testing::StartsWith("codec-policy: error: "));
        EXPECT_THAT(outcome.err, testing::HasSubstr(refusal.message));
        // One newline means one line, which also proves that the control characters in the
        // arguments were escaped and did not break the message in two.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
    // One comparison after the loop covers the whole table, because a change made by any row would
    // still be there.
    EXPECT_EQ(CodecPolicyTest::ReadBytes(store), bytes);
}

// Covers two ways in which a store cannot be opened: a file that is something else, and a folder
// that does not exist. In both cases the tool must not create, convert or clear anything.
TEST_F(Tool, RefusesStoresItCannotOpenAndLeavesThemAlone)
{
    const std::string foreign = folder.File("foreign.db");
    // Text that does not begin like an SQLite database. The reading commands are tried on it as
    // well as the edits, since both have to open the file.
    CodecPolicyTest::WriteBytes(foreign, "not a settings store\n");
    const std::string missingFolder = folder.File("missing/settings.db");
    for (const Args& args : {Args{"show"}, Args{"dump"}, Args{"order", "h264", "hw"}, Args{"reset", "h264"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        Args onForeign{"--store", foreign};
        onForeign.insert(onForeign.end(), args.begin(), args.end());
        const Outcome outcome = Run(onForeign);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err,
                  "codec-policy: error: settings store " + foreign +
                      ": not a codec-policy settings store (not an SQLite database); refusing to touch it\n");
        EXPECT_EQ(CodecPolicyTest::ReadBytes(foreign), "not a settings store\n");
    }
    // The parent folder is absent. For a path given with --store the tool does not create it,
    // unlike the default location, where an edit makes the folder it needs.
    const Outcome outcome = Run({"--store", missingFolder, "order", "h264", "hw"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, testing::HasSubstr("cannot write to its folder"));
    // The listing shows that neither the missing folder nor a journal beside the foreign file was
    // left behind.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"foreign.db"}));
}

// Damage is refused with status 2 whether the open finds it or the command's own read meets it.
TEST_F(Tool, ADamagedStoreExitsTwoWithOneLineNamingItAndChangesNothing)
{
    // A name for the trace and a function that alters the file's bytes. The lambdas in the table
    // capture nothing, which is what lets them convert to this plain function pointer.
    struct Damage {
        const char* name;
        void (*change)(std::string& bytes);
    };
    // The offsets assume pages of 4096 bytes, where page n begins at (n - 1) * 4096. The table's
    // root is page 2 and so starts at byte 4096, and page 4 starts at 3 * 4096 = 12288. The first
    // four kinds change the length of the file instead, so it no longer agrees with the page count
    // in its header.
    const Damage damages[] = {
        {"cut short by 1 byte", [](std::string& bytes) { bytes.resize(bytes.size() - 1); }},
        {"cut short by 20 bytes", [](std::string& bytes) { bytes.resize(bytes.size() - 20); }},
        {"cut short by a page", [](std::string& bytes) { bytes.resize(bytes.size() - 4096); }},
        {"extended by garbage", [](std::string& bytes) { bytes += "garbage"; }},
        {"the table's root page broken", [](std::string& bytes) { bytes.replace(4096, 8, std::string(8, '\xff')); }},
        // Pages 1 to 3 are the new store's schema, table and index; h264's long order runs on from page 4.
        {"h264's overflow page broken", [](std::string& bytes) { bytes.replace(3 * 4096, 4, std::string(4, '\xff')); }},
    };
    for (const Damage& damage : damages) {
        for (const Args& args :
             {Args{"show", "h264"}, Args{"dump"}, Args{"order", "h264", "a"}, Args{"reset", "h264"}}) {
            SCOPED_TRACE(std::string(damage.name) + ": " + testing::PrintToString(args));
            // A fresh folder and store for each pair of damage and command. With one store for all
            // of them, a command that altered the file would spoil the cases after it, and its
            // name could not be told from the trace.
            const TempFolder own;
            const std::string path = own.File("settings.db");
            // A value of 20000 bytes does not fit in one page, so SQLite continues it on overflow
            // pages. Those are what the last kind of damage needs: the table itself reads well and
            // the fault shows up only while the value is fetched.
            SqliteSettings(path).SetValue("Decoders/Order/h264", std::string(20000, 'x'));
            std::string bytes = CodecPolicyTest::ReadBytes(path);
            // Guards the offsets above. Three pages of structure and four of overflow make 7 *
            // 4096 = 28672 bytes; if the schema or the page size changed, the damage would land
            // elsewhere and the test would check something other than its names say.
            ASSERT_EQ(bytes.size(), 7u * 4096) << "the layout the damage is aimed at";
            damage.change(bytes);
            CodecPolicyTest::WriteBytes(path, bytes);

            Args command{"--store", path, "--codecs", "h264"};
            command.insert(command.end(), args.begin(), args.end());
            const Outcome outcome = Run(command);
            EXPECT_EQ(outcome.status, 2);
            EXPECT_THAT(outcome.err, testing::StartsWith("codec-policy: error: settings store " + path + ": "));
            EXPECT_THAT(outcome.err, testing::HasSubstr("the file is damaged"));
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
            EXPECT_EQ(outcome.out, "");
            // The tool must not try to repair the file. The listing after it rules out a journal,
            // which a later open might play back into the damaged store.
            EXPECT_EQ(CodecPolicyTest::ReadBytes(path), bytes);
            EXPECT_EQ(own.Names(), std::vector<std::string>{"settings.db"});
        }
    }
}

// Follows the rules for the default location: XDG_CONFIG_HOME when it is an absolute path,
// otherwise .config below HOME. Reading must not create the folder, and an edit creates it for its
// owner alone.
TEST_F(Tool, DefaultStoreLivesInTheUsersConfigFolder)
{
    const std::string xdg = folder.File("xdg");
    // Passing an environment leaves HOME unset here, so the location can come from XDG_CONFIG_HOME
    // alone.
    EXPECT_EQ(Run({"show"}, {"XDG_CONFIG_HOME=" + xdg}).status, 0);
    EXPECT_FALSE(CodecPolicyTest::Exists(xdg)) << "showing creates nothing";

    EXPECT_EQ(Run({"order", "h264", "hw"}, {"XDG_CONFIG_HOME=" + xdg}).status, 0);
    // The folder and the file are checked separately, with modes in octal: 0700 keeps other users
    // from listing the folder and 0600 keeps them from reading the store.
    EXPECT_EQ(CodecPolicyTest::Mode(xdg + "/codec-policy"), 0700u);
    EXPECT_EQ(CodecPolicyTest::Mode(xdg + "/codec-policy/settings.db"), 0600u);

    const std::string home = folder.File("home");
    // The relative value is passed over and the store lands under HOME. The order is sw this time,
    // where the store under xdg holds hw, so the value read back also shows which of the two files
    // was written.
    EXPECT_EQ(Run({"order", "h264", "sw"}, {"HOME=" + home, "XDG_CONFIG_HOME=relative/ignored"}).status, 0);
    EXPECT_EQ(SqliteSettings(home + "/.config/codec-policy/settings.db", SqliteSettings::Access::ReadOnly)
                  .GetValue("Decoders/Order/h264", ""),
              "sw");
}

// Plays the part of an application with an unfinished write. Readers go on and see the last
// committed state, while a second writer waits for the length of its timeout and then gives up
// without a change.
TEST_F(Tool, ReadsWhileAnApplicationHoldsTheStoreAndRefusesToEditUntilItLetsGo)
{
    ASSERT_EQ(OnStore({"order", "h264", "hw"}).status, 0);
    sqlite3* application = nullptr;
    // Uses the SQLite interface directly, since the test needs a transaction that stays open
    // across several runs of the tool. BEGIN IMMEDIATE takes the write lock at once, and other
    // connections can still read.
    ASSERT_EQ(sqlite3_open(store.c_str(), &application), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(application, "BEGIN IMMEDIATE; UPDATE settings SET value = 'pending'", nullptr, nullptr, nullptr),
        SQLITE_OK);

    EXPECT_EQ(OnStore({"show", "h264"}).out, Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE", "h264   hw     -         -"}));
    const auto started = std::chrono::steady_clock::now();
    const Outcome edit = OnStore({"order", "h264", "sw"});
    // Shows that the edit waited for the lock before it refused. An edit that gave up at the first
    // attempt would return the same message far too soon.
    EXPECT_GE(std::chrono::steady_clock::now() - started, SqliteSettings::DEFAULT_BUSY_TIMEOUT);
    EXPECT_EQ(edit.status, 2);
    EXPECT_THAT(edit.err, testing::HasSubstr("another program is writing to it; try again later"));

    // Undoes the pending update and frees the lock. The same show as before must then give the
    // same row, and the edit refused a moment ago must go through.
    sqlite3_exec(application, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(application);
    EXPECT_EQ(OnStore({"show", "h264"}).out, Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE", "h264   hw     -         -"}));
    EXPECT_EQ(OnStore({"order", "h264", "sw"}).status, 0);
}

// Compares the ways of asking for help with each other instead of with a fixed text, so the
// wording can change freely. What is fixed is that the global options are named everywhere and
// that each command appears in the program's list.
TEST_F(Tool, EveryCommandHasHelpThatListsTheGlobalOptions)
{
    const std::vector<std::string> globalOptions{
        "--store PATH", "--encoders", "--codecs ID,ID...", "--codecs-file FILE", "--strict", "-h, --help", "--version"};
    // The reference for the other two spellings below. It is also searched for every command, with
    // a line break and two spaces in front, so a mention of the command within a sentence does not
    // count.
    const std::string program = Run({"--help"}).out;
    EXPECT_THAT(program, testing::StartsWith("Usage: codec-policy COMMAND"));
    for (const std::string& option : globalOptions)
        EXPECT_THAT(program, testing::HasSubstr(option));
    EXPECT_EQ(Run({"help"}).out, program);
    EXPECT_EQ(Run({"-h"}).out, program);

    for (const char* command : {"help", "codecs", "show", "coders", "probe", "decode", "order", "disable", "enable",
                                "exclusive", "reset", "dump"}) {
        SCOPED_TRACE(command);
        EXPECT_THAT(program, testing::HasSubstr("\n  " + std::string(command)));
        const Outcome outcome = Run({command, "--help"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_THAT(outcome.out, testing::StartsWith(std::string("Usage: codec-policy ") + command));
        for (const std::string& option : globalOptions)
            EXPECT_THAT(outcome.out, testing::HasSubstr(option));
        // Asking through the help command or with the option in front must give the very same
        // text. The command help is left out of this comparison; its own --help was checked above
        // like the others.
        if (std::string(command) != "help") {
            EXPECT_EQ(Run({"help", command}).out, outcome.out);
            EXPECT_EQ(Run({"--help", command}).out, outcome.out);
        }
        // Help wins over arguments that would be refused.
        EXPECT_EQ(Run({command, "-x", "--help"}).status, 0);
    }
    // An order can be set or cleared, and the usage must show both forms, one below the other with
    // the second indented to the first.
    EXPECT_THAT(Run({"order", "--help"}).out, testing::HasSubstr("Usage: codec-policy order CODEC CODER...\n"
                                                                 "       codec-policy order CODEC --clear\n"));
    EXPECT_THAT(Run({"codecs", "--help"}).out, testing::HasSubstr("--names"));
}

TEST_F(Tool, VersionIsTheProjectsVersion)
{
    for (const Args& args : {Args{"--version"}, Args{"show", "--version"}, Args{"--store", store, "--version"}}) {
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 0);
        // CODEC_POLICY_VERSION is a string literal from the build, and the compiler joins it with
        // the two literals around it. The test therefore follows the project's version without
        // being edited.
        EXPECT_EQ(outcome.out, "codec-policy " CODEC_POLICY_VERSION "\n") << testing::PrintToString(args);
        EXPECT_EQ(outcome.err, "");
    }
    // One of the runs named this path. The version is printed without opening the store, so the
    // file must not have come into being.
    EXPECT_FALSE(CodecPolicyTest::Exists(store));
}

// A script that passes an unset variable gives --store an empty path. If that counted as no
// --store at all, the edit would go to the user's default store, and this test would see that
// store change.
TEST_F(Tool, AnEmptyStorePathIsRefusedAndTheDefaultStoreStaysUntouched)
{
    const std::string xdg = folder.File("xdg");
    ASSERT_EQ(Run({"order", "h264", "hw"}, {"XDG_CONFIG_HOME=" + xdg}).status, 0);
    const std::string defaultStore = xdg + "/codec-policy/settings.db";
    const std::string bytes = CodecPolicyTest::ReadBytes(defaultStore);
    // Covers both spellings, as a separate argument and after the equals sign, and both positions,
    // before and after the command. Editing and reading commands are refused alike.
    for (const Args& args : {Args{"--store", "", "order", "h264", "sw"}, Args{"--store=", "reset", "h264"},
                             Args{"show", "--store", ""}, Args{"dump", "--store="}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        // XDG_CONFIG_HOME has to be given here too. Without it the tool's default store would be
        // another file than the one compared below, and a wrong write would go unnoticed.
        const Outcome outcome = Run(args, {"XDG_CONFIG_HOME=" + xdg});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err,
                  "codec-policy: error: --store needs a file path and was given an empty one; nothing changed\n");
    }
    EXPECT_EQ(CodecPolicyTest::ReadBytes(defaultStore), bytes);
}

// SQLite can read a name that starts with file: as a URI and takes :memory: for a database without
// a file. Here such names must end up as ordinary files in the working directory.
TEST_F(Tool, AStorePathIsAFileNameNeverAURIOrASpecialName)
{
    const std::string names[] = {"file:s.db", "file:s.db?mode=memory", "file:%73.db",
                                 ":memory:",  "file::memory:",         ":s.db"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TempFolder here;
        Launch launch;
        // The names must be relative, because a leading folder would hide the special beginning.
        // So the tool runs inside a fresh folder, where it can be seen exactly which file
        // appeared.
        launch.directory = here.Path();
        const Outcome edit = RunWith({"--store", name, "--codecs", "h264", "order", "h264", "hw"}, launch);
        EXPECT_EQ(edit.status, 0) << edit.err;
        EXPECT_EQ(here.Names(), (std::vector<std::string>{name})) << "the store is the file of that name, alone";
        // The check opens the file by its full path, which no longer starts with a special prefix.
        // It would therefore find the value only in a real file and not in a database that lived
        // in memory.
        EXPECT_EQ(SqliteSettings(here.File(name), SqliteSettings::Access::ReadOnly).GetValue("Decoders/Order/h264", ""),
                  "hw");
        const Outcome show = RunWith({"--store", name, "--codecs", "h264", "show"}, launch);
        EXPECT_EQ(show.out, Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE", "h264   hw     -         -"})) << show.err;
    }
}

// Messages repeat what the user typed, and a terminal would act on raw control bytes in it. The
// cases send one odd name through the places where an argument is echoed: store path, catalogue
// path, command, codec, option and surplus argument.
TEST_F(Tool, ControlBytesInPathsAndNamesAreEscapedInEveryMessage)
{
    // Nine bytes: a, ESC, [, 2, J, a newline, b, a carriage return and c. The newline would break
    // the one-line rule, and the escape sequence and the carriage return could overwrite what the
    // terminal already shows.
    const std::string odd = std::string("a\x1b[2J\nb\rc", 9);
    const std::string escaped = "a\\x1b[2J\\nb\\rc";
    struct Case {
        Args args;
        int status;
        std::string message; // a part of the one line on stderr
    };
    // A store that does not exist is no error for show and dump, so those two rows expect status 0
    // and a note; the others are refused with 2. One literal is split after \x9b because a hex
    // escape takes in all the hex digits that follow, and the 2 would become part of it.
    const Case cases[] = {
        {{"--store", folder.File(odd + "/settings.db"), "order", "h264", "hw"}, 2, escaped + "/settings.db"},
        {{"--store", folder.File(odd), "show"}, 0, "no settings store exists at " + folder.File(escaped)},
        {{"--store", folder.File(odd), "dump"}, 0, "no settings store exists at " + folder.File(escaped)},
        {{"--codecs-file", folder.File(odd), "show"}, 2, "--codecs-file " + folder.File(escaped) + ": cannot open it"},
        {{"--codecs", "h264", odd}, 2, "unknown command \"" + escaped + "\""},
        {{"--codecs", "h264", "show", odd}, 2, "unknown codec id \"" + escaped + "\""},
        {{"--codecs", "h264", "show", "-" + odd}, 2, "unknown option \"-" + escaped + "\""},
        {{"--codecs", "h264", "reset", "h264", odd}, 2, "unexpected argument \"" + escaped + "\""},
        // U+009B, the one-character CSI of the C1 controls, is valid UTF-8 and is escaped all the same.
        {{"--codecs", "h264", "show",
          "a\xc2\x9b"
          "2Jb"},
         2,
         "unknown codec id \"a\\xc2\\x9b2Jb\""},
        {{"--codecs", "h264", "\xc2\x85x"}, 2, "unknown command \"\\xc2\\x85x\""},
        {{"--codecs", "h264", "order", "h264", "\xc2\x80 \xc2\x9f"}, 2, "\"\\xc2\\x80 \\xc2\\x9f\" cannot stand"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args));
        const Outcome outcome = Run(each.args);
        EXPECT_EQ(outcome.status, each.status);
        EXPECT_THAT(outcome.err, testing::HasSubstr(each.message));
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        // The count of newlines above covers a raw line break. This line covers ESC and the
        // carriage return, and the two after it cover the C1 characters, which are two bytes long
        // in UTF-8.
        EXPECT_EQ(outcome.err.find_first_of("\x1b\r"), std::string::npos);
        EXPECT_EQ(outcome.err.find("\xc2\x9b"), std::string::npos);
        EXPECT_EQ(outcome.err.find("\xc2\x85"), std::string::npos);
    }

    // Names from the store: C1 controls are escaped, the printable U+00A0 right after them stays.
    SqliteSettings(store).SetValue("Decoders/Exclusive/h264", "\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0");
    // The first three characters become escapes of their two bytes each, and the last one, U+00A0,
    // is kept raw. Table and dump must agree on this, so one string serves for both checks.
    const std::string shown = "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f\xc2\xa0";
    EXPECT_THAT(OnStore({"show"}).out, testing::HasSubstr("h264   -      -         " + shown + "\n"));
    EXPECT_EQ(OnStore({"dump"}).out, "Decoders/Exclusive/h264 = \"" + shown + "\"\n");
}

// Looks at names that come from the store and not from the command line. They can have been put
// there by another program, so the table, the dump and the report of an edit have to escape them
// when printing.
TEST_F(Tool, C1ControlCharactersInStoredNamesAreEscapedWhereverTheyArePrinted)
{
    // U+0080 to U+009F: a terminal takes U+009B for CSI and U+0085 for a line break; U+00A0 is printable.
    const std::string csi = "a\xc2\x9b"
                            "2Jb";
    {
        SqliteSettings settings(store);
        settings.SetValue("Decoders/Order/h264", csi);
        settings.SetValue("Decoders/Exclusive/opus", "\xc2\x85\xc2\x80\xc2\x9f\xc2\xa0");
    }
    struct Case {
        Args args;
        std::string out;
    };
    // The width of a column is measured on the escaped text. a\xc2\x9b2Jb takes 1 + 4 + 4 + 3 = 12
    // characters, so the ORDER column is 12 wide and DISABLED begins two spaces after it. Measured
    // on the stored bytes the columns would not line up.
    const Case cases[] = {
        {{"show"},
         Lines({"CODEC  ORDER         DISABLED  EXCLUSIVE", "h264   a\\xc2\\x9b2Jb  -         -",
                "opus   -             -         \\xc2\\x85\\xc2\\x80\\xc2\\x9f\xc2\xa0"})},
        {{"dump"},
         Lines({"Decoders/Exclusive/opus = \"\\xc2\\x85\\xc2\\x80\\xc2\\x9f\xc2\xa0\"",
                "Decoders/Order/h264 = \"a\\xc2\\x9b2Jb\""})},
        {{"disable", "h264", "x\xc2\x9by"}, "wrote Decoders/Disabled/h264 = \"x\\xc2\\x9by\"\n"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args));
        const Outcome outcome = OnStore(each.args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, each.out);
    }
}

// An argument can be far longer than a screen. The message shows its first 60 bytes, an ellipsis
// and the full size, so the user can still tell which argument is meant and the words around it
// stay readable.
TEST_F(Tool, LongArgumentsAreShortenedInMessagesWithTheirLength)
{
    const std::string huge(102400, 'a');
    // The form expected for the 102400 bytes above: 60 letters, the ellipsis inside the quotes,
    // and the size with a comma between the thousands. Rows that add one character to the argument
    // expect 102,401 instead.
    const std::string shown = "\"" + std::string(60, 'a') + "…\" (102,400 bytes)";
    struct Case {
        Args args;
        std::string message; // the shortened argument in its place
    };
    const Case cases[] = {
        {{huge}, "unknown command " + shown + " (codec-policy --help lists them)"},
        {{"help", huge}, "unknown command " + shown},
        {{"show", huge}, "unknown codec id " + shown + " (`codec-policy codecs` lists the known ones)"},
        {{"reset", "h264", huge}, "unexpected argument " + shown + ": reset takes one CODEC"},
        {{"show", "--json=" + huge}, "--json takes no value, yet was given " + shown},
        {{"disable", "h264", huge + ","}, "coder name \"" + std::string(60, 'a') + "…\" (102,401 bytes) cannot stand"},
        {{"order", "h264", huge, huge}, "order names the coder " + shown + " more than once"},
        {{"--codecs", "h264," + huge + " ", "codecs"},
         "the codec id \"" + std::string(60, 'a') + "…\" (102,401 bytes) cannot"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.message.substr(0, 30));
        Args args{"--store", store};
        // One row brings a --codecs of its own, whose overlong id is the thing under test. Adding
        // the usual catalogue as well would have it refused for giving the option twice.
        if (each.args.front() != "--codecs")
            args.insert(args.end(), {"--codecs", "h264,opus"});
        args.insert(args.end(), each.args.begin(), each.args.end());
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_THAT(outcome.err, testing::HasSubstr(each.message));
        // An upper bound for the whole line. A message that repeated the argument a second time in
        // full would pass the check for the shortened form and fail here.
        EXPECT_LT(outcome.err.size(), 300u) << outcome.err.substr(0, 300);
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
    }
    // Up to half as much again is still shown whole.
    const std::string whole(90, 'b');
    // The limit for shortening is 60 + 30 = 90 bytes, so this name of exactly 90 is still shown in
    // full. Cutting it would save little and hide something.
    EXPECT_THAT(OnStore({"show", whole}).err, testing::HasSubstr("unknown codec id \"" + whole + "\" ("));
    EXPECT_FALSE(CodecPolicyTest::Exists(store));
}

// Codec ids become parts of the store's keys and are listed in its values, so an id with a
// separator or a control character could not be stored unambiguously. Both sources of a catalogue
// are checked, and a single bad id refuses the whole run.
TEST_F(Tool, CodecIdsThatTheStoreCannotKeyAreRefusedAndNothingIsWritten)
{
    struct Case {
        std::string codecId;
        std::string message; // after "the codec id "
        bool inList;         // an argument can hold no NUL byte
        bool inFile;         // a line can hold no newline
    };
    // The flags say through which source an id can arrive. The NUL byte cannot be part of an
    // argument, and the id with a newline would be two lines in a file. The id of 4097 bytes is
    // also kept out of the file runs, because there the limit on the length of a line speaks
    // first, with a message of its own.
    const Case cases[] = {
        {"a b", "\"a b\" cannot be used: it holds a ' ', which separates names in the store's lists and keys", true,
         true},
        {"a/b", "\"a/b\" cannot be used: it holds a '/', which separates names in the store's lists and keys", true,
         true},
        {"x\ny", "\"x\\ny\" cannot be used: it holds a control character", true, false},
        {"h264\r", "\"h264\\r\" cannot be used: it holds a control character", true, true},
        {std::string("a\0b", 3), "\"a\\0b\" cannot be used: it holds a control character", false, true},
        {"a\x7f", "\"a\\x7f\" cannot be used: it holds a control character", true, true},
        {"a\xc2\x85", "\"a\\xc2\\x85\" cannot be used: it holds a control character", true, true},
        {std::string(4097, 'c'),
         "\"" + std::string(60, 'c') + "…\" (4,097 bytes) cannot be used: it is longer than 4096 bytes", true, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.codecId.substr(0, 20)));
        // A comma splits --codecs, so that case is the file's alone.
        if (each.inList) {
            // The bad id stands second, and the edit is for h264, which is valid. The refusal
            // shows that the catalogue is checked as a whole before the command looks at its own
            // codec.
            const Outcome listed = Run({"--store", store, "--codecs", "h264," + each.codecId, "order", "h264", "x"});
            EXPECT_EQ(listed.status, 2);
            EXPECT_EQ(listed.out, "");
            EXPECT_EQ(listed.err,
                      "codec-policy: error: --codecs: the codec id " + each.message + "; nothing changed\n");
        }
        if (each.inFile) {
            Launch launch;
            launch.input = "h264\n" + each.codecId + "\nopus\n";
            const Outcome read = RunWith({"--store", store, "--codecs-file", "-", "order", "h264", "x"}, launch);
            EXPECT_EQ(read.status, 2);
            EXPECT_EQ(read.out, "");
            EXPECT_EQ(read.err, "codec-policy: error: --codecs-file - (standard input): line 2: the codec id " +
                                    each.message + "; nothing changed\n");
        }
    }
    // The comma is tried through the file alone, since in --codecs it would separate two valid
    // ids.
    Launch comma;
    comma.input = "h264\na,b\n";
    EXPECT_THAT(RunWith({"--codecs-file", "-", "codecs"}, comma).err,
                testing::HasSubstr("line 2: the codec id \"a,b\" cannot be used: it holds a ','"));
    EXPECT_FALSE(CodecPolicyTest::Exists(store)) << "a refused catalogue writes nothing";

    // Ids with any other printable text are kept as they are, up to the longest allowed.
    const std::string longest(4096, 'c');
    EXPECT_EQ(Run({"--codecs", "é,-x,a.b_c+d,\xc2\xa0," + longest, "codecs"}).out,
              "é\n-x\na.b_c+d\n\xc2\xa0\n" + longest + "\n");
}

// Tests the limits on reading a catalogue file, one on the length of a line and one on the size of
// the whole. They keep the tool from reading without end or filling memory when the option names
// the wrong file.
TEST_F(Tool, CodecsFileIsReadWithinItsBounds)
{
    // A device that never ends is read only up to the longest line allowed.
    const Outcome zeros = Run({"--store", store, "--codecs-file", "/dev/zero", "show"});
    EXPECT_EQ(zeros.status, 2);
    EXPECT_EQ(zeros.err, "codec-policy: error: --codecs-file /dev/zero: line 1 is longer than 4096 bytes, the most a "
                         "codec id may take; stopped reading there\n");

    // 4096 lines of 4096 bytes each: exactly the 16 MiB a catalogue file may hold.
    std::string full;
    for (int line = 0; line < 4096; ++line) {
        // Adding 10000 keeps the numbers at five digits, so the ids run from c10000 to c14095 and
        // differ in their first six bytes. The padding brings each to 4095 bytes, and the newline
        // makes 4096, the longest line but one.
        std::string id = "c" + std::to_string(10000 + line);
        full += id + std::string(4095 - id.size(), 'x') + "\n";
    }
    // 4096 * 4096 = 16777216, which is 16 << 20. The check makes sure that the next two runs
    // really lie on the limit and one byte beyond it.
    ASSERT_EQ(full.size(), 16u << 20);
    const std::string fullFile = folder.File("full.txt");
    CodecPolicyTest::WriteBytes(fullFile, full);
    const Outcome fits = Run({"--store", store, "--codecs-file", fullFile, "codecs", "--names"});
    EXPECT_EQ(fits.status, 0) << fits.err.substr(0, 300);
    // Comparing sizes is enough here and keeps 16 MiB out of a failure message. With --names the
    // output is one id per line, just as the file was written.
    EXPECT_EQ(fits.out.size(), full.size());

    const std::string overFile = folder.File("over.txt");
    CodecPolicyTest::WriteBytes(overFile, full + "y");
    const Outcome over = Run({"--store", store, "--codecs-file", overFile, "codecs"});
    EXPECT_EQ(over.status, 2);
    EXPECT_EQ(over.out, "");
    EXPECT_EQ(over.err,
              "codec-policy: error: --codecs-file " + overFile +
                  " is larger than 16 MiB, the most a catalogue file may hold; stopped reading at line 4097\n");
    EXPECT_FALSE(CodecPolicyTest::Exists(store));
}

// A mistyped path and an empty store would otherwise look the same. The note on standard error
// tells them apart, while standard output and the status stay those of an empty store, so scripts
// that read the output are not disturbed.
TEST_F(Tool, ShowAndDumpSayWhenNoStoreExistsAndCreateNothing)
{
    // The name has two letters swapped, the way a user might mistype it. The note repeats the
    // path, so the slip can be seen.
    const std::string missing = folder.File("settigns.db");
    const std::string note =
        "codec-policy: note: no settings store exists at " + missing + "; nothing is stored there yet\n";
    struct Case {
        Args args;
        std::string out;
    };
    const Case cases[] = {
        {{"show"}, "no codec has a stored policy under Decoders/ (show --all lists every codec)\n"},
        {{"show", "h264"}, Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE", "h264   -      -         -"})},
        {{"show", "--json"},
         Lines({"{", "  \"store\": \"" + missing + "\",", "  \"prefix\": \"Decoders/\",", "  \"codecs\": []", "}"})},
        {{"dump"}, ""},
        {{"--encoders", "dump"}, ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args));
        Args args{"--store", missing, "--codecs", "h264,opus"};
        args.insert(args.end(), each.args.begin(), each.args.end());
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, each.out);
        // Compares the whole of standard error, so a second note or a warning would fail as well.
        EXPECT_EQ(outcome.err, note);
        EXPECT_EQ(folder.Names(), std::vector<std::string>()) << "reading creates no store";
    }
    // A store that exists, even one holding nothing, gets no note.
    ASSERT_EQ(OnStore({"reset", "h264"}).status, 0);
    // The reset before this had nothing to clear, yet as an edit it created the store. The file
    // therefore exists without an entry, and the two reads must stay silent about it.
    EXPECT_EQ(OnStore({"dump"}).err, "");
    EXPECT_EQ(OnStore({"show"}).err, "");
}

// In the table a bare dash stands for nothing stored, so a coder that is really called - has to
// look different. It is put in quotes, an empty name appears as a pair of quotes, and quotes that
// belong to a name get a backslash.
TEST_F(Tool, ACoderNamedLikeNoneIsShownInQuotes)
{
    {
        SqliteSettings settings(store);
        // Each aspect is given a dash in another setting: first in a longer order, alone in the
        // disabled list, and as the exclusive name. For opus the list ",-x" consists of an empty
        // name and -x, and the exclusive name is three characters, a dash with its own quotes.
        settings.SetValue("Decoders/Order/h264", "- hw");
        settings.SetValue("Decoders/Disabled/h264", "-");
        settings.SetValue("Decoders/Exclusive/h264", "-");
        settings.SetValue("Decoders/Disabled/opus", ",-x");
        settings.SetValue("Decoders/Exclusive/opus", "\"-\"");
    }
    EXPECT_EQ(OnStore({"show"}).out, Lines({"CODEC  ORDER   DISABLED  EXCLUSIVE", "h264   \"-\" hw  \"-\"       \"-\"",
                                            "opus   -       \"\" -x     \\\"-\\\""}));
    // Stored from the command line, after -- or not, and shown the same way.
    const std::string other = folder.File("other.db");
    ASSERT_EQ(Run({"--store", other, "--codecs", "h264", "disable", "h264", "-"}).status, 0);
    ASSERT_EQ(Run({"--store", other, "--codecs", "h264", "exclusive", "h264", "--", "-"}).status, 0);
    EXPECT_EQ(Run({"--store", other, "--codecs", "h264", "show"}).out,
              Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE", "h264   -      \"-\"       \"-\""}));
}

// The policy for a codec has three aspects, and order must touch just one. The other two are
// filled before the steps and compared after each of them, the refused ones included.
TEST_F(Tool, OrderSetsOrClearsTheOrderAloneAndRefusesRepeatedNames)
{
    {
        SqliteSettings settings(store);
        settings.SetValue("Decoders/Order/h264", "old");
        settings.SetValue("Decoders/Disabled/h264", "slow");
        settings.SetValue("Decoders/Exclusive/h264", "hw");
    }
    struct Step {
        Args args;
        int status;
        std::string out;
        // Compared after refused steps too, where it repeats the value from the step before.
        std::string order; // stored afterwards
    };
    // Refused rows leave "a b" in place, including the one that repeats a coder the store does not
    // hold. --clear empties the order, a second --clear finds nothing to do, and --clear together
    // with a coder is refused. After "--" the word --clear is a coder name like any other and is
    // stored.
    const Step steps[] = {
        {{"order", "h264", "a", "b"}, 0, "wrote Decoders/Order/h264 = \"a b\"\n", "a b"},
        {{"order", "h264", "a", "b", "a"}, 2, "", "a b"},
        {{"order", "h264", "hevc", "hevc"}, 2, "", "a b"},
        {{"order", "h264", "--clear"}, 0, "wrote Decoders/Order/h264 = \"\"\n", ""},
        {{"order", "h264", "--clear"}, 0, "nothing written: the store already holds this policy\n", ""},
        {{"order", "--clear", "h264", "slow"}, 2, "", ""},
        {{"order", "h264", "--", "--clear"}, 0, "wrote Decoders/Order/h264 = \"--clear\"\n", "--clear"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::PrintToString(step.args));
        const Outcome outcome = OnStore(step.args);
        EXPECT_EQ(outcome.status, step.status) << outcome.err;
        EXPECT_EQ(outcome.out, step.out);
        const SqliteSettings settings(store, SqliteSettings::Access::ReadOnly);
        // The fallback "?" cannot be confused with a stored value. A key that was removed would
        // give "?", while a cleared one gives the empty string the table expects.
        EXPECT_EQ(settings.GetValue("Decoders/Order/h264", "?"), step.order);
        // The order is one aspect of three: the disabled coders and the exclusive coder stay as they were.
        EXPECT_EQ(settings.GetValue("Decoders/Disabled/h264", "?"), "slow");
        EXPECT_EQ(settings.GetValue("Decoders/Exclusive/h264", "?"), "hw");
    }
}

// An edit loads, changes and saves a policy, and saving rewrites lists in the library's own form.
// That is acceptable for the codec the user named and for no other, so the store is filled with
// lists in foreign spellings that must come through untouched.
TEST_F(Tool, AnEditReadsAndWritesOnlyTheCodecItNames)
{
    // Forms the library would write differently; an edit of another codec must leave them byte for byte.
    const std::vector<std::pair<std::string, std::string>> application{
        {"Decoders/Disabled/aac", " b,a "},
        {"Decoders/Exclusive/aac", ""},
        {"Decoders/Order/h264", "hw_h264,ffh264"},
        {"Encoders/Order/hevc", "x265,,x265"},
    };
    struct Case {
        Args args;
        std::string out;
    };
    // The rows build on each other. disable followed by enable leaves Disabled/hevc empty, so the
    // later reset reports only the order and the exclusive coder. The last row edits the encoders
    // of h264, whose decoder order is among the foreign entries and must not be rewritten with it.
    const Case cases[] = {
        {{"disable", "hevc", "slow"}, "wrote Decoders/Disabled/hevc = \"slow\"\n"},
        {{"enable", "hevc", "slow"}, "wrote Decoders/Disabled/hevc = \"\"\n"},
        {{"order", "hevc", "a"}, "wrote Decoders/Order/hevc = \"a\"\n"},
        {{"exclusive", "hevc", "a"}, "wrote Decoders/Exclusive/hevc = \"a\"\n"},
        {{"reset", "hevc"}, Lines({"wrote Decoders/Order/hevc = \"\"", "wrote Decoders/Exclusive/hevc = \"\""})},
        {{"order", "hevc", "b"}, "wrote Decoders/Order/hevc = \"b\"\n"},
        {{"order", "hevc", "--clear"}, "wrote Decoders/Order/hevc = \"\"\n"},
        {{"exclusive", "hevc", "b"}, "wrote Decoders/Exclusive/hevc = \"b\"\n"},
        {{"exclusive", "hevc", "--none"}, "wrote Decoders/Exclusive/hevc = \"\"\n"},
        {{"--encoders", "disable", "h264", "x264"}, "wrote Encoders/Disabled/h264 = \"x264\"\n"},
    };
    {
        SqliteSettings settings(store);
        for (const auto& [key, value] : application)
            settings.SetValue(key, value);
    }
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args));
        // The catalogue names the codecs of the foreign entries as well. The tool therefore knows
        // them and could rewrite them; with hevc alone it might leave them alone for the wrong
        // reason.
        Args args{"--store", store, "--codecs", "aac,h264,hevc"};
        args.insert(args.end(), each.args.begin(), each.args.end());
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, each.out);
        // Opened anew in each round and closed at its end, so no connection of the test is open
        // while the next edit runs.
        const SqliteSettings settings(store, SqliteSettings::Access::ReadOnly);
        for (const auto& [key, value] : application)
            EXPECT_EQ(settings.GetValue(key, "(removed)"), value) << key;
    }
    // Editing h264 itself does save it in the library's form.
    EXPECT_EQ(Run({"--store", store, "--codecs", "h264", "disable", "h264", "x"}).out,
              Lines({"wrote Decoders/Order/h264 = \"hw_h264 ffh264\"", "wrote Decoders/Disabled/h264 = \"x\""}));
}

// An edit that loaded the policy first and asked for the lock afterwards would save over a change
// made in between. The test creates exactly that moment and checks that both changes survive.
TEST_F(Tool, AnEditTakesTheWriteLockBeforeItLoads)
{
    ASSERT_EQ(OnStore({"exclusive", "h264", "hw"}).status, 0);
    // Another program holds the write lock while the tool starts its edit, then commits a change to the same codec.
    sqlite3* application = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &application, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The commit below needs the file to itself for a moment and may find the tool reading or
    // waiting. With this timeout SQLite tries again for up to ten seconds instead of failing at
    // once.
    sqlite3_busy_timeout(application, 10000);
    ASSERT_EQ(sqlite3_exec(application, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Start without Finish leaves the tool running beside the test. It can now get no further than
    // the write lock, which the test holds.
    const pid_t edit = Start({"--store", store, "--codecs", "h264,opus", "order", "h264", "sw"});
    ASSERT_GT(edit, 0);
    // Long enough for the tool to have loaded, had it loaded before asking for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The changes and the COMMIT go in one call, so the lock is released with the new state
    // already in place. One statement adds a key the tool could not have seen earlier and the
    // other changes a value it could have, so both kinds of stale data would show.
    ASSERT_EQ(sqlite3_exec(application,
                           "INSERT INTO settings (key, value) VALUES ('Decoders/Disabled/h264', CAST('slow' AS BLOB));"
                           "UPDATE settings SET value = CAST('x' AS BLOB) WHERE key = 'Decoders/Exclusive/h264';"
                           "COMMIT",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(application);
    sqlite3_close(application);

    const Outcome outcome = Finish(edit);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "wrote Decoders/Order/h264 = \"sw\"\n");
    // The edit saw the other program's change: it kept it, and wrote only what it was asked to.
    const SqliteSettings settings(store, SqliteSettings::Access::ReadOnly);
    // "slow" and "x" come from the other program and "sw" from the tool. An edit working on the
    // policy from before the commit would have lost the first or brought back hw for the second.
    EXPECT_EQ(settings.GetValue("Decoders/Disabled/h264", ""), "slow");
    EXPECT_EQ(settings.GetValue("Decoders/Exclusive/h264", ""), "x");
    EXPECT_EQ(settings.GetValue("Decoders/Order/h264", ""), "sw");
}

// Separates the result of an edit from the delivery of its report. The status answers whether the
// policy was saved, so a script does not repeat an edit just because its output went nowhere.
TEST_F(Tool, TheExitStatusSaysWhetherTheEditWasSaved)
{
    // The edit is committed; only its report cannot be written.
    Launch full;
    // Linux's /dev/full accepts the open and fails each write as if the disk were full.
    // Outcome::out is of no use in these runs, since Finish reads the test's usual file.
    full.outPath = "/dev/full";
    const Outcome edit = RunWith({"--store", store, "--codecs", "h264", "order", "h264", "a"}, full);
    EXPECT_EQ(edit.status, 0);
    EXPECT_EQ(edit.err,
              "codec-policy: warning: the edit is saved, but its report could not be written to standard output\n");
    EXPECT_EQ(SqliteSettings(store, SqliteSettings::Access::ReadOnly).GetValue("Decoders/Order/h264", ""), "a");

    // A command that only reads has done nothing of use when its output is lost.
    for (const Args& args : {Args{"show"}, Args{"dump"}, Args{"codecs"}, Args{"--help"}, Args{"--version"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        // The store exists by now, from the edit above, so show and dump have no note to add.
        // Standard error can then be compared whole.
        Args withStore{"--store", store, "--codecs", "h264"};
        withStore.insert(withStore.end(), args.begin(), args.end());
        const Outcome outcome = RunWith(withStore, full);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "codec-policy: error: cannot write the output\n");
    }
}

// Exit status 1 means nothing was saved: an edit whose write fails on a full
// disk rolls back and leaves the store byte for byte as it was.
TEST_F(Tool, AnEditThatCannotBeWrittenExitsOneAndChangesNothing)
{
    // A tmpfs of the child's own mount namespace, which vanishes with it.
    const auto ownMounts = [] {
        // CLONE_NEWNS gives the calling process its own view of the mounts. The mounts are then
        // made private all the way down, because they may be shared, and in that case a mount made
        // here would appear in the rest of the system too.
        return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    };
    // The permission is tried out in a child, since the call changes the process that makes it.
    // Doing it in the test itself would leave the later tests in the new namespace.
    if (CodecPolicyTest::RunInChild([&] { return ownMounts() ? 0 : 1; }) != 0) {
        // On a CI machine that sets CI to true, a skip could go unseen for a long time, so it
        // counts as a failure there. On a developer's machine the right to mount is often absent
        // and the test is skipped.
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true")
            FAIL() << "this machine does not let the test mount a file system in a namespace of its own";
        GTEST_SKIP() << "needs the right to mount a file system in a namespace of its own";
    }
    // This folder is the mount point. The child sees the small file system in it, while the parent
    // keeps seeing an empty folder. The tool's captured streams go to the other folder, outside
    // the full disk, so they can still be written.
    const TempFolder disk;
    const std::string path = disk.File("settings.db");
    // The names coder0 to coder4999 come to 43890 bytes, and the spaces between them to 4999 more,
    // so the list takes nearly 49 kB. That cannot fit in pages the store already has, and SQLite
    // must ask the full disk for new ones.
    Args bigEdit{"--store", path, "--codecs", "h264", "disable", "h264"};
    for (int coder = 0; coder < 5000; ++coder)
        bigEdit.push_back("coder" + std::to_string(coder));
    // Each step that goes wrong sets its own bit of the child's exit status.
    const int failed = CodecPolicyTest::RunInChild([&] {
        // Runs in the child, where a failed gtest assertion would not reach the parent. The steps
        // therefore answer with numbers: 1 and 2 end the run at once, since nothing after them
        // would mean anything, and the checks that follow are collected.
        if (!ownMounts() || ::mount("tmpfs", disk.Path().c_str(), "tmpfs", 0, "size=256k") != 0)
            return 1;
        // A small edit while there is still room creates the store. The one that fails must find
        // something to preserve.
        if (Run({"--store", path, "--codecs", "h264", "order", "h264", "a", "b"}).status != 0)
            return 2;
        // Fills the disk one block of 4096 bytes at a time until a write fails. The flush after
        // each block matters: without it the data would sit in the stream's buffer and the loop
        // would notice the full disk later than it happened.
        std::FILE* filler = std::fopen(disk.File("filler").c_str(), "w");
        const std::string block(4096, 'x');
        while (filler != nullptr && std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        if (filler != nullptr)
            std::fclose(filler);
        // Read after the disk is full and just before the edit, so the comparison covers that edit
        // alone.
        const std::string before = CodecPolicyTest::ReadBytes(path);
        const Outcome edit = Run(bigEdit);
        int status = 0;
        // The bits are separate powers of two, so several failures can be read from one number. A
        // status of 36, for example, is 4 + 32: the exit status was wrong and the store changed.
        status |= edit.status == 1 ? 0 : 4;
        status |= edit.err.rfind("codec-policy: error: settings store ", 0) == 0 &&
                          edit.err.find("cannot write") != std::string::npos &&
                          std::count(edit.err.begin(), edit.err.end(), '\n') == 1
                      ? 0
                      : 8;
        status |= edit.out.empty() ? 0 : 16;
        status |= CodecPolicyTest::ReadBytes(path) == before ? 0 : 32;
        // The filler is part of the expected listing. A rollback journal left by the failed write
        // would show up as a third name.
        status |= disk.Names() == std::vector<std::string>{"filler", "settings.db"} ? 0 : 64;
        return status;
    });
    EXPECT_EQ(failed, 0) << "1: no tmpfs, 2: first edit failed, 4: exit status not 1, 8: not one line saying "
                            "what failed, 16: reported a write, 32: the store changed, 64: files left beside it";
}

// A command line has a limited length, so a large catalogue has to come from a file or from
// standard input. The test reads one of 200,001 ids, tries both sources, and then goes through the
// ways in which such a file can be wrong.
TEST_F(Tool, CodecsFileTakesACatalogueOfAnySize)
{
    // Far past what one argument can hold.
    std::string big;
    for (int index = 0; index < 200000; ++index)
        big += "codec" + std::to_string(index) + "\n";
    // The last id has no newline after it. The show further down finds h264 all the same, so an
    // unfinished last line counts as an id.
    big += "h264";
    const std::string bigFile = folder.File("catalogue.txt");
    CodecPolicyTest::WriteBytes(bigFile, big);

    Launch fromInput;
    fromInput.input = "vp9\nh264\n";
    // A dash stands for standard input, and the ids come back in the order they were given. The
    // next line puts the option after the command.
    EXPECT_EQ(RunWith({"--codecs-file", "-", "codecs"}, fromInput).out, "vp9\nh264\n");
    EXPECT_EQ(RunWith({"codecs", "--names", "--codecs-file", "-"}, fromInput).out, "vp9\nh264\n");
    // codec199999 is the last of the numbered ids, so the edit succeeds only if the file was read
    // nearly to its end.
    const Outcome edit = Run({"--store", store, "--codecs-file", bigFile, "disable", "codec199999", "x"});
    EXPECT_EQ(edit.status, 0) << edit.err;
    EXPECT_EQ(edit.out, "wrote Decoders/Disabled/codec199999 = \"x\"\n");
    const Outcome show = Run({"--store", store, "--codecs-file", bigFile, "show", "codec199999", "h264"});
    // The table lists the codecs in the order asked for, and the first column is as wide as
    // codec199999, 11 characters.
    EXPECT_EQ(show.out, Lines({"CODEC        ORDER  DISABLED  EXCLUSIVE", "codec199999  -      x         -",
                               "h264         -      -         -"}));

    struct Refusal {
        std::string content;
        std::string message;
    };
    // An empty line is an error wherever it stands, and an empty input has a message of its own
    // because there is no line to point at. In the last row a file with Windows line ends leaves a
    // carriage return at the end of the id, which would be invisible if the message did not escape
    // it.
    const Refusal refusals[] = {
        {"h264\nvp9\n\n", "--codecs-file - (standard input): line 3 is empty; give one codec id per line"},
        {"\nh264\n", "line 1 is empty"},
        {"", "--codecs-file - (standard input) holds no codec id"},
        {"h264\n" + std::string(4097, 'x') + "\nvp9\n",
         "line 2 is longer than 4096 bytes, the most a codec id may take"},
        {"h264\r\nvp9\r\n", "line 1: the codec id \"h264\\r\" cannot be used: it holds a control character"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.content);
        Launch launch;
        launch.input = refusal.content;
        const Outcome outcome = RunWith({"--store", store, "--codecs-file", "-", "order", "h264", "y"}, launch);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_THAT(outcome.err, testing::HasSubstr(refusal.message));
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
    const Outcome missing = Run({"--codecs-file", folder.File("none.txt"), "codecs"});
    EXPECT_EQ(missing.err, "codec-policy: error: --codecs-file " + folder.File("none.txt") +
                               ": cannot open it: No such file or directory\n");
    EXPECT_EQ(Run({"--codecs-file", folder.Path(), "codecs"}).err,
              "codec-policy: error: --codecs-file " + folder.Path() + " is a folder, not a file\n");
    // The store exists, since the edit of codec199999 created it, so the fallback value shows that
    // h264 has no entry. All the refused runs tried to write exactly that key.
    EXPECT_EQ(SqliteSettings(store, SqliteSettings::Access::ReadOnly).GetValue("Decoders/Order/h264", "none"), "none");
}

TEST_F(Tool, CodecsNamesListsOneCodecIdPerLine)
{
#ifdef CODEC_POLICY_WITH_FFMPEG
    const std::vector<std::string> catalogue = Dravik::Host::CatalogueOf(Dravik::Host::FFmpegRegistry::Shared());
#else
    const std::vector<std::string> catalogue = Dravik::Conf::DefaultCodecIds();
#endif
    // Without --names a build with FFmpeg prints counts as well. With it the output is the bare
    // ids, in the form --codecs-file reads.
    EXPECT_EQ(Run({"codecs", "--names"}).out, Lines(catalogue));
    EXPECT_EQ(Run({"--codecs", "b,a", "codecs", "--names"}).out, "b\na\n");
}

// Columns have to line up on the screen, where neither the number of bytes nor the number of
// characters decides. The values mix characters two columns wide, one that takes no column, and
// ordinary ones.
TEST_F(Tool, TableColumnsAlignByDisplayWidth)
{
    {
        SqliteSettings settings(store);
        settings.SetValue("Decoders/Order/h264", "解码器 x");              // CJK: two columns each
        settings.SetValue("Decoders/Order/opus", "ｏｐｕｓ");              // fullwidth forms: two columns each
        settings.SetValue("Decoders/Disabled/h264", "e\xcc\x81t\xc3\xa9"); // a combining accent takes none
        settings.SetValue("Decoders/Exclusive/opus", "한국");
    }
    // The CJK order takes 3 * 2 + 1 + 1 = 8 columns and the fullwidth one 4 * 2 = 8, so neither
    // needs padding beyond the gap of two. The disabled name is three columns wide although it
    // consists of four characters, so it is followed by 5 + 2 spaces under the eight letters of
    // DISABLED.
    EXPECT_EQ(OnStore({"show"}).out,
              Lines({"CODEC  ORDER     DISABLED  EXCLUSIVE", "h264   解码器 x  e\xcc\x81t\xc3\xa9       -",
                     "opus   ｏｐｕｓ  -         한국"}));

    // An emoji is a four-byte UTF-8 sequence and two columns wide, in the last column or any other.
    const std::string emoji = folder.File("emoji.db");
    {
        SqliteSettings settings(emoji);
        settings.SetValue("Decoders/Order/h264", "\xf0\x9f\x98\x80 a");
        settings.SetValue("Decoders/Disabled/opus", "\xf0\x9f\x8e\xac");
        settings.SetValue("Decoders/Exclusive/opus", "\xf0\x9f\x8e\xac");
    }
    // The emoji, a space and a letter make 2 + 1 + 1 = 4 columns, one less than the heading ORDER,
    // and so get 1 + 2 spaces. Under DISABLED the single emoji gets 6 + 2.
    EXPECT_EQ(Run({"--store", emoji, "--codecs", "h264,opus", "show"}).out,
              Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE", "h264   \xf0\x9f\x98\x80 a   -         -",
                     "opus   -      \xf0\x9f\x8e\xac        \xf0\x9f\x8e\xac"}));
}

// An edit prints the value it wrote, and a list can be enormous. The report keeps the beginning
// and gives the size; a list is cut between two names, a single name at a byte count, and neither
// in the middle of a UTF-8 character.
TEST_F(Tool, LongValuesAreShortenedInEditReportsWithTheirLength)
{
    std::string names;
    for (int index = 0; index < 200000; ++index)
        names += (index == 0 ? "" : " ") + ("c" + std::to_string(100000 + index));
    // 200,000 names of 7 bytes and 199,999 spaces make 1,599,999 bytes. The edit adds a, which
    // sorts first, and a space, which gives the 1,600,001 bytes checked below.
    SqliteSettings(store).SetValue("Decoders/Disabled/h264", names);
    const Outcome outcome = OnStore({"disable", "h264", "a"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string stored =
        SqliteSettings(store, SqliteSettings::Access::ReadOnly).GetValue("Decoders/Disabled/h264", "");
    ASSERT_EQ(stored.size(), 1600001u);
    // The search backwards from byte 200 finds the last space at or before it. The list begins
    // with "a " and goes on in steps of 8 bytes, so spaces stand at 1 + 8k; the last is at 1 + 8 *
    // 24 = 193. The report shows 194 bytes: a, 24 whole names and the space after them.
    EXPECT_EQ(outcome.out, "wrote Decoders/Disabled/h264 = \"" + stored.substr(0, stored.rfind(' ', 200) + 1) +
                               "…\" (1,600,001 bytes)\n");

    struct Case {
        std::string name; // one coder, so the value is the name itself
        std::string shown;
    };
    // The limit is 200 bytes and half as much again. 300 bytes are shown whole, and the value one
    // byte longer is cut back to 200.
    const std::string justShort(300, 'a');
    const std::string justLong(301, 'a');
    // Cut before a UTF-8 sequence, never inside one.
    const std::string wide = std::string(199, 'a') + "\xc3\xa9" + std::string(200, 'a');
    const Case cases[] = {
        {justShort, "\"" + justShort + "\""},
        {justLong, "\"" + std::string(200, 'a') + "…\" (301 bytes)"},
        {wide, "\"" + std::string(199, 'a') + "…\" (401 bytes)"},
    };
    for (const Case& each : cases) {
        const Outcome exclusive = OnStore({"exclusive", "opus", each.name});
        EXPECT_EQ(exclusive.out, "wrote Decoders/Exclusive/opus = " + each.shown + "\n");
    }
}

// A forked child that is killed and reaped however the test ends, so that a
// failing assertion leaves no process behind.
class KilledAtEnd {
public:
    // Takes over the duty to end and reap this child, so nobody else may wait for it. A pid of 0
    // or less makes Kill do nothing, which also keeps a failed fork from turning into a signal to
    // a whole group of processes.
    explicit KilledAtEnd(pid_t child) : child_(child) {}
    ~KilledAtEnd() { Kill(); }
    // The child's wait status once killed and reaped.
    int Kill()
    {
        // Stays 0 when there is no child left, as in the destructor after a test has called Kill
        // itself.
        int status = 0;
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, &status, 0);
            // Marks the child as gone. Once it has been reaped the system may give its pid to
            // another process, and a second kill would then hit a stranger.
            child_ = -1;
        }
        // A child that was still running shows as ended by a signal. One that had already exited
        // keeps its own exit status, since the kill came too late to change it, and the caller can
        // tell the two apart.
        return status;
    }
    // A copy would kill and wait for the same pid a second time when it was destroyed.
    KilledAtEnd(const KilledAtEnd&) = delete;
    KilledAtEnd& operator=(const KilledAtEnd&) = delete;

private:
    pid_t child_;
};

// One process saves all codecs again and again in single transactions while the tool reads them.
// If show read codec by codec from different states, a run would print some orders from one save
// and some from the next; the test counts such runs and wants none.
TEST_F(Tool, ShowPrintsOneCommittedStateWhileAnApplicationSavesEveryCodec)
{
    constexpr int CODECS = 500;
    std::string catalogue;
    for (int codec = 0; codec < CODECS; ++codec)
        catalogue += (codec == 0 ? "c" : ",c") + std::to_string(codec);
    {
        SqliteSettings settings(store);
        // Writes the first state in one transaction, so the store holds either nothing or 500
        // entries. The block then closes the connection before the fork, because SQLite does not
        // allow a connection to be carried into a child process.
        SqliteSettings::Transaction transaction(settings);
        for (int codec = 0; codec < CODECS; ++codec)
            settings.SetValue("Decoders/Order/c" + std::to_string(codec), "a");
        transaction.Commit();
    }
    // The application switches every codec's order between a and b, one transaction per switch.
    const pid_t application = ::fork();
    ASSERT_GE(application, 0);
    // The child is the application and never returns from this block. If something throws, it
    // leaves by _exit, which skips destructors and exit handlers; a normal exit path would let it
    // remove the test's folders under the parent.
    if (application == 0) {
        // Back to back: each commit begins the next transaction at once.
        try {
            SqliteSettings settings(store);
            // Round 1 writes b, because the store starts out with a. From then on odd rounds write
            // b and even ones a, so each commit changes all 500 values. The loop has no end of its
            // own; the parent kills the process.
            for (long round = 1;; ++round) {
                SqliteSettings::Transaction transaction(settings);
                for (int codec = 0; codec < CODECS; ++codec)
                    settings.SetValue("Decoders/Order/c" + std::to_string(codec), round % 2 == 0 ? "a" : "b");
                transaction.Commit();
            }
        } catch (...) {
            ::_exit(1);
        }
    }
    // Created right after the fork, before the first assertion that could leave the test early.
    KilledAtEnd killed(application);
    int mixed = 0;
    int sawA = 0;
    int sawB = 0;
    // At least 20 runs, and on until both saves were seen: a loaded machine may give the application few turns.
    for (int run = 0; run < 20 || ((sawA == 0 || sawB == 0) && run < 400); ++run) {
        // The catalogue fits in one argument, so a run shows all 500 codecs at once, and JSON
        // gives each order a form that is easy to count.
        const Outcome outcome = Run({"--store", store, "--codecs", catalogue, "show", "--json"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        // Counts the occurrences of an exact piece of the document. The closing bracket belongs to
        // it, so an order with more than one name would not be counted.
        const auto count = [&](const std::string& order) {
            int found = 0;
            for (std::size_t at = outcome.out.find(order); at != std::string::npos;
                 at = outcome.out.find(order, at + 1))
                ++found;
            return found;
        };
        const int a = count("\"order\": [\"a\"]");
        const int b = count("\"order\": [\"b\"]");
        // Together the two must make 500. This catches entries that were lost or garbled, which
        // the check for a mixture would overlook.
        EXPECT_EQ(a + b, CODECS);
        // A run is mixed when both values occur in it; otherwise all 500 codecs show the same one
        // and it counts for a or for b. The last two counters also end the loop, which continues
        // past 20 runs until both states were seen and gives up at 400.
        mixed += a != 0 && b != 0 ? 1 : 0;
        sawA += a == CODECS ? 1 : 0;
        sawB += b == CODECS ? 1 : 0;
    }
    const int status = killed.Kill();
    // Had the application stopped early, by an error in saving for instance, the runs would have
    // read a store that no longer changed and proved nothing. Its wait status tells whether it was
    // alive to the end.
    EXPECT_TRUE(WIFSIGNALED(status)) << "the application saved until it was killed";
    EXPECT_EQ(mixed, 0) << "runs that printed some codecs of one save and some of another";
    // Both states must have been seen, otherwise no save took place between the runs and the
    // absence of mixtures would mean little.
    EXPECT_GT(sawA, 0);
    EXPECT_GT(sawB, 0);
    // Killed mid-save, the application may leave its journal; the next show rolls the save back.
    EXPECT_EQ(Run({"--store", store, "--codecs", "c0", "show"}).status, 0);
    // Checked after one more run of the tool, which is what clears away a journal that the killed
    // process may have left.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"settings.db"}) << "nothing left beside the store";
}

#ifdef CODEC_POLICY_WITH_FFMPEG

using Dravik::Host::CoderDirection;

// Property trees keep scalars as text. null, true and 1 therefore come back as "null", "true" and
// "1", which is how the tests compare them, and the kind of a value has to be checked on the raw
// output. The elements of an array are children with an empty key.
boost::property_tree::ptree ParseJson(const std::string& document)
{
    std::istringstream in(document);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree); // throws on a document that is not valid JSON
    return tree;
}

// The coders the cases on media need that this machine's FFmpeg lacks; empty when it has them all.
std::string MissingVp9AndOpusCoders()
{
    // The first list names decoders and the second encoders. The native opus coder and libopus
    // stand in both, because the cases check the choice between them in each direction.
    return TestSupport::MissingCoders({"vp9", "libvpx-vp9", "opus", "libopus"}, {"libvpx-vp9", "libopus", "opus"});
}

// The tool against a clip that FFmpeg's own encoders make once for all cases:
// stream 0 vp9 by libvpx-vp9, stream 1 opus by libopus.
class ToolOnMedia : public Tool {
protected:
    static void SetUpTestSuite()
    {
        // The folder is made before anything can fail, since Clip() dereferences this pointer. If
        // coders are lacking the clip is simply not written, and the cases skip themselves with
        // the same check.
        clips = std::make_unique<TempFolder>();
        if (!MissingVp9AndOpusCoders().empty())
            return;
        try {
            ClipWriter::WriteClip(Clip(), {"libvpx-vp9", "libopus"});
        } catch (const std::exception& error) {
            // Kept as text and not thrown, so that each case that needs the clip can report the
            // reason as its own failure. An empty string means the clip was written or its coders
            // are lacking.
            clipError = error.what();
        }
    }
    // Removes the folder as soon as the last case of the suite has run, and not at the end of the
    // program.
    static void TearDownTestSuite() { clips.reset(); }
    static std::string Clip() { return clips->File("vp9-opus.mkv"); }

    // Runs the tool on this test's store with FFmpeg's catalogue.
    Outcome OnFFmpeg(Args args, const std::string& storePath = {}) const
    {
        // No --codecs here, unlike OnStore, so the tool uses FFmpeg's own catalogue and knows its
        // coders. An empty path means the store of the fixture; cases that need several stores
        // pass their own.
        args.insert(args.begin(), {"--store", storePath.empty() ? store : storePath});
        return Run(args);
    }

    // A pointer, so that the folder comes into being when the suite is set up and not when the
    // program starts. It is shared by the suite's cases, each of which otherwise has its own
    // folders and store.
    static std::unique_ptr<TempFolder> clips;
    static std::string clipError;
};

std::unique_ptr<TempFolder> ToolOnMedia::clips;
std::string ToolOnMedia::clipError;

// The row of coder in the table that `coders` prints, as its columns.
std::vector<std::string> CoderRow(const std::string& out, const std::string& coder)
{
    // Columns are taken to be separated by at least two spaces. A single space belongs to the
    // text, which keeps "ordered #1" and "passed over" in one piece.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> columns;
        for (std::size_t at = line.find_first_not_of(' '); at != std::string::npos;) {
            const std::size_t end = line.find("  ", at);
            // In the last column end is npos, and npos minus at is still a huge count, which
            // substr reduces to the rest of the line.
            columns.push_back(line.substr(at, end - at));
            at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
        }
        // Asking for three columns keeps headings and the lines below the table from matching,
        // even when one begins with the same word.
        if (columns.size() == 3 && columns[0] == coder)
            return columns;
    }
    // An absent coder gives an empty vector. The callers index it with at(), which throws, so the
    // test fails there and does not read past the end.
    return {};
}

// The first line that begins with the text, or an empty string. With several streams or codecs in
// a report it answers for the first one alone, which some of the cases rely on.
std::string LineStartingWith(const std::string& out, const std::string& start)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0)
            return line;
    return {};
}

// Stores a policy directly and then reads what coders makes of it: the state of each coder, the
// line of candidates, and notes on names that have no effect. The table covers each state the tool
// can print for a coder and the cases where two settings meet.
TEST_F(ToolOnMedia, CodersShowWhatTheStoredPolicyMakesOfEachCoder)
{
    SKIP_OR_FAIL_IF_MISSING(MissingVp9AndOpusCoders());
    struct Case {
        std::vector<std::pair<std::string, std::string>> stored;
        Args args;
        // Just the coders a case is about. A build of FFmpeg may list others for the same codec,
        // and those must not make the test fail.
        std::vector<std::pair<std::string, std::string>> states; // coder, state
        std::string candidates;                                  // how the candidates line starts
        std::string absent;                                      // a coder that is no candidate
        // A text the first note must contain. When it is empty the report may have no note at all.
        std::string note;
    };
    const Case cases[] = {
        // FFmpeg's own default comes first.
        {{}, {"coders", "vp9"}, {{"vp9", "default"}, {"libvpx-vp9", "default"}}, "  candidates: vp9 ", "", ""},
        {{{"Decoders/Disabled/vp9", "vp9"}},
         {"coders", "vp9"},
         {{"vp9", "disabled"}, {"libvpx-vp9", "default"}},
         "  candidates: ",
         "vp9",
         ""},
        {{{"Decoders/Order/vp9", "libvpx-vp9 vp9"}},
         {"coders", "vp9"},
         {{"libvpx-vp9", "ordered #1"}, {"vp9", "ordered #2"}},
         "  candidates: libvpx-vp9 vp9 ",
         "",
         ""},
        // Disabled beats exclusive: the exclusive is ignored, with a note.
        {{{"Decoders/Exclusive/vp9", "libvpx-vp9"}, {"Decoders/Disabled/vp9", "libvpx-vp9"}},
         {"coders", "vp9"},
         {{"libvpx-vp9", "disabled"}, {"vp9", "default"}},
         "  candidates: vp9 ",
         "libvpx-vp9",
         "libvpx-vp9"},
        {{{"Decoders/Exclusive/opus", "libopus"}},
         {"coders", "opus"},
         {{"libopus", "exclusive"}, {"opus", "passed over"}},
         "  candidates: libopus (exclusive: no fallback)",
         "opus",
         ""},
        // A name from another machine is no candidate, takes no place, and is noted.
        {{{"Decoders/Order/vp9", "vp9_elsewhere,libvpx-vp9"}},
         {"coders", "vp9"},
         {{"libvpx-vp9", "ordered #1"}, {"vp9", "default"}},
         "  candidates: libvpx-vp9 vp9 ",
         "vp9_elsewhere",
         "vp9_elsewhere"},
        // The native opus encoder is experimental: a candidate only when the policy names it.
        {{},
         {"--encoders", "coders", "opus"},
         {{"libopus", "default"}, {"opus", "passed over"}},
         "  candidates: libopus",
         "opus",
         ""},
        {{{"Encoders/Order/opus", "opus"}},
         {"--encoders", "coders", "opus"},
         {{"opus", "ordered #1"}, {"libopus", "default"}},
         "  candidates: opus (experimental) libopus",
         "",
         ""},
        // The decoder policy does not reach the encoders, nor the other way round.
        {{{"Decoders/Exclusive/opus", "opus"}},
         {"--encoders", "coders", "opus"},
         {{"libopus", "default"}},
         "  candidates: libopus",
         "",
         ""},
    };
    int index = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.stored) + " " + testing::PrintToString(each.args));
        // A store for each case, so nothing stored by one can influence the next.
        const std::string storePath = folder.File("coders" + std::to_string(index++) + ".db");
        {
            SqliteSettings settings(storePath);
            for (const auto& [key, value] : each.stored)
                settings.SetValue(key, value);
        }
        const Outcome outcome = OnFFmpeg(each.args, storePath);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        for (const auto& [coder, state] : each.states)
            EXPECT_EQ(CoderRow(outcome.out, coder).at(2), state) << coder << "\n" << outcome.out;
        const std::string candidates = LineStartingWith(outcome.out, "  candidates: ");
        // A space is added to the line so that its last name ends in one, like the others. The
        // expected "vp9 " then matches wherever the name stands and does not match a longer name
        // that begins with vp9.
        EXPECT_THAT(candidates + " ", testing::StartsWith(each.candidates)) << outcome.out;
        if (!each.absent.empty()) {
            // The space in front and the one behind make this a search for a whole name. Without
            // the first, libvpx-vp9 would count as an occurrence of vp9.
            EXPECT_THAT(candidates + " ", testing::Not(testing::HasSubstr(" " + each.absent + " "))) << outcome.out;
        }
        const std::string note = LineStartingWith(outcome.out, "  note: ");
        // The two branches have different types, so the first is wrapped in a Matcher<std::string>
        // and the second converts to it. No expected note means that no line may have been found.
        const testing::Matcher<std::string> noted =
            each.note.empty() ? testing::Matcher<std::string>(testing::IsEmpty()) : testing::HasSubstr(each.note);
        EXPECT_THAT(note, noted) << outcome.out;
    }
}

TEST_F(ToolOnMedia, CodersShowEachCodersFlags)
{
    SKIP_OR_FAIL_IF_MISSING(MissingVp9AndOpusCoders());
    const Outcome decoders = OnFFmpeg({"coders", "vp9"});
    ASSERT_EQ(decoders.status, 0) << decoders.err;
    EXPECT_THAT(decoders.out, testing::StartsWith("vp9: "));
    // The second column holds the flags. For libvpx-vp9 it must say wrapper and must not say
    // hardware, as it hands the work to a software library. The encoder part below does the same
    // with experimental, which belongs to the native opus encoder and not to libopus.
    EXPECT_THAT(CoderRow(decoders.out, "libvpx-vp9").at(1), testing::HasSubstr("wrapper"));
    EXPECT_THAT(CoderRow(decoders.out, "libvpx-vp9").at(1), testing::Not(testing::HasSubstr("hardware")));
    const Outcome encoders = OnFFmpeg({"--encoders", "coders", "opus"});
    EXPECT_THAT(CoderRow(encoders.out, "opus").at(1), testing::HasSubstr("experimental"));
    EXPECT_THAT(CoderRow(encoders.out, "libopus").at(1), testing::Not(testing::HasSubstr("experimental")));
}

TEST_F(ToolOnMedia, CodersJsonHoldsEveryCoderItsStateAndTheNotes)
{
    SKIP_OR_FAIL_IF_MISSING(MissingVp9AndOpusCoders());
    // A stored name with a control byte, a C1 control and a quote reaches the notes escaped, in both forms.
    const std::string odd = std::string("odd\x01\"name\xc2\x9b", 11);
    SqliteSettings(store).SetValue("Decoders/Order/vp9", "libvpx-vp9 " + odd);
    // The codecs are asked for in this order, and the document has to keep it.
    const Outcome outcome = OnFFmpeg({"coders", "--json", "vp9", "opus"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const boost::property_tree::ptree document = ParseJson(outcome.out);
    EXPECT_EQ(document.get<std::string>("store"), store);
    EXPECT_EQ(document.get<std::string>("prefix"), "Decoders/");
    std::vector<std::string> codecIds;
    for (const auto& [unused, codec] : document.get_child("codecs"))
        codecIds.push_back(codec.get<std::string>("codec"));
    ASSERT_EQ(codecIds, (std::vector<std::string>{"vp9", "opus"}));

    // vp9 was asked for first, so it is the front element. The order stored above names libvpx-vp9
    // and the odd name, so one coder is ordered and the odd name ends up in the notes.
    const boost::property_tree::ptree& vp9 = document.get_child("codecs").front().second;
    std::vector<std::string> coders;
    for (const auto& [unused, coder] : vp9.get_child("coders")) {
        coders.push_back(coder.get<std::string>("name"));
        if (coders.back() == "libvpx-vp9") {
            EXPECT_EQ(coder.get<std::string>("state"), "ordered");
            EXPECT_EQ(coder.get<std::string>("place"), "1");
            EXPECT_EQ(coder.get<std::string>("wrapper"), "true");
        } else {
            EXPECT_NE(coder.get<std::string>("state"), "ordered");
            // A coder outside the order has no place. The tool writes null there, which the
            // property tree returns as this text.
            EXPECT_EQ(coder.get<std::string>("place"), "null");
        }
    }
    std::vector<std::string> listed;
    for (const auto& coder : Dravik::Host::FFmpegRegistry::Shared().Coders("vp9", CoderDirection::Decoder))
        listed.emplace_back(coder.name);
    // The list of coders follows the registry and not the policy; the policy shows in the
    // candidates, where libvpx-vp9 comes first.
    EXPECT_EQ(coders, listed) << "every coder, in FFmpeg's order";
    EXPECT_EQ(vp9.get_child("candidates").front().second.get<std::string>("name"), "libvpx-vp9");
    EXPECT_EQ(vp9.get<std::string>("pinned"), "false");
    ASSERT_EQ(vp9.get_child("notes").size(), 1u) << outcome.out;
    // The parser has already undone the escapes, so the name is compared with its raw bytes. That
    // it was valid JSON at all shows that the control byte had been escaped.
    EXPECT_THAT(vp9.get_child("notes").front().second.data(), testing::HasSubstr(odd));

    const Outcome text = OnFFmpeg({"coders", "vp9"});
    // The text report uses backslash escapes for the control characters and leaves the quote as it
    // is. The two searches after it make sure that the raw forms appear nowhere else in the
    // output.
    EXPECT_THAT(LineStartingWith(text.out, "  note: "), testing::HasSubstr("odd\\x01\"name\\xc2\\x9b"));
    EXPECT_EQ(text.out.find('\x01'), std::string::npos);
    EXPECT_EQ(text.out.find("\xc2\x9b"), std::string::npos);
}

// The lines `coders --encoders` prints for coder under "inputs:", as they are,
// its name and the spaces before the first line's text taken off.
std::vector<std::string> InputLines(const std::string& out, const std::string& coder)
{
    // Filled when the encoder's line is reached; from then on a non-empty block means that its
    // continuation lines are being collected.
    std::vector<std::string> block;
    std::istringstream lines(out);
    bool inInputs = false;
    for (std::string line; std::getline(lines, line);) {
        // Four spaces and then a letter mark the first line of an encoder. Continuation lines are
        // indented further, by six spaces or more, which is how the next test tells them apart.
        const bool encoderLine = line.size() > 4 && line.rfind("    ", 0) == 0 && line[4] != ' ';
        if (!block.empty() && (!encoderLine && line.rfind("      ", 0) == 0)) {
            block.push_back(line);
            continue;
        }
        // The first line that is not a continuation ends the block, and nothing after it is of
        // interest.
        if (!block.empty())
            break;
        // Two spaces and a letter mark a heading. It switches the search on for inputs and off for
        // any other, so the row of the same coder in the table above is not taken. The name is
        // matched with a space after it, so that libx264 would not find libx264rgb.
        if (line.rfind("  ", 0) == 0 && line[2] != ' ')
            inInputs = line == "  inputs:";
        else if (inInputs && encoderLine && line.rfind("    " + coder + " ", 0) == 0)
            block.push_back(line.substr(line.find_first_not_of(' ', 4 + coder.size())));
    }
    return block;
}

// Expects a line with something in it. On a line of spaces the search would return npos and substr
// would throw, which a test would report as a failure.
std::string Trimmed(const std::string& line) { return line.substr(line.find_first_not_of(' ')); }

// Checks the inputs of encoders whose declarations are short and known, then the filling of long
// lines with ffv1, and last that decoders have no such section.
TEST_F(ToolOnMedia, EncodersShowTheInputsTheyTake)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {"libshine", "libx264rgb", "h264_vaapi", "ffv1"}));
    const Outcome outcome = OnFFmpeg({"--encoders", "coders", "mp3", "h264", "rawvideo", "ffv1"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    struct Case {
        std::string coder;
        std::vector<std::string> lines;
    };
    // The first has three kinds of declaration, the second one, the third a device besides its
    // format. rawvideo declares nothing and must say so, since a blank section could be read as
    // accepting nothing.
    const Case cases[] = {
        {"libshine", {"sample formats: s16p", "sample rates: 44100 48000 32000 Hz", "channel layouts: mono stereo"}},
        {"libx264rgb", {"pixel formats: bgr0 bgr24 rgb24"}},
        {"h264_vaapi", {"pixel formats: vaapi", "devices: vaapi"}},
        {"rawvideo", {"any: it declares none"}},
    };
    for (const Case& each : cases) {
        std::vector<std::string> lines;
        for (const std::string& line : InputLines(outcome.out, each.coder))
            lines.push_back(Trimmed(line));
        EXPECT_EQ(lines, each.lines) << each.coder << "\n" << outcome.out;
    }
    // The CODER table is as it was: the inputs follow it.
    EXPECT_EQ(CoderRow(outcome.out, "libshine"), (std::vector<std::string>{"libshine", "wrapper", "default"}));

    // A long list is filled into narrow lines, each continued under the first's values, none lost.
    std::istringstream lines(outcome.out);
    bool inInputs = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  ", 0) == 0 && line[2] != ' ')
            inInputs = line == "  inputs:";
        else if (inInputs) {
            // Applies to all lines below the heading, whichever encoder they belong to, so a build
            // with more encoders is covered as well.
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
    const std::vector<std::string> ffv1 = InputLines(outcome.out, "ffv1");
    // Continuation lines are under test, so the list has to be long enough to need more than one.
    // ffv1 takes many pixel formats.
    ASSERT_GT(ffv1.size(), 2u) << outcome.out;
    const std::string label = "pixel formats: ";
    ASSERT_EQ(ffv1.front().rfind(label, 0), 0u) << ffv1.front();
    // The column in which the values start on the first line: the position of the label plus its
    // length. It is computed from the output because the width of the name column depends on the
    // longest encoder name.
    const std::size_t valuesAt = LineStartingWith(outcome.out, "    ffv1 ").find(label) + label.size();
    std::string shown = ffv1.front().substr(label.size());
    for (std::size_t at = 1; at < ffv1.size(); ++at) {
        EXPECT_EQ(ffv1[at].find_first_not_of(' '), valuesAt) << ffv1[at];
        // Joins the lines with single spaces, which undoes the filling. Compared with FFmpeg's
        // list below, the result shows that no value was lost, repeated or split at a line end.
        shown += " " + Trimmed(ffv1[at]);
    }
    std::string declared;
    // Reads the declaration straight from the encoder. The array ends with AV_PIX_FMT_NONE and has
    // no stored length; a null array, which would mean nothing declared, does not occur for ffv1.
    for (const AVPixelFormat* format = avcodec_find_encoder_by_name("ffv1")->pix_fmts; *format != AV_PIX_FMT_NONE;
         ++format)
        declared += (declared.empty() ? "" : " ") + std::string(av_get_pix_fmt_name(*format));
    EXPECT_EQ(shown, declared);

    // Decoders are shown as before, without inputs.
    const Outcome decoders = OnFFmpeg({"coders", "mp3", "h264"});
    ASSERT_EQ(decoders.status, 0) << decoders.err;
    // The section belongs to encoders alone. The table and the JSON for decoders must not even
    // mention it.
    EXPECT_THAT(decoders.out, testing::Not(testing::HasSubstr("inputs")));
    EXPECT_THAT(OnFFmpeg({"coders", "--json", "mp3"}).out, testing::Not(testing::HasSubstr("inputs")));
}

TEST_F(ToolOnMedia, EncodersJsonCarriesTheInputsTheyTake)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({}, {"libshine", "libx264rgb", "h264_vaapi"}));
    const Outcome outcome = OnFFmpeg({"--encoders", "coders", "--json", "mp3", "h264"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const boost::property_tree::ptree document = ParseJson(outcome.out);
    // Turns a JSON array into its items' text. An empty array gives an empty vector, which is what
    // the table expects for a kind the encoder does not declare.
    const auto values = [](const boost::property_tree::ptree& list) {
        std::vector<std::string> items;
        for (const auto& [unused, item] : list)
            items.push_back(item.data());
        return items;
    };
    struct Case {
        std::string coder;
        std::vector<std::string> pixelFormats, sampleFormats, sampleRates, channelLayouts, devices;
    };
    const Case cases[] = {
        {"libshine", {}, {"s16p"}, {"44100", "48000", "32000"}, {"mono", "stereo"}, {}},
        {"libx264rgb", {"bgr0", "bgr24", "rgb24"}, {}, {}, {}, {}},
        {"h264_vaapi", {"vaapi"}, {}, {}, {}, {"vaapi"}},
    };
    // Counts how many of the encoders in the table were met. The checks sit inside a condition on
    // the name, so without the count a document that lacked one of them would pass.
    int found = 0;
    for (const auto& [unused, codec] : document.get_child("codecs"))
        for (const auto& [unusedToo, coder] : codec.get_child("coders")) {
            const boost::property_tree::ptree& inputs = coder.get_child("inputs");
            // The number of samples in a frame is known only after an encoder has been opened,
            // which this command does not do, so the field is null for all of them.
            EXPECT_EQ(inputs.get<std::string>("frameSize"), "null") << "not fixed before an encoder opens";
            for (const Case& each : cases)
                if (coder.get<std::string>("name") == each.coder) {
                    ++found;
                    SCOPED_TRACE(each.coder);
                    EXPECT_EQ(values(inputs.get_child("pixelFormats")), each.pixelFormats);
                    EXPECT_EQ(values(inputs.get_child("sampleFormats")), each.sampleFormats);
                    EXPECT_EQ(values(inputs.get_child("sampleRates")), each.sampleRates);
                    EXPECT_EQ(values(inputs.get_child("channelLayouts")), each.channelLayouts);
                    EXPECT_EQ(values(inputs.get_child("devices")), each.devices);
                }
        }
    EXPECT_EQ(found, 3) << outcome.out;
    // Numbers stay numbers.
    EXPECT_THAT(outcome.out, testing::HasSubstr("\"sampleRates\": [44100, 48000, 32000]"));
}

// Makes the edits through the tool and then asks probe which decoder each stream gets, so that
// storing, loading and choosing are tested together.
TEST_F(ToolOnMedia, ProbeShowsWhichDecoderTheStoredPolicyGivesEachStream)
{
    SKIP_OR_FAIL_IF_MISSING(MissingVp9AndOpusCoders());
    ASSERT_EQ(clipError, "");
    struct Case {
        std::vector<Args> edits;
        std::string vp9;  // the decoder of stream 0; empty for none
        std::string opus; // the decoder of stream 1
    };
    // Most rows change one stream and expect the other to keep FFmpeg's default. An exclusive
    // coder that is also disabled is ignored, so vp9 decodes again; disabling both opus decoders
    // leaves that stream without one; reset returns to the default; and an encoder policy has no
    // influence on decoding.
    const Case cases[] = {
        {{}, "vp9", "opus"}, // FFmpeg's own defaults
        {{{"disable", "vp9", "vp9"}}, "libvpx-vp9", "opus"},
        {{{"exclusive", "opus", "libopus"}}, "vp9", "libopus"},
        {{{"order", "vp9", "libvpx-vp9"}}, "libvpx-vp9", "opus"},
        {{{"order", "opus", "libopus", "opus"}, {"disable", "opus", "libopus"}}, "vp9", "opus"},
        {{{"exclusive", "vp9", "libvpx-vp9"}, {"disable", "vp9", "libvpx-vp9"}}, "vp9", "opus"},
        {{{"disable", "opus", "opus", "libopus"}}, "vp9", ""},
        {{{"order", "vp9", "libvpx-vp9"}, {"reset", "vp9"}}, "vp9", "opus"},
        {{{"--encoders", "exclusive", "vp9", "libvpx-vp9"}}, "vp9", "opus"},
    };
    int index = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.edits));
        const std::string storePath = folder.File("probe" + std::to_string(index++) + ".db");
        // An existing store, even an empty one, gets no missing-store note.
        SqliteSettings{storePath};
        for (const Args& edit : each.edits)
            ASSERT_EQ(OnFFmpeg(edit, storePath).status, 0);
        const Outcome outcome = OnFFmpeg({"probe", "--json", Clip()}, storePath);
        // Status 3 says that the file was read and a stream in it cannot be decoded. It is
        // distinct from 2, which stands for a refusal or a file that could not be read.
        ASSERT_EQ(outcome.status, each.opus.empty() ? 3 : 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        const boost::property_tree::ptree document = ParseJson(outcome.out);
        ASSERT_EQ(document.get_child("files").size(), 1u);
        const boost::property_tree::ptree& file = document.get_child("files").front().second;
        EXPECT_EQ(file.get<std::string>("file"), Clip());
        std::vector<std::string> streams;
        for (const auto& [unused, stream] : file.get_child("streams")) {
            const std::string decoder = stream.get<std::string>("decoder");
            // Builds one line for each stream, such as "0 video vp9 libvpx-vp9". Without a decoder
            // the line ends in a space, which matches the empty name in the expected text below.
            streams.push_back(stream.get<std::string>("index") + " " + stream.get<std::string>("type") + " " +
                              stream.get<std::string>("codec") + " " + (decoder == "null" ? "" : decoder));
            if (decoder == "null") {
                // With no decoder chosen, whatever candidates there were must have been passed
                // over, so the two lists are equally long. Here both are empty.
                EXPECT_EQ(stream.get_child("passedOver").size(), stream.get_child("candidates").size());
                EXPECT_EQ(stream.get<std::string>("outcome"), "no-candidate");
            } else {
                EXPECT_EQ(stream.get<std::string>("outcome"), "decoded");
            }
        }
        EXPECT_EQ(streams, (std::vector<std::string>{"0 video vp9 " + each.vp9, "1 audio opus " + each.opus}));
    }
}

// Follows the text report through the steps a user would take: look, edit, look again.
TEST_F(ToolOnMedia, ProbeBeforeAndAfterAnEditShowsTheDecoderChange)
{
    SKIP_OR_FAIL_IF_MISSING(MissingVp9AndOpusCoders());
    ASSERT_EQ(clipError, "");
    const Outcome before = OnFFmpeg({"probe", Clip()});
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_THAT(before.out,
                testing::StartsWith(
                    Clip() + "\n  stream 0 (video, vp9): decoded by vp9\n    policy: vp9\n    candidates: vp9 "));
    EXPECT_THAT(before.out, testing::HasSubstr("\n  stream 1 (audio, opus): decoded by opus\n    policy: opus\n"
                                               "    candidates: opus libopus\n"));

    ASSERT_EQ(OnFFmpeg({"disable", "vp9", "vp9"}).status, 0);
    ASSERT_EQ(OnFFmpeg({"disable", "opus", "opus", "libopus"}).status, 0);
    const Outcome after = OnFFmpeg({"probe", Clip()});
    ASSERT_EQ(after.status, 3) << "a stream was left without a decoder: " << after.err;
    EXPECT_THAT(after.out, testing::HasSubstr("\n  stream 0 (video, vp9): decoded by libvpx-vp9\n"));
    // The helper returns the first candidates line, which is that of stream 0. The spaces around
    // vp9 keep the libvpx-vp9 that must be there from matching.
    EXPECT_THAT(LineStartingWith(after.out, "    candidates: ") + " ", testing::Not(testing::HasSubstr(" vp9 ")));
    EXPECT_THAT(after.out, testing::HasSubstr("\n  stream 1 (audio, opus): no candidate: every decoder is disabled, or "
                                              "experimental and not named\n    policy: opus\n    candidates: none\n"));
}

// Covers the three kinds of error probe distinguishes for a file, and the rule that one bad file
// does not keep the others from being reported.
TEST_F(ToolOnMedia, ProbeRefusesFilesThatAreNotMediaWithOneLineEach)
{
    SKIP_OR_FAIL_IF_MISSING(MissingVp9AndOpusCoders());
    ASSERT_EQ(clipError, "");
    const std::string clip = CodecPolicyTest::ReadBytes(Clip());
    const std::string text = folder.File("notes.txt");
    CodecPolicyTest::WriteBytes(text, "not media at all\n");
    const std::string empty = folder.File("empty.mkv");
    CodecPolicyTest::WriteBytes(empty, "");
    const std::string truncated = folder.File("truncated.mkv");
    // The first 40 bytes still begin the way the clip does but break off soon after. That must be
    // reported as damaged, whereas text and an empty file are not media at all.
    CodecPolicyTest::WriteBytes(truncated, clip.substr(0, 40));
    const std::string missing = folder.File("missing.mkv");
    // An existing store, so stderr holds the errors alone; a missing one's note is checked below.
    SqliteSettings{store};
    const std::pair<std::string, std::string> cases[] = {
        {text, "not-media"},     {empty, "not-media"},          {truncated, "damaged"},
        {missing, "unreadable"}, {folder.Path(), "unreadable"},
    };
    for (const auto& [path, kind] : cases) {
        SCOPED_TRACE(path);
        const Outcome outcome = OnFFmpeg({"probe", path});
        // The same file is probed twice, once for people and once as JSON. The first run must
        // print nothing on standard output, the second a document even though it fails.
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_THAT(outcome.err, testing::StartsWith("codec-policy: error: "));
        EXPECT_THAT(outcome.err, testing::HasSubstr(path));
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        const Outcome json = OnFFmpeg({"probe", "--json", path});
        EXPECT_EQ(json.status, 2);
        const boost::property_tree::ptree document = ParseJson(json.out);
        const boost::property_tree::ptree& file = document.get_child("files").front().second;
        EXPECT_EQ(file.get<std::string>("file"), path);
        EXPECT_EQ(file.get<std::string>("error.kind"), kind);
        // The message in the document and the line on standard error must agree word for word, so
        // a program that reads JSON loses nothing.
        EXPECT_EQ("codec-policy: error: " + file.get<std::string>("error.message") + "\n", outcome.err);
    }
    // Every file given is in the document, in order, those that failed with their error.
    const Outcome mixed = OnFFmpeg({"probe", "--json", missing, Clip(), "", text});
    EXPECT_EQ(mixed.status, 2);
    // Three of the four arguments fail: the file that does not exist, the empty path and the text
    // file. The clip between them is still probed and has its two streams.
    EXPECT_EQ(std::count(mixed.err.begin(), mixed.err.end(), '\n'), 3) << mixed.err;
    EXPECT_THAT(mixed.err, testing::HasSubstr("codec-policy: error: an empty path names no file\n"));
    std::vector<std::string> files;
    const boost::property_tree::ptree document = ParseJson(mixed.out);
    for (const auto& [unused, file] : document.get_child("files"))
        files.push_back(file.get<std::string>("file") + " " + file.get<std::string>("error.kind", "-") + " " +
                        std::to_string(file.get_child("streams").size()));
    EXPECT_EQ(files, (std::vector<std::string>{missing + " unreadable 0", Clip() + " - 2", " unreadable 0",
                                               text + " not-media 0"}));

    // probe shows decoding, so it refuses the option for the encoder policy and does not ignore
    // it.
    const Outcome encoders = OnFFmpeg({"--encoders", "probe", Clip()});
    EXPECT_EQ(encoders.status, 2);
    EXPECT_THAT(encoders.err, testing::HasSubstr("decoder policy"));

    // Like show and dump, probe says when no store exists, and creates none.
    const std::string absent = folder.File("absent.db");
    const Outcome noStore = OnFFmpeg({"probe", Clip()}, absent);
    EXPECT_EQ(noStore.status, 0);
    EXPECT_THAT(noStore.out, testing::HasSubstr("decoded by"));
    EXPECT_EQ(noStore.err,
              "codec-policy: note: no settings store exists at " + absent + "; nothing is stored there yet\n");
    EXPECT_FALSE(CodecPolicyTest::Exists(absent)) << "probing creates no store";
}

// Names FFmpeg would open as a protocol are files; "-" is standard input.
TEST_F(ToolOnMedia, ProbeTakesEveryPathAsAFileAndStandardInputAsDash)
{
    SKIP_OR_FAIL_IF_MISSING(MissingVp9AndOpusCoders());
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"flac"}, {"flac"}));
    ASSERT_EQ(clipError, "");
    const std::string clip = CodecPolicyTest::ReadBytes(Clip());
    // Sets a trap with two files. cache: is one of FFmpeg's protocols, and a tool that let FFmpeg
    // interpret the name cache:x would open x, which holds the vp9 clip. The file really called
    // cache:x holds FLAC, so the codecs in the report show which one was read.
    ClipWriter::WriteClip(folder.File("x.flac"), {"flac"});
    CodecPolicyTest::WriteBytes(folder.File("cache:x"), CodecPolicyTest::ReadBytes(folder.File("x.flac")));
    CodecPolicyTest::WriteBytes(folder.File("x"), clip);
    SqliteSettings{store};
    Launch launch;
    launch.directory = folder.Path();
    // The FLAC data goes to standard input as well, where the dash must find it.
    launch.input = CodecPolicyTest::ReadBytes(folder.File("cache:x"));
    const Outcome outcome =
        RunWith({"--store", store, "probe", "--json", "x", "cache:x", "http://127.0.0.1:9/a.mp4", "-"}, launch);
    // The name that looks like a web address is a path that does not exist here, which makes the
    // run fail with 2. The message is the one for a file that cannot be opened, so no connection
    // was tried.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "codec-policy: error: http://127.0.0.1:9/a.mp4: cannot open: No such file or directory\n");
    std::vector<std::string> files;
    const boost::property_tree::ptree document = ParseJson(outcome.out);
    for (const auto& [unused, file] : document.get_child("files")) {
        std::string codecs = file.get<std::string>("file") + ":";
        for (const auto& [unusedToo, stream] : file.get_child("streams"))
            codecs += " " + stream.get<std::string>("codec");
        // One line for each argument with the codecs found in it. The failed one keeps its place
        // and has nothing after the colon.
        files.push_back(codecs);
    }
    EXPECT_EQ(files,
              (std::vector<std::string>{"x: vp9 opus", "cache:x: flac", "http://127.0.0.1:9/a.mp4:", "-: flac"}));

    const Outcome empty = OnFFmpeg({"probe", ""});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "codec-policy: error: an empty path names no file\n");
}

// The options --ffmpeg-args prints make the ffmpeg program decode each stream
// with the decoder the policy chose, whatever the file's name.
TEST_F(ToolOnMedia, ProbeFFmpegArgsChooseThePolicysDecodersInFFmpeg)
{
    SKIP_OR_FAIL_IF_MISSING(MissingVp9AndOpusCoders());
    ASSERT_EQ(clipError, "");
    // The name has an apostrophe and a space, which a shell would interpret, and a colon, at which
    // FFmpeg could take what is before it for a protocol.
    const std::string odd = "it's cache:x.mkv";
    CodecPolicyTest::WriteBytes(folder.File(odd), CodecPolicyTest::ReadBytes(Clip()));
    CodecPolicyTest::WriteBytes(folder.File("x.mkv"), CodecPolicyTest::ReadBytes(Clip()));
    ASSERT_EQ(OnFFmpeg({"order", "vp9", "libvpx-vp9"}).status, 0);
    Launch launch;
    launch.directory = folder.Path();
    const Outcome outcome = RunWith({"--store", store, "probe", "--ffmpeg-args", "x.mkv", odd}, launch);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // x.mkv needs no protection. The other name gets file: in front, so that its colon is
    // harmless, and is quoted for a shell: an apostrophe cannot stand inside single quotes, so
    // they are closed, an escaped one is written, and they are opened again.
    EXPECT_EQ(outcome.out, "-c:0 libvpx-vp9 -c:1 opus -i x.mkv\n"
                           "-c:0 libvpx-vp9 -c:1 opus -i 'file:it'\\''s cache:x.mkv'\n");
    ASSERT_EQ(OnFFmpeg({"disable", "opus", "opus", "libopus"}).status, 0);
    const Outcome undecoded = RunWith({"--store", store, "probe", "--ffmpeg-args", "x.mkv"}, launch);
    EXPECT_EQ(undecoded.status, 3);
    // The stream without a decoder has no option in the line, and ffmpeg would choose one for it
    // by itself. That is why the status is 3 and standard error says which stream it is.
    EXPECT_EQ(undecoded.out, "-c:0 libvpx-vp9 -i x.mkv\n");
    EXPECT_THAT(undecoded.err, testing::HasSubstr("x.mkv stream 1: no candidate"));

    // The options have been compared as text by now. What remains is to run them, which needs the
    // program, so a machine without it skips just this last part.
    if (std::system("command -v ffmpeg >/dev/null") != 0)
        GTEST_SKIP() << "no ffmpeg program to run the options with";
    // Takes the second line, the one for the odd file name, and drops its newline. Through the
    // shell it is split and unquoted just as it would be after pasting it into a terminal.
    std::string line = outcome.out.substr(outcome.out.find('\n') + 1);
    line.pop_back();
    const std::string log = folder.File("ffmpeg.log");
    const std::string command = "cd '" + folder.Path() + "' && ffmpeg -nostdin -hide_banner -loglevel verbose " + line +
                                " -f null - 2>'" + log + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << CodecPolicyTest::ReadBytes(log);
    // The verbose log names the codec and, in brackets, the decoder used. libvpx-vp9 is not
    // FFmpeg's first choice for vp9, so its name here shows that the option took effect.
    EXPECT_THAT(CodecPolicyTest::ReadBytes(log), testing::HasSubstr("(vp9 (libvpx-vp9) ->"));
}

// decode runs on a longer clip than probe's, with a keyframe every ten frames,
// so that a decoder can fail mid-stream and its successor start from a keyframe.
class ToolDecoding : public Tool {
protected:
    // Also the expected number of frames for stream 0 whenever nothing is lost, and the upper
    // bound when something is.
    static constexpr int FRAMES = 30;

    static void SetUpTestSuite()
    {
        // As in the other suite, the folder comes first because Clip() depends on it, and a
        // failure to write is kept for the cases to report.
        clips = std::make_unique<TempFolder>();
        if (!MissingVp9AndOpusCoders().empty())
            return;
        try {
            ClipWriter::ClipShape shape;
            shape.videoFrames = FRAMES;
            shape.keyframeInterval = 10;
            shape.audioSeconds = 1.0;
            ClipWriter::WriteClip(Clip(), {"libvpx-vp9", "libopus"}, shape);
        } catch (const std::exception& error) {
            clipError = error.what();
        }
    }
    static void TearDownTestSuite() { clips.reset(); }
    static std::string Clip() { return clips->File("gop.mkv"); }

    // Runs before each case. A skip or a failed assertion in SetUp keeps gtest from running the
    // case's body, so the cases need not repeat the two checks.
    void SetUp() override
    {
        SKIP_OR_FAIL_IF_MISSING(MissingVp9AndOpusCoders());
        ASSERT_EQ(clipError, "");
    }

    // A store of its own with those edits made; it exists, so stderr holds no missing-store note.
    std::string StoreWith(const std::vector<Args>& edits)
    {
        // The counter gives each call a file of its own. It belongs to the fixture object and so
        // does the folder, so both start afresh with each case.
        const std::string path = folder.File("decode" + std::to_string(stores++) + ".db");
        SqliteSettings{path};
        for (const Args& edit : edits) {
            Args args{"--store", path};
            args.insert(args.end(), edit.begin(), edit.end());
            const Outcome edited = Run(args);
            // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot
            // be used in a function that returns a string.
            EXPECT_EQ(edited.status, 0) << testing::PrintToString(edit) << edited.err;
        }
        return path;
    }

    // The options of the tool stand before the command and those of decode after it, so a case
    // gives only what belongs to decode.
    Outcome Decode(const std::string& storePath, const Args& args) const
    {
        Args all{"--store", storePath, "decode"};
        all.insert(all.end(), args.begin(), args.end());
        return Run(all);
    }

    static std::unique_ptr<TempFolder> clips;
    static std::string clipError;
    int stores = 0;
};

std::unique_ptr<TempFolder> ToolDecoding::clips;
std::string ToolDecoding::clipError;

// One stream of decode's JSON as a line, "0 video vp9: vp9 libvpx-vp9 vp9>libvpx-vp9@15 frames 30",
// the frames left out for a stream that failed ("... failed").
std::string StreamSummary(const boost::property_tree::ptree& stream)
{
    // Reduces a stream to one line that a table can hold. The decoders used come first, then each
    // switch with the packet at which it happened. When no successor was left, the switch reads
    // "vp9>null@15", since null comes back as text.
    std::string summary = stream.get<std::string>("index") + " " + stream.get<std::string>("type") + " " +
                          stream.get<std::string>("codec") + ":";
    for (const auto& [unused, decoder] : stream.get_child("decoders"))
        summary += " " + decoder.data();
    for (const auto& [unused, each] : stream.get_child("switches"))
        summary += " " + each.get<std::string>("from") + ">" + each.get<std::string>("to") + "@" +
                   each.get<std::string>("packet");
    // A failed stream has a reason here, while one decoded to its end has null. Its number of
    // frames is left out because it depends on how far the decoder got.
    const bool failed = stream.get<std::string>("failure") != "null";
    return summary + (failed ? " failed" : " frames " + stream.get<std::string>("frames"));
}

// FLV and program streams announce their streams with their packets; MPEG-TS names every MPEG audio layer mp3,
// and the stream's packets settle that it is mp2, whose policy then applies.
TEST_F(ToolDecoding, DecodesStreamsThatShowUpWithTheirPacketsUnderTheirOwnCodecsPolicy)
{
    SKIP_OR_FAIL_IF_MISSING(
        TestSupport::MissingCoders({"h264", "aac", "mpeg2video", "mp2"}, {"libx264", "aac", "mpeg2video", "mp2"}));
    struct Case {
        const char* file;
        Args encoders;
        std::vector<std::string> streams; // as StreamSummary gives them, frames left out
    };
    const Case cases[] = {
        {"clip.flv", {"libx264", "aac"}, {"0 video h264: h264", "1 audio aac: aac"}},
        {"clip.mpg", {"mpeg2video", "mp2"}, {"0 video mpeg2video: mpeg2video", "1 audio mp2: mp2"}},
        {"clip.ts", {"mpeg2video", "mp2"}, {"0 video mpeg2video: mpeg2video", "1 audio mp2: mp2"}},
    };
    // Gives mp2 and mp3 different exclusive decoders. If decode went by the name the MPEG-TS file
    // announces, its audio would be decoded by mp3float, and the expected line with mp2 would not
    // match.
    const std::string mpegAudioStore = StoreWith({{"exclusive", "mp2", "mp2"}, {"exclusive", "mp3", "mp3float"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder.File(c.file);
        ClipWriter::WriteClip(path, c.encoders);
        const Outcome outcome = Decode(mpegAudioStore, {"--json", path});
        ASSERT_EQ(outcome.status, 0) << outcome.err << outcome.out;
        const boost::property_tree::ptree document = ParseJson(outcome.out);
        std::vector<std::string> streams;
        for (const auto& [unused, stream] : document.get_child("files").front().second.get_child("streams")) {
            const std::string summary = StreamSummary(stream);
            // Cuts off the number of frames, which is checked separately. A failed stream has no
            // such part, so its whole line remains and does not match the table.
            streams.push_back(summary.substr(0, summary.find(" frames ")));
            EXPECT_GT(stream.get<int>("frames"), 0) << summary;
        }
        // The streams appear when their first packets do, and the order of those is up to the
        // container. Sorting the lines makes the comparison independent of it.
        std::sort(streams.begin(), streams.end());
        EXPECT_EQ(streams, c.streams);
    }
}

// Decodes the whole clip under a range of policies and with decoders that are made to fail. What
// counts is that a fallback loses no frame, that an exclusive decoder has no fallback, and that
// the other stream is not affected.
TEST_F(ToolDecoding, DecodesWholeStreamsUnderTheStoredPolicyAndFallsBackMidStream)
{
    const Outcome reference = Decode(StoreWith({}), {"--json", Clip()});
    ASSERT_EQ(reference.status, 0) << reference.err;
    // The number of audio frames is taken from an undisturbed run and not assumed. The cases that
    // switch the audio decoder must reach the same number.
    const std::string audioFrames = ParseJson(reference.out)
                                        .get_child("files")
                                        .front()
                                        .second.get_child("streams")
                                        .back()
                                        .second.get<std::string>("frames");
    // Makes sure that the reference itself is plausible: a second in frames of 20 ms is about 50.
    // With a reference of 0 the later comparisons would pass for nothing.
    ASSERT_GT(std::stoi(audioFrames), 40) << "a second of opus, in frames of 20 ms";
    Args disableEveryVp9Decoder{"disable", "vp9"};
    // The names are taken from the registry, because a build can have more vp9 decoders than the
    // two used here. One left enabled would decode the stream the case wants to fail.
    for (const auto& coder : Dravik::Host::FFmpegRegistry::Shared().Coders("vp9", CoderDirection::Decoder))
        disableEveryVp9Decoder.emplace_back(coder.name);

    struct Case {
        std::vector<Args> edits;
        Args args;
        int status;
        std::vector<std::string> streams; // as StreamSummary gives them
    };
    const std::string frames = " frames " + std::to_string(FRAMES);
    const std::string opus = "1 audio opus: opus frames " + audioFrames;
    // In "vp9>libvpx-vp9@15" the first decoder fails on packet 15 and the second takes over, with
    // 30 frames in the end as without the failure. The exclusive case ends in "vp9>null@15 failed"
    // and status 3. With --stream the report holds the chosen streams once each, in the order of
    // the file, however often and in whatever order they were named.
    const Case cases[] = {
        {{}, {}, 0, {"0 video vp9: vp9" + frames, opus}},
        {{{"order", "vp9", "libvpx-vp9"}}, {}, 0, {"0 video vp9: libvpx-vp9" + frames, opus}},
        // Mid-stream, both ways: the successor starts again from the last keyframe and no frame is lost.
        {{{"order", "vp9", "vp9", "libvpx-vp9"}},
         {"--simulate-failure", "vp9:15"},
         0,
         {"0 video vp9: vp9 libvpx-vp9 vp9>libvpx-vp9@15" + frames, opus}},
        {{{"order", "vp9", "libvpx-vp9", "vp9"}},
         {"--simulate-failure", "libvpx-vp9:22"},
         0,
         {"0 video vp9: libvpx-vp9 vp9 libvpx-vp9>vp9@22" + frames, opus}},
        {{{"order", "opus", "opus", "libopus"}},
         {"--simulate-failure", "opus:20"},
         0,
         {"0 video vp9: vp9" + frames, "1 audio opus: opus libopus opus>libopus@20 frames " + audioFrames}},
        // A decoder the policy does not choose is given no packet, so it never fails.
        {{}, {"--simulate-failure", "libvpx-vp9:1"}, 0, {"0 video vp9: vp9" + frames, opus}},
        // An exclusive decoder has no fallback: its stream fails, the other still decodes, the status says so.
        {{{"exclusive", "vp9", "vp9"}},
         {"--simulate-failure", "vp9:15"},
         3,
         {"0 video vp9: vp9 vp9>null@15 failed", opus}},
        {{disableEveryVp9Decoder}, {}, 3, {"0 video vp9: failed", opus}},
        {{}, {"--stream", "1"}, 0, {opus}},
        {{}, {"--stream", "1", "--stream", "0", "--stream=1"}, 0, {"0 video vp9: vp9" + frames, opus}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.edits) + " " + testing::PrintToString(each.args));
        Args args = each.args;
        args.insert(args.begin(), "--json");
        args.push_back(Clip());
        const Outcome outcome = Decode(StoreWith(each.edits), args);
        EXPECT_EQ(outcome.status, each.status) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        const boost::property_tree::ptree decoded = ParseJson(outcome.out);
        ASSERT_EQ(decoded.get_child("files").size(), 1u);
        const boost::property_tree::ptree& file = decoded.get_child("files").front().second;
        EXPECT_EQ(file.get<std::string>("error"), "null");
        std::vector<std::string> streams;
        for (const auto& [unused, stream] : file.get_child("streams")) {
            streams.push_back(StreamSummary(stream));
            for (const auto& [unusedToo, switched] : stream.get_child("switches")) {
                EXPECT_EQ(switched.get<std::string>("reason"),
                          "failed on a packet: Generic error in an external library");
                // The log is an array, so its elements are pairs of an empty key and a tree with
                // the text. The matcher looks for one that has the simulated failure with the
                // right packet number, and other lines from FFmpeg may stand beside it.
                EXPECT_THAT(
                    switched.get_child("log"),
                    testing::Contains(testing::Pair(
                        "", testing::Property(&boost::property_tree::ptree::data,
                                              "simulated failure at packet " + switched.get<std::string>("packet")))));
                EXPECT_NE(switched.get<std::string>("pts"), "null");
            }
            if (stream.get<std::string>("failure") != "null") {
                // The failure comes at packet 15, or no decoder was there from the start. Either
                // way fewer than 15 frames can have come out.
                EXPECT_LT(stream.get<int>("frames"), 15) << "only the frames before the failure";
            }
        }
        EXPECT_EQ(streams, each.streams);
    }

    // The text report says the same, with FFmpeg's words and log line at the switch.
    const Outcome text =
        Decode(StoreWith({{"order", "vp9", "vp9", "libvpx-vp9"}}), {Clip(), "--simulate-failure", "vp9:15"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.out, testing::StartsWith(Clip() + "\n  stream 0 (video, vp9): decoded by vp9, then libvpx-vp9\n"
                                                       "    frames: 30, damaged packets: 0, time: "));
    // The timestamp is the one part of this passage that is left open. The brackets are escaped
    // because they would form a group in the pattern.
    EXPECT_THAT(text.out, testing::ContainsRegex(
                              "\n    switch at packet 15 \\(pts [0-9]+\\): vp9 to libvpx-vp9: failed on a packet: "
                              "Generic error in an external library\n      log: simulated failure at packet 15\n"));
    EXPECT_THAT(text.out, testing::HasSubstr("\n  stream 1 (audio, opus): decoded by opus\n    frames: " + audioFrames +
                                             ", damaged packets: 0, time: "));
}

// Past the bound on the packets kept for a switch, the next decoder starts at the next keyframe: the frames between
// are lost, the report counts them, and the stream does not pass for one decoded whole.
TEST_F(ToolDecoding, ASwitchThatLostFramesCountsThemAndExitsThree)
{
    // The same fallback serves for the three cases, so the difference between them comes from the
    // options alone.
    const std::string fallback = StoreWith({{"order", "vp9", "vp9", "libvpx-vp9"}});
    struct Case {
        Args args;
        int status;
        bool lost; // frames of stream 0
    };
    // The first row is the ordinary switch, where the kept packets let the successor catch up. In
    // the second a limit of one byte leaves it nothing to start from, so frames are lost and the
    // status is 3. The third shows that the limit does no harm as long as no decoder fails.
    const Case cases[] = {
        {{"--simulate-failure", "vp9:15"}, 0, false},
        {{"--simulate-failure", "vp9:15", "--kept-bytes", "1"}, 3, true},
        {{"--kept-bytes", "1"}, 0, false}, // no switch, nothing lost
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args));
        Args args = each.args;
        // Puts --json in the very first place, from which it is erased again further down for the
        // text run.
        args.insert(args.begin(), {"--json", Clip()});
        const Outcome json = Decode(fallback, args);
        EXPECT_EQ(json.status, each.status) << json.err;
        EXPECT_EQ(json.err, "");
        std::vector<long long> lost;
        const boost::property_tree::ptree document = ParseJson(json.out);
        for (const auto& [unused, stream] : document.get_child("files").front().second.get_child("streams")) {
            long long atSwitches = 0;
            for (const auto& [unusedToo, switched] : stream.get_child("switches"))
                atSwitches += switched.get<long long>("framesLost");
            // The total of a stream has to be the sum over its switches, so a reader can rely on
            // either.
            EXPECT_EQ(stream.get<long long>("framesLost"), atSwitches);
            lost.push_back(stream.get<long long>("framesLost"));
            if (atSwitches > 0) {
                // Frames decoded and frames lost cannot add up to more than the clip has. A count
                // that took in frames which were decoded after all would break this.
                EXPECT_LE(stream.get<long long>("frames") + atSwitches, FRAMES);
            }
        }
        ASSERT_EQ(lost.size(), 2u);
        EXPECT_EQ(lost[0] > 0, each.lost);
        // The audio has no switch in any of the cases and must not be charged with the loss of the
        // video.
        EXPECT_EQ(lost[1], 0);

        args.erase(args.begin());
        const Outcome text = Decode(fallback, args);
        EXPECT_EQ(text.status, each.status);
        const std::string heading = LineStartingWith(text.out, "  stream 0 ");
        // Compares whether the words are there with whether they should be. When nothing was lost
        // the heading must not say "0 frames lost" either.
        EXPECT_EQ(heading.find(", " + std::to_string(lost[0]) + " frames lost") != std::string::npos, each.lost)
            << heading;
        // The switch that lost them says how many; the stream has only the one.
        const std::string switched = LineStartingWith(text.out, "    switch at packet ");
        // Without a switch the line is empty and the search finds nothing, which is what the case
        // without a failure expects.
        EXPECT_EQ(switched.find(" (" + std::to_string(lost[0]) + " frames lost)") != std::string::npos, each.lost)
            << switched;
    }
}

// Mixes files that can be decoded with some that cannot, in different positions, and checks both
// forms of the report. The status is 2 as soon as one file fails, even if the others succeed.
TEST_F(ToolDecoding, EachFileThatCannotBeReadGetsOneLineAndTheOthersAreStillDecoded)
{
    const std::string plain = StoreWith({});
    const std::string text = folder.File("notes.txt");
    CodecPolicyTest::WriteBytes(text, "not media at all\n");
    const std::string missing = folder.File("missing.mkv");
    struct Case {
        Args args;
        // A beginning is enough for these. The folder's message is given only up to the colon,
        // because its remaining words come from elsewhere.
        std::vector<std::string> errors; // of each file in the JSON, "" for none
    };
    const Case cases[] = {
        {{missing, text, Clip()},
         {missing + ": cannot open: No such file or directory", text + ": not a media file this FFmpeg can read", ""}},
        {{"--stream", "7", Clip()}, {Clip() + ": no stream 7 (its streams are 0 to 1)"}},
        {{folder.Path(), Clip(), missing}, {folder.Path() + ": ", "", missing + ": cannot open"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args));
        // The number of failing files is the number of entries that are not empty, and standard
        // error must have exactly that many lines.
        const auto failing =
            each.errors.size() - static_cast<std::size_t>(std::count(each.errors.begin(), each.errors.end(), ""));
        for (const bool json : {true, false}) {
            Args args = each.args;
            if (json)
                args.insert(args.begin(), "--json");
            const Outcome outcome = Decode(plain, args);
            EXPECT_EQ(outcome.status, 2);
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), failing) << outcome.err;
            for (const std::string& error : each.errors)
                if (!error.empty()) {
                    EXPECT_THAT(outcome.err, testing::HasSubstr("codec-policy: error: " + error));
                }
            if (!json) {
                // In the text report the clip's section comes first on standard output whenever
                // the clip could be decoded, since failed files leave nothing there. For the
                // stream that does not exist nothing was decoded, and the report must not begin
                // that way.
                const bool decodedOne = std::count(each.errors.begin(), each.errors.end(), "") > 0;
                EXPECT_EQ(outcome.out.rfind(Clip() + "\n  stream 0 (video, vp9): decoded by vp9\n", 0) == 0, decodedOne)
                    << outcome.out;
                continue;
            }
            // One document whatever happens: every file, in order, with its error or its streams.
            const boost::property_tree::ptree document = ParseJson(outcome.out);
            std::vector<std::string> errors;
            for (const auto& [unused, file] : document.get_child("files")) {
                const std::string error = file.get<std::string>("error");
                errors.push_back(error == "null" ? "" : error);
                // The clip has two streams; a file with an error has an empty list and not a
                // missing one, so a reader can treat all entries alike.
                EXPECT_EQ(file.get_child("streams").size(), error == "null" ? 2u : 0u);
            }
            ASSERT_EQ(errors.size(), each.errors.size());
            for (std::size_t at = 0; at < errors.size(); ++at)
                EXPECT_THAT(errors[at], testing::StartsWith(each.errors[at]));
        }
    }

    // A path is a file's name, never one of FFmpeg's protocols: "pipe:0" here is this file, not standard input.
    CodecPolicyTest::WriteBytes(folder.File("pipe:0"), CodecPolicyTest::ReadBytes(Clip()));
    // The name pipe:0 has to be relative to mean anything to FFmpeg, so the tool runs in the
    // folder that holds the file. Standard input is empty here, so reading it by mistake would
    // yield no streams.
    Launch inFolder;
    inFolder.directory = folder.Path();
    const Outcome piped = RunWith({"--store", plain, "decode", "--json", "pipe:0"}, inFolder);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(ParseJson(piped.out).get_child("files").front().second.get_child("streams").size(), 2u);
    const Outcome url = Decode(plain, {"http://127.0.0.1:9/clip.mkv"});
    EXPECT_EQ(url.status, 2);
    EXPECT_EQ(url.err, "codec-policy: error: http://127.0.0.1:9/clip.mkv: cannot open: No such file or directory\n");
}

// Nothing decoded is never a success: a file in which nothing can be read is refused by decode as probe refuses it.
TEST_F(ToolDecoding, AFileWithNothingToReadIsRefusedByDecodeAsByProbe)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"mpeg2video", "mp2"}, {"mpeg2video", "mp2"}));
    const std::string whole = folder.File("clip.ts");
    ClipWriter::WriteClip(whole, {"mpeg2video", "mp2"});
    const std::string plain = StoreWith({});
    struct Cut {
        std::size_t bytes;
        std::string error; // after the file's name
    };
    // FFmpeg's muxer opens with three packets of tables (SDT, PAT, PMT) before the first of the streams.
    const Cut cuts[] = {{500, ": no streams found in what was read"}, {3 * 188, ": damaged: no packet could be read"}};
    const Args commands[] = {
        {"probe"}, {"probe", "--json"}, {"decode"}, {"decode", "--framemd5"}, {"decode", "--json"}};
    for (const Cut& cut : cuts) {
        const std::string path = folder.File("cut" + std::to_string(cut.bytes) + ".ts");
        CodecPolicyTest::WriteBytes(path, CodecPolicyTest::ReadBytes(whole).substr(0, cut.bytes));
        for (const Args& command : commands) {
            SCOPED_TRACE(std::to_string(cut.bytes) + " bytes, " + testing::PrintToString(command));
            Args args{"--store", plain};
            args.insert(args.end(), command.begin(), command.end());
            args.push_back(path);
            const Outcome outcome = Run(args);
            EXPECT_EQ(outcome.status, 2);
            // The whole of standard error is compared, for both commands and all their forms, so
            // they cannot drift apart in their wording.
            EXPECT_EQ(outcome.err, "codec-policy: error: " + path + cut.error + "\n");
            if (command.back() != "--json") {
                EXPECT_EQ(outcome.out, "") << "no report, no checksum header";
                continue;
            }
            const boost::property_tree::ptree file = ParseJson(outcome.out).get_child("files").front().second;
            // probe puts the error in an object with a kind and a message, decode writes it as
            // plain text. The message is the same.
            EXPECT_EQ(file.get<std::string>(command.front() == "probe" ? "error.message" : "error"), path + cut.error);
        }
    }
}

// A file that could not be read outweighs a stream of another file that was read but not decoded whole.
TEST_F(ToolDecoding, AFileThatCouldNotBeReadOutweighsAStreamThatWasNotDecodedWhole)
{
    const std::string missing = folder.File("missing.mkv");
    struct Case {
        std::vector<Args> edits;
        Args failure;
    };
    // Two ways to arrive at status 3: a stream whose only decoder fails, and one that lost frames
    // at a switch. Both must give way to 2 when a file could not be read.
    const Case cases[] = {
        {{{"exclusive", "vp9", "vp9"}}, {"--simulate-failure", "vp9:15"}},
        {{{"order", "vp9", "vp9", "libvpx-vp9"}}, {"--simulate-failure", "vp9:15", "--kept-bytes", "1"}},
    };
    for (const Case& each : cases) {
        const std::string storePath = StoreWith(each.edits);
        Args alone = each.failure;
        alone.push_back(Clip());
        // Establishes that the stream gives 3 by itself. Without this the 2 below might simply be
        // the only problem there was.
        ASSERT_EQ(Decode(storePath, alone).status, 3) << "the stream alone is not decoded whole";
        // Tries both orders, so that the status cannot depend on whether the worse result came
        // first or last.
        for (const Args& files : {Args{missing, Clip()}, Args{Clip(), missing}}) {
            SCOPED_TRACE(testing::PrintToString(each.failure) + " " + testing::PrintToString(files));
            Args args = each.failure;
            args.insert(args.end(), files.begin(), files.end());
            const Outcome outcome = Decode(storePath, args);
            EXPECT_EQ(outcome.status, 2);
            EXPECT_THAT(outcome.err, testing::HasSubstr(missing + ": cannot open"));
        }
    }
}

// With --json, standard output holds one document whatever became of the run, a refusal included.
TEST_F(ToolDecoding, JsonIsOneDocumentWhateverTheOutcome)
{
    // One store for each situation: no policy, a decoder without a fallback, no decoder left for
    // vp9, and a file that is not a store.
    const std::string plain = StoreWith({});
    const std::string pinned = StoreWith({{"exclusive", "vp9", "vp9"}});
    Args disableEveryVp9Decoder{"disable", "vp9"};
    for (const auto& coder : Dravik::Host::FFmpegRegistry::Shared().Coders("vp9", CoderDirection::Decoder))
        disableEveryVp9Decoder.emplace_back(coder.name);
    const std::string noVp9 = StoreWith({disableEveryVp9Decoder});
    const std::string damaged = folder.File("damaged.db");
    CodecPolicyTest::WriteBytes(damaged, "not a store\n");
    const std::string missing = folder.File("missing.mkv");
    struct Case {
        std::string storePath;
        Args args; // after the command
        int status;
        std::size_t files;   // in the document
        std::string refusal; // in the document's error when the run was refused, else ""
    };
    // The number of files tells two kinds of failure apart. When the run took place the document
    // lists every file given, the unreadable one too; when it was refused as a whole the list is
    // empty and the error stands at the top.
    const Case cases[] = {
        {plain, {Clip()}, 0, 1, ""},
        {noVp9, {Clip()}, 3, 1, ""},
        {plain, {missing, Clip()}, 2, 2, ""},
        {damaged, {Clip()}, 2, 0, "settings store " + damaged + ": not a codec-policy settings store"},
        // The command line itself refused, once it names the command.
        {plain, {"--bogus", Clip()}, 2, 0, "unknown option \"--bogus\""},
        {plain, {"--encoders", Clip()}, 2, 0, "--encoders does not apply"},
    };
    for (const char* command : {"probe", "decode"}) {
        // The shared cases are copied for each command, and decode gets some of its own added,
        // because probe does not have these options.
        std::vector<Case> all(std::begin(cases), std::end(cases));
        if (std::string(command) == "decode") {
            all.push_back({pinned, {"--simulate-failure", "vp9:15", Clip()}, 3, 1, ""});
            all.push_back({plain, {"--stream", "-1", Clip()}, 2, 0, "--stream needs a stream index"});
            all.push_back({plain, {"--framemd5", Clip()}, 2, 0, "--json and --framemd5 both write standard output"});
            all.push_back({plain,
                           {"--simulate-failure", "vp99:1", Clip()},
                           2,
                           0,
                           "--simulate-failure: this FFmpeg has no decoder"});
        }
        for (const Case& each : all) {
            SCOPED_TRACE(std::string(command) + " " + testing::PrintToString(each.args));
            // --json comes directly after the command, in front of the arguments under test. The
            // tool has thus seen it before it meets whatever makes it refuse.
            Args args{"--store", each.storePath, command, "--json"};
            args.insert(args.end(), each.args.begin(), each.args.end());
            const Outcome outcome = Run(args);
            EXPECT_EQ(outcome.status, each.status) << outcome.err;
            boost::property_tree::ptree document;
            // The parser throws on an empty output, on a broken document and on text after the end
            // of a document, so this one call checks that there is exactly one.
            ASSERT_NO_THROW(document = ParseJson(outcome.out)) << outcome.out;
            EXPECT_EQ(document.get_child("files").size(), each.files);
            if (each.refusal.empty())
                continue;
            EXPECT_THAT(document.get<std::string>("error"), testing::HasSubstr(each.refusal));
            // The refusal is given in both places with the same words, so it can be read from
            // either.
            EXPECT_EQ(outcome.err, "codec-policy: error: " + document.get<std::string>("error") + "\n");
        }
    }
}

TEST_F(ToolDecoding, RefusesBadOptionsWithOneLineBeforeDecodingAnything)
{
    const std::string plain = StoreWith({});
    struct Refusal {
        Args args;
        std::string message; // what the one line on stderr holds
    };
    // Packets are counted from 1, so vp9:0 is refused, while streams are counted from 0. A number
    // too large for a stream index is treated like a word and not cut down to some other index.
    // libx264 exists in FFmpeg but as an encoder, so there is no decoder of that name to fail.
    const Refusal refusals[] = {
        {{"decode"}, "decode needs at least one FILE"},
        {{"decode", Clip(), "--stream"}, "--stream needs a value, N"},
        {{"decode", Clip(), "--stream", "-1"}, "--stream needs a stream index, a number from 0, and was given \"-1\""},
        {{"decode", Clip(), "--stream", "one"}, "was given \"one\""},
        {{"decode", Clip(), "--stream", "99999999999"}, "was given \"99999999999\""},
        {{"decode", Clip(), "--simulate-failure", "vp9"}, "--simulate-failure needs CODER:N"},
        {{"decode", Clip(), "--simulate-failure", "vp9:0"}, "was given \"vp9:0\""},
        {{"decode", Clip(), "--simulate-failure", "vp9:-3"}, "was given \"vp9:-3\""},
        {{"decode", Clip(), "--simulate-failure", "vp9:3x"}, "was given \"vp9:3x\""},
        {{"decode", Clip(), "--simulate-failure", ":3"}, "was given \":3\""},
        {{"decode", Clip(), "--simulate-failure", "vp9:1", "--simulate-failure", "opus:1"}, "is given twice"},
        {{"decode", Clip(), "--simulate-failure", "libvpx_vp9:3"},
         "this FFmpeg has no decoder \"libvpx_vp9\"; did you mean \"libvpx-vp9\"?"},
        {{"decode", Clip(), "--simulate-failure", "libx264:3"}, "this FFmpeg has no decoder \"libx264\""},
        {{"decode", Clip(), "--json", "--framemd5"}, "--json and --framemd5 both write standard output"},
        {{"--encoders", "decode", Clip()}, "decode follows the decoder policy"},
        {{"probe", Clip(), "--stream", "1"}, "option --stream does not apply to probe"},
        {{"decode", Clip(), "--framemd5=yes"}, "--framemd5 takes no value"},
        {{"decode", Clip(), "--kept-bytes", "0"},
         "--kept-bytes needs one number of bytes, from 1, and was given \"0\""},
        {{"decode", Clip(), "--kept-bytes", "1k"}, "was given \"1k\""},
        {{"decode", Clip(), "--kept-bytes", "1", "--kept-bytes", "2"}, "--kept-bytes needs one number"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(testing::PrintToString(refusal.args));
        Args args{"--store", plain};
        args.insert(args.end(), refusal.args.begin(), refusal.args.end());
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 2);
        // With --json the refusal is the document; JsonIsOneDocumentWhateverTheOutcome reads it.
        if (std::find(args.begin(), args.end(), "--json") == args.end()) {
            EXPECT_EQ(outcome.out, "");
        }
        EXPECT_THAT(outcome.err, testing::StartsWith("codec-policy: error: "));
        EXPECT_THAT(outcome.err, testing::HasSubstr(refusal.message));
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
}

// A path or a name of any length leaves each message line readable: past 90 bytes it is shown by its start and
// its size, in the tool's own messages as in those of the store, the media, the output file and FFmpeg.
TEST_F(ToolDecoding, LongPathsAndNamesAreShortenedInEveryMessage)
{
    // Grows past the longest path Linux accepts, so opening it fails for its length. It is made of
    // short pieces with spaces between them, which shows that shortening goes by the length of the
    // whole and not by that of a word.
    std::string spaced = folder.Path();
    while (spaced.size() < 5000)
        spaced += "/a b"; // no run of it without a space is long
    // Five names of 200 letters with their slashes add 1005 bytes. The system would accept such a
    // path, but the folder is not created, so the errors come from its absence and not from its
    // length.
    std::string openable = folder.Path();
    for (int depth = 0; depth < 5; ++depth)
        openable += "/" + std::string(200, 'f'); // within PATH_MAX: a folder that could be there
    std::string made = folder.Path();
    // The same length again, but this folder is created, because the transcode case has to get far
    // enough to write its output there.
    for (int depth = 0; depth < 5; ++depth)
        made += "/" + std::string(200, 'm');
    std::filesystem::create_directories(made);
    const std::string name(3000, 'n');
    const std::string plain = StoreWith({});
    const std::string pinnedEncoder = StoreWith({{"--encoders", "exclusive", "h264", "libx264"}});
    // The store has no entry until the row with order puts the long name in it. The rows after
    // that show this name in their notes, so they must stay behind it.
    const std::string edited = folder.File("edited.db");
    struct Case {
        Args args;
        Args environment;
        int status;
        std::string shown; // the start of the value, as a line shows it
    };
    // The statuses differ on purpose: 0 with a note or warning, 2 for a refusal, 3 for a transcode
    // that failed underway. Long values have to be shortened in all of these, whichever part of
    // the tool wrote the line.
    const Case cases[] = {
        {{"--store", spaced, "show"}, {}, 2, "settings store \"" + folder.Path() + "/a b/"},
        {{"--store", spaced, "probe", Clip()}, {}, 2, "settings store \"" + folder.Path() + "/a b/"},
        {{"--store", spaced, "decode", Clip()}, {}, 2, "settings store \"" + folder.Path() + "/a b/"},
        {{"--store", openable + "/s.db", "probe", Clip()}, {}, 0, "no settings store exists at \"" + folder.Path()},
        {{"--store", plain, "probe", spaced}, {}, 2, "error: \"" + folder.Path() + "/a b/"},
        {{"--store", plain, "probe", "--ffmpeg-args", spaced}, {}, 2, "error: \"" + folder.Path() + "/a b/"},
        {{"--store", plain, "decode", spaced, Clip()}, {}, 2, "error: \"" + folder.Path() + "/a b/"},
        {{"--store", plain, "transcode", Clip(), openable + "/out.mkv"}, {}, 2, "its folder \"" + folder.Path()},
        {{"--store", plain, "transcode", spaced, folder.File("out.mkv")}, {}, 2, "error: \"" + folder.Path()},
        {{"--store", pinnedEncoder, "transcode", Clip(), made + "/out.mkv", "--simulate-failure", "libx264:1"},
         {},
         3,
         "; \"" + folder.Path() + "/mmm"},
        {{"--store", plain, "decode", Clip(), "--simulate-failure", name + ":3"}, {}, 2, "no decoder \"nnnn"},
        {{"--store", edited, "order", "vp9", name}, {}, 0, "lists no decoder \"nnnn"},
        // The reports' notes on that name, which only the store holds.
        {{"--store", edited, "probe", Clip()}, {}, 0, "note: Order \"nnnn"},
        {{"--store", edited, "decode", Clip()}, {}, 0, "note: Order \"nnnn"},
        {{"--store", edited, "coders", "vp9"}, {}, 0, "note: Order \"nnnn"},
        {{"--store", edited, "--framework", "gstreamer", "probe", Clip()}, {}, 0, "note: Order \"nnnn"},
        {{"--store", plain, "--framework", "gstreamer", "probe", spaced}, {}, 2, "error: \"" + folder.Path() + "/a b/"},
        {{"--store", edited, "transcode", Clip(), folder.File("whole.mkv")}, {}, 0, "note: Order \"nnnn"},
        {{"show"}, {"HOME=" + spaced}, 2, "settings store \"" + folder.Path() + "/a b/"},
        {{"order", "vp9", "vp9"}, {"HOME=" + spaced}, 2, "cannot create the folder \"" + folder.Path() + "/a b/"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args).substr(0, 200));
        const Outcome outcome = Run(each.args, each.environment);
        EXPECT_EQ(outcome.status, each.status) << outcome.err.substr(0, 300);
        EXPECT_THAT(outcome.err + outcome.out, testing::HasSubstr(each.shown));
        std::istringstream lines(outcome.err + outcome.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("codec-policy: ", 0) != 0 && line.find("note: ") == std::string::npos)
                continue; // a report's own lines, which name the files whole
            // The message's own words take up to about 160 bytes, a shortened value about 80: its start, its size.
            std::size_t values = 0;
            // Counts the shortened values by the ellipsis, quote and bracket that follow each of
            // them. A line may then have 160 bytes for its words and 85 for each value, 245 with
            // one of them, so a value printed in full would go over the limit.
            for (std::size_t at = line.find("…\" ("); at != std::string::npos; at = line.find("…\" (", at + 1))
                ++values;
            EXPECT_LE(line.size(), 160 + 85 * values) << line.substr(0, 300);
        }
    }
}

// A long path is shortened in it as in a message: a line that wrapped would not be cleared.
TEST_F(ToolDecoding, ShowsProgressOnATerminalAndClearsIt)
{
    const std::string plain = StoreWith({});
    std::string deep = folder.Path();
    // Builds a real folder more than 1000 bytes long, with a copy of the clip in it. The first
    // round of the loop uses the clip's own short path, which is shown whole.
    for (int depth = 0; depth < 5; ++depth)
        deep += "/" + std::string(200, 'd');
    std::filesystem::create_directories(deep);
    const std::string longPath = deep + "/clip.mkv";
    CodecPolicyTest::WriteBytes(longPath, CodecPolicyTest::ReadBytes(Clip()));
    for (const std::string& path : {Clip(), longPath}) {
        SCOPED_TRACE(path.substr(0, 60));
        // Opens a pseudo-terminal, since the tool shows progress only when it writes to a
        // terminal. O_NOCTTY keeps it from becoming the controlling terminal of the test. It has
        // to be granted and unlocked before the other side can be opened.
        const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(::grantpt(terminal), 0);
        ASSERT_EQ(::unlockpt(terminal), 0);
        // Copies the name at once, because ptsname returns a buffer that a later call overwrites.
        const std::string side = ::ptsname(terminal);
        std::string program = CODEC_POLICY_TOOL;
        Args args{"--store", plain, "decode", path};
        // This test spawns the tool itself, as Start would send standard error to a file. Standard
        // output still goes to a file and only standard error to the terminal, which is where the
        // progress appears.
        std::vector<char*> argv{program.data()};
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string outPath = output.File("report");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, side.c_str(), O_RDWR | O_NOCTTY, 0);
        pid_t child = 0;
        const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        // What the tool wrote to the terminal, read once it has ended; a read past the end fails.
        std::string shown;
        ::fcntl(terminal, F_SETFL, O_NONBLOCK);
        // The terminal has been switched to non-blocking before this, so a read with nothing left
        // returns an error and ends the loop. Otherwise the test could wait here for output that
        // will not come.
        char buffer[4096];
        for (ssize_t read; (read = ::read(terminal, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, static_cast<std::size_t>(read));
        ::close(terminal);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The short path is expected as it is. The long one begins with a quote and its first 50
        // bytes, fewer than are shown, so the check does not depend on where exactly it is cut.
        const std::string named = path == Clip() ? Clip() : "\"" + path.substr(0, 50);
        EXPECT_THAT(shown, testing::StartsWith("\r\033[K" + named));
        EXPECT_THAT(shown, testing::ContainsRegex(" frames, [0-9]+\\.[0-9] s"));
        EXPECT_THAT(shown, testing::EndsWith("\r\033[K")) << "the line is cleared before the report";
        // \r\033[K returns to the start of the row and erases to its end, so it separates one
        // state of the progress line from the next. The distance between two of them is the length
        // of what was shown, which must stay short, since erasing reaches one row and not the ones
        // a long line wrapped onto.
        for (std::size_t at = shown.find("\r\033[K"); at != std::string::npos;) {
            const std::size_t next = shown.find("\r\033[K", at + 1);
            EXPECT_LT((next == std::string::npos ? shown.size() : next) - at, 160u) << "one row of a terminal or two";
            at = next;
        }
        // The report on standard output names the file in full, however long. Shortening is for
        // messages and progress.
        EXPECT_THAT(CodecPolicyTest::ReadBytes(outPath), testing::StartsWith(path + "\n  stream 0 (video, vp9): "));
    }
}

// The full path of program in PATH, or "" when it is not there.
std::string InPath(const std::string& program)
{
    // PATH may be unset, which is treated like an empty one. Empty parts, which a shell takes for
    // the current directory, are passed over.
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0)
            return folder + "/" + program;
    return {};
}

// Runs program with args, its standard output to outPath; returns its exit status.
int RunProgram(const std::string& program, Args args, const std::string& outPath)
{
    // posix_spawn does not search PATH, so program must be a path, such as InPath returns. It also
    // becomes the first argument, as programs expect.
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Gives the program an empty input, so it cannot wait for the terminal the tests run in.
    // Standard error is left as it is, and its messages appear in the log of the test.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    // The same mapping as in Tool::Finish: an exit status as it is, a signal as 128 plus its
    // number. A program that could not be started has returned -1 before this.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The size and hash columns of one stream's lines of a framemd5 document, in order.
std::vector<std::string> SizesAndHashes(const std::string& document, int stream)
{
    std::vector<std::string> rows;
    std::istringstream lines(document);
    for (std::string line; std::getline(lines, line);) {
        // The columns are separated by commas and padded with spaces. The padding is taken off in
        // front, so numbers of different widths compare equal as text.
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');)
            columns.push_back(field.substr(field.find_first_not_of(' ')));
        // Header lines begin with #. The others have six columns: stream, dts, pts, duration, size
        // and hash. The last two are kept, because the size and the hash describe the content of a
        // frame and the times depend on the time base of the writer.
        if (line[0] != '#' && columns.size() == 6 && columns[0] == std::to_string(stream))
            rows.push_back(columns[4] + " " + columns[5]);
    }
    return rows;
}

// Uses the ffmpeg program as an independent witness: its checksums of the same clip must agree
// with those of the tool, frame by frame, including runs in which the tool changed decoders on the
// way.
TEST_F(ToolDecoding, FrameChecksumsAreFFmpegsOwnAlsoAcrossASwitch)
{
    const std::string ffmpeg = InPath("ffmpeg");
    SKIP_OR_FAIL_IF_MISSING(ffmpeg.empty() ? "the ffmpeg program (Debian package ffmpeg) is not installed" : "");
    const std::string theirsPath = folder.File("ffmpeg.framemd5");
    // FFmpeg's own decoders of the clip, each stream's frames as the rawvideo and pcm_f32le encoders hand them on.
    ASSERT_EQ(RunProgram(ffmpeg,
                         {"-nostdin", "-v", "error", "-threads", "0", "-c:v", "vp9", "-c:a", "opus", "-i", Clip(),
                          "-c:v", "rawvideo", "-c:a", "pcm_f32le", "-f", "framemd5", "-"},
                         theirsPath),
              0);
    const std::string theirs = CodecPolicyTest::ReadBytes(theirsPath);
    // Checks the reference before relying on it. An empty or partial file from ffmpeg would
    // otherwise be blamed on the tool, or match an equally empty result.
    ASSERT_EQ(SizesAndHashes(theirs, 0).size(), static_cast<std::size_t>(FRAMES)) << theirs;
    ASSERT_FALSE(SizesAndHashes(theirs, 1).empty()) << theirs;

    struct Case {
        std::vector<Args> edits;
        Args args;
        std::string decoders; // the report's line of stream 0, on stderr
    };
    const Case cases[] = {
        {{}, {}, "decoded by vp9"},
        // vp9 and libvpx-vp9 give the same pictures bit for bit, so a switch between them leaves no trace.
        {{{"order", "vp9", "vp9", "libvpx-vp9"}}, {"--simulate-failure", "vp9:15"}, "decoded by vp9, then libvpx-vp9"},
        {{{"order", "vp9", "libvpx-vp9", "vp9"}},
         {"--simulate-failure", "libvpx-vp9:22"},
         "decoded by libvpx-vp9, then vp9"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args));
        Args args = each.args;
        args.insert(args.begin(), "--framemd5");
        args.push_back(Clip());
        const Outcome ours = Decode(StoreWith(each.edits), args);
        ASSERT_EQ(ours.status, 0) << ours.err;
        // A frame that was lost, repeated or decoded twice at the switch would change the number
        // of rows or their order, so comparing the two lists covers that too.
        EXPECT_EQ(SizesAndHashes(ours.out, 0), SizesAndHashes(theirs, 0));
        EXPECT_EQ(SizesAndHashes(ours.out, 1), SizesAndHashes(theirs, 1));
        EXPECT_THAT(ours.out, testing::HasSubstr("\n#stream#, dts,        pts, duration,     size, hash\n"));
        // Standard output holds the checksums alone; the report is on standard error.
        EXPECT_THAT(ours.out, testing::StartsWith("#format: frame checksums\n"));
        EXPECT_THAT(ours.out, testing::Not(testing::HasSubstr("decoded by")));
        EXPECT_THAT(ours.err, testing::HasSubstr("  stream 0 (video, vp9): " + each.decoders + "\n"));
    }
}

// An edit may name a coder this machine does not have, since a store can serve several machines.
// The tool therefore warns and stores the name; with --strict it refuses and writes nothing.
TEST_F(ToolOnMedia, EditsWarnAboutCodersFFmpegDoesNotListAndStrictRefusesThem)
{
    SKIP_OR_FAIL_IF_MISSING(MissingVp9AndOpusCoders());
    struct Case {
        Args args;
        int status;
        // One entry for each line and in their order, so the table also fixes how many lines there
        // are. An empty list means a silent edit.
        std::vector<std::string> errLines; // each line of stderr contains its text
    };
    const std::string warning = "codec-policy: warning: FFmpeg lists no ";
    const std::string refusal = "codec-policy: error: FFmpeg lists no ";
    // Several unknown names give a warning each, but share one line when they are refused.
    // Checking goes by direction: vp9 is known as a decoder and unknown as an encoder. With a
    // catalogue from --codecs there is no list of coders to check against, so --strict is refused
    // with it.
    const Case cases[] = {
        {{"disable", "vp9", "libvpx-vp9"}, 0, {}},
        {{"--strict", "order", "vp9", "libvpx-vp9", "vp9"}, 0, {}},
        {{"disable", "vp9", "vp9_nosuch"}, 0, {warning + "decoder \"vp9_nosuch\" for vp9; stored anyway"}},
        // A name typed twice is one unknown name: one warning, or one name in the refusal.
        {{"disable", "vp9", "twice", "twice"}, 0, {warning + "decoder \"twice\" for vp9"}},
        {{"--strict", "disable", "vp9", "twice", "twice"}, 2, {refusal + "decoder \"twice\" for vp9"}},
        {{"order", "vp9", "a", "vp9", "b"}, 0, {warning + "decoder \"a\"", warning + "decoder \"b\""}},
        {{"enable", "vp9", "stale"}, 0, {warning + "decoder \"stale\""}},
        {{"exclusive", "opus", "libopus_x"}, 0, {warning + "decoder \"libopus_x\" for opus"}},
        // vp9 is a decoder only; the encoder policy knows the encoders.
        {{"--encoders", "disable", "vp9", "vp9"}, 0, {warning + "encoder \"vp9\" for vp9"}},
        {{"--encoders", "exclusive", "opus", "opus"}, 0, {}},
        {{"--strict", "disable", "vp9", "vp9_nosuch"}, 2, {refusal + "decoder \"vp9_nosuch\" for vp9"}},
        {{"--strict", "order", "vp9", "a", "libvpx-vp9", "b"}, 2, {refusal + "decoders \"a\", \"b\" for vp9"}},
        {{"exclusive", "opus", "x", "--strict"}, 2, {"nothing changed (--strict)"}},
        {{"--strict", "--encoders", "enable", "vp9", "vp9"}, 2, {refusal + "encoder \"vp9\""}},
        {{"--strict", "exclusive", "vp9", "--none"}, 0, {}},
        {{"--strict", "reset", "opus"}, 0, {}},
        // A catalogue of the caller's own brings no knowledge of coders: nothing to warn about, nothing to be strict
        // with.
        {{"--codecs", "vp9", "disable", "vp9", "vp9_nosuch"}, 0, {}},
        {{"--codecs", "vp9", "--strict", "disable", "vp9", "vp9"}, 2, {"--codecs replaces"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args));
        // Read before each edit, since the accepted ones change the store. The first time the
        // store does not exist and this is the empty string.
        const std::string before = CodecPolicyTest::ReadBytes(store);
        const Outcome outcome = OnFFmpeg(each.args);
        EXPECT_EQ(outcome.status, each.status);
        std::vector<std::string> lines;
        std::istringstream err(outcome.err);
        for (std::string line; std::getline(err, line);)
            lines.push_back(line);
        // Has to be an ASSERT, as the loop after it uses one index for both lists.
        ASSERT_EQ(lines.size(), each.errLines.size()) << outcome.err;
        for (std::size_t line = 0; line < lines.size(); ++line)
            EXPECT_THAT(lines[line], testing::HasSubstr(each.errLines[line]));
        if (each.status == 0)
            EXPECT_THAT(outcome.out,
                        testing::AnyOf(testing::StartsWith("wrote "), testing::StartsWith("nothing written")));
        else
            EXPECT_EQ(CodecPolicyTest::ReadBytes(store), before) << "a refused edit changes nothing";
    }
    // The last order that was accepted is still there. The strict one after it was refused,
    // although it contained a name FFmpeg knows.
    EXPECT_EQ(SqliteSettings(store, SqliteSettings::Access::ReadOnly).GetValue("Decoders/Order/vp9", ""), "a vp9 b");
}

TEST_F(ToolOnMedia, NearMissesOfNamesFFmpegKnowsGetASuggestion)
{
    SKIP_OR_FAIL_IF_MISSING(TestSupport::MissingCoders({"hevc", "h264", "vp9", "libvpx-vp9"}, {}));
    const Dravik::Host::CoderList h264Encoders =
        Dravik::Host::FFmpegRegistry::Shared().Coders("h264", CoderDirection::Encoder);
    // The case below needs an encoder of this build, whichever it is. A build without one skips
    // the test, and the name is not read from an empty list.
    if (h264Encoders.empty())
        GTEST_SKIP() << "this FFmpeg has no h264 encoder";
    const std::string encoder(h264Encoders.front().name);
    const std::string unknownCodec = "codec-policy: error: unknown codec id ";
    const std::string codecsHint = " (`codec-policy codecs` lists the known ones)\n";
    struct Case {
        Args args;
        int status;
        std::string err; // the whole of stderr
    };
    // A suggestion can come from the words of FFmpeg's long names, from another case of the
    // letters, or from a similar spelling. Where a word fits many codecs, or nothing is close, as
    // with zz, none is given. With several unknown names each suggestion says which one it is for.
    // A name known in the other direction is explained instead, with the option that would make it
    // right.
    const Case cases[] = {
        // FFmpeg's long name of hevc is "H.265 / HEVC": its words count, punctuation aside, before the nearest id.
        {{"show", "h265"}, 2, unknownCodec + "\"h265\"; did you mean \"hevc\"?" + codecsHint},
        {{"coders", "H.265"}, 2, unknownCodec + "\"H.265\"; did you mean \"hevc\"?" + codecsHint},
        {{"show", "VP9"}, 2, unknownCodec + "\"VP9\"; did you mean \"vp9\"?" + codecsHint},
        {{"reset", "h246"}, 2, unknownCodec + "\"h246\"; did you mean \"h264\"?" + codecsHint},
        // A word that many codecs' long names share names none of them.
        {{"show", "video"}, 2, unknownCodec + "\"video\"" + codecsHint},
        {{"disable", "h264", encoder},
         0,
         "codec-policy: warning: FFmpeg lists no decoder \"" + encoder +
             "\" for h264; stored anyway (`codec-policy coders h264` lists them); \"" + encoder +
             "\" is an encoder of h264 (use --encoders)\n"},
        {{"--encoders", "order", "h264", "h264"},
         0,
         "codec-policy: warning: FFmpeg lists no encoder \"h264\" for h264; stored anyway (`codec-policy --encoders "
         "coders h264` lists them); \"h264\" is a decoder of h264 (leave out --encoders)\n"},
        {{"--strict", "disable", "vp9", "VP9"},
         2,
         "codec-policy: error: FFmpeg lists no decoder \"VP9\" for vp9 (`codec-policy coders vp9` lists them); "
         "nothing changed (--strict); did you mean \"vp9\"?\n"},
        {{"--strict", "order", "vp9", "VP9", "libvpx-vp9x", "zz"},
         2,
         "codec-policy: error: FFmpeg lists no decoders \"VP9\", \"libvpx-vp9x\", \"zz\" for vp9 (`codec-policy coders "
         "vp9` "
         "lists them); nothing changed (--strict); did you mean \"vp9\" for \"VP9\"?; did you mean \"libvpx-vp9\" for "
         "\"libvpx-vp9x\"?\n"},
    };
    // Creates the store before the first case, so no note about a missing one can get into the
    // output, which is compared whole.
    SqliteSettings{store};
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args));
        const Outcome outcome = OnFFmpeg(each.args);
        EXPECT_EQ(outcome.status, each.status);
        EXPECT_EQ(outcome.err, each.err);
    }
}

// A hardware path (decoder+device type) is a coder name like any other: every
// edit takes it without a warning, `coders` flags it and shows what the edit
// made of it, and a near miss of it gets a suggestion.
TEST_F(ToolOnMedia, HardwarePathsAreCoderNamesLikeAnyOther)
{
    // Whether this path exists depends on how FFmpeg was built, so the loop below looks for it in
    // the registry and the test is left out if it is not there.
    const std::string path = "h264+vaapi";
    bool listed = false;
    for (const Dravik::Host::CoderInfo& coder :
         Dravik::Host::FFmpegRegistry::Shared().Coders("h264", CoderDirection::Decoder))
        listed = listed || coder.name == path;
    SKIP_OR_FAIL_IF_MISSING(listed ? "" : "the decoder " + path);
    const std::string hint = " for h264 (`codec-policy coders h264` lists them)";
    struct Case {
        Args args;
        int status;
        std::string err;        // the whole of stderr
        std::string state;      // what `coders h264` then says of the path, if the edit is kept
        std::string candidates; // how its candidates line then starts
    };
    // The rows share one store, and the state after each includes the earlier edits. The path goes
    // from ordered to exclusive and then to disabled, which outweighs the other two. The last two
    // rows do not touch the decoder policy, one because it is refused and one because it edits the
    // encoders, so disabled has to remain.
    const Case cases[] = {
        {{"--strict", "order", "h264", path, "h264"}, 0, "", "ordered #1", "  candidates: h264+vaapi h264 "},
        {{"--strict", "exclusive", "h264", path},
         0,
         "",
         "exclusive",
         "  candidates: h264+vaapi (exclusive: no fallback)"},
        {{"--strict", "disable", "h264", path}, 0, "", "disabled", "  candidates: h264 "},
        {{"--strict", "enable", "h264", "h264+vapi"},
         2,
         "codec-policy: error: FFmpeg lists no decoder \"h264+vapi\"" + hint +
             "; nothing changed (--strict); did you mean \"h264+vaapi\"?\n",
         "disabled",
         "  candidates: h264 "},
        {{"--encoders", "order", "h264", path},
         0,
         "codec-policy: warning: FFmpeg lists no encoder \"h264+vaapi\" for h264; stored anyway (`codec-policy "
         "--encoders coders h264` lists them); \"h264+vaapi\" is a decoder of h264 (leave out --encoders)\n",
         "disabled",
         "  candidates: h264 "},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args));
        const Outcome outcome = OnFFmpeg(each.args);
        EXPECT_EQ(outcome.status, each.status);
        EXPECT_EQ(outcome.err, each.err);
        const Outcome coders = OnFFmpeg({"coders", "h264"});
        ASSERT_EQ(coders.status, 0) << coders.err;
        // Compares the whole row, so the path must have the flag hardware and no other.
        EXPECT_EQ(CoderRow(coders.out, path), (std::vector<std::string>{path, "hardware", each.state})) << coders.out;
        EXPECT_THAT(LineStartingWith(coders.out, "  candidates: ") + " ", testing::StartsWith(each.candidates))
            << coders.out;
    }
}

// With --codecs the user limits the catalogue. A codec outside it is treated as if nothing were
// stored for it, and because that can surprise, the reports say so in a note.
TEST_F(ToolOnMedia, ACodecTheCatalogueLeavesOutIsReportedWithoutItsStoredPolicy)
{
    SKIP_OR_FAIL_IF_MISSING(MissingVp9AndOpusCoders());
    ASSERT_EQ(clipError, "");
    // Both stored policies differ from FFmpeg's defaults, so the decoder that was chosen tells
    // whether a policy was applied.
    ASSERT_EQ(OnFFmpeg({"disable", "vp9", "vp9"}).status, 0);
    ASSERT_EQ(OnFFmpeg({"exclusive", "opus", "libopus"}).status, 0);
    const std::string note = "opus is not in the codec catalogue in use, so its stored policy is not applied";

    struct Stream {
        std::string decoder;
        std::string applied;
        std::size_t notes;
    };
    // Probes the clip and keeps three facts for each stream. The text of the note is checked
    // inside, for opus when its policy was not applied.
    const auto streams = [&](const Args& args) {
        const Outcome outcome = OnFFmpeg(args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        std::vector<Stream> found;
        const boost::property_tree::ptree document = ParseJson(outcome.out);
        for (const auto& [unused, stream] : document.get_child("files").front().second.get_child("streams")) {
            found.push_back({stream.get<std::string>("decoder"), stream.get<std::string>("storedPolicyApplied"),
                             stream.get_child("notes").size()});
            if (stream.get<std::string>("codec") == "opus" && found.back().applied == "false") {
                EXPECT_EQ(stream.get_child("notes").front().second.data(), note);
            }
        }
        return found;
    };
    // The comparison run with the full catalogue: libopus is the exclusive decoder, so this policy
    // is in force. The second run differs only in the catalogue.
    const std::vector<Stream> everyCodec = streams({"probe", "--json", Clip()});
    ASSERT_EQ(everyCodec.size(), 2u);
    EXPECT_EQ(everyCodec[1].decoder, "libopus");
    EXPECT_EQ(everyCodec[1].applied, "true");
    const std::vector<Stream> vp9Only = streams({"--codecs", "vp9", "probe", "--json", Clip()});
    ASSERT_EQ(vp9Only.size(), 2u);
    EXPECT_EQ(vp9Only[0].decoder, "libvpx-vp9") << "vp9 is in the catalogue: its stored policy applies";
    EXPECT_EQ(vp9Only[0].applied, "true");
    EXPECT_EQ(vp9Only[0].notes, 0u);
    EXPECT_EQ(vp9Only[1].decoder, "opus") << "opus is not: FFmpeg's own default decodes it";
    EXPECT_EQ(vp9Only[1].applied, "false");
    EXPECT_EQ(vp9Only[1].notes, 1u);
    EXPECT_THAT(
        OnFFmpeg({"--codecs", "vp9", "probe", Clip()}).out,
        testing::HasSubstr(
            "\n  stream 1 (audio, opus): decoded by opus\n    policy: opus\n    candidates: opus libopus\n    note: " +
            note + "\n"));

    // coders shows a codec FFmpeg knows even when the catalogue leaves it out, with FFmpeg's defaults.
    const Outcome opus = OnFFmpeg({"--codecs", "vp9", "coders", "opus"});
    EXPECT_EQ(opus.status, 0) << opus.err;
    // The stored policy makes libopus exclusive. That it appears as default here means coders did
    // not apply it either.
    EXPECT_EQ(CoderRow(opus.out, "libopus").at(2), "default");
    EXPECT_EQ(LineStartingWith(opus.out, "  note: "), "  note: " + note);
    const boost::property_tree::ptree both =
        ParseJson(OnFFmpeg({"--codecs", "vp9", "coders", "--json", "vp9", "opus"}).out);
    std::vector<std::string> applied;
    for (const auto& [unused, codec] : both.get_child("codecs"))
        applied.push_back(codec.get<std::string>("codec") + " " + codec.get<std::string>("storedPolicyApplied"));
    EXPECT_EQ(applied, (std::vector<std::string>{"vp9 true", "opus false"}));
    // With the full catalogue the field may be there, but it must not say false.
    EXPECT_EQ(OnFFmpeg({"coders", "--json", "opus"}).out.find("\"storedPolicyApplied\": false"), std::string::npos);

    // opus is accepted because FFmpeg knows it, while nosuch is unknown to both the catalogue and
    // FFmpeg. The refusal covers the whole command, so opus is not printed first.
    const Outcome unknown = OnFFmpeg({"--codecs", "vp9", "coders", "opus", "nosuch"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_THAT(unknown.err, testing::StartsWith("codec-policy: error: unknown codec id \"nosuch\""));
}

#ifdef CODEC_POLICY_WITH_GSTREAMER
// One stored policy, names of both frameworks in one list: each uses its own
// names and says whose the others are; export gives GStreamer's ranks for it.
TEST_F(ToolOnMedia, BothFrameworksShareTheStoredPolicy)
{
    SKIP_OR_FAIL_IF_MISSING(MissingVp9AndOpusCoders());
    ASSERT_EQ(clipError, "");
    // The order starts with a GStreamer name and goes on with an FFmpeg one. Each framework has to
    // skip the other's, and its note must say whose it is, so the name is not taken for a
    // misspelling.
    ASSERT_EQ(OnFFmpeg({"order", "vp9", "avdec_vp9", "libvpx-vp9"}).status, 0);

    const Outcome ffmpeg = OnFFmpeg({"probe", Clip()});
    EXPECT_EQ(ffmpeg.status, 0) << ffmpeg.err;
    EXPECT_THAT(ffmpeg.out, testing::HasSubstr("stream 0 (video, vp9): decoded by libvpx-vp9\n"));
    EXPECT_THAT(ffmpeg.out, testing::HasSubstr("note: Order \"avdec_vp9\": a coder of GStreamer, not used by FFmpeg"));

    const Outcome gstreamer = OnFFmpeg({"--framework", "gstreamer", "probe", Clip()});
    EXPECT_EQ(gstreamer.status, 0) << gstreamer.err;
    EXPECT_THAT(gstreamer.out, testing::HasSubstr("stream (video/x-vp9, vp9): decoded by avdec_vp9\n"));
    EXPECT_THAT(gstreamer.out, testing::HasSubstr("stream (audio/x-opus, opus): decoded by opusdec\n"));
    EXPECT_THAT(gstreamer.out,
                testing::HasSubstr("note: Order \"libvpx-vp9\": a coder of FFmpeg, not used by GStreamer"));

    const Outcome coders = OnFFmpeg({"--framework", "gstreamer", "coders", "vp9"});
    EXPECT_EQ(coders.status, 0) << coders.err;
    // In GStreamer's view avdec_vp9 holds the first place, as in the stored list. vp9dec is not
    // named in the policy and keeps its default.
    EXPECT_THAT(LineStartingWith(coders.out, "  avdec_vp9 "), testing::EndsWith("ordered #1"));
    EXPECT_THAT(LineStartingWith(coders.out, "  vp9dec "), testing::EndsWith("default"));

    // avdec_vp9 goes above every other vp9 decoder; nothing else changes.
    const Outcome ranks = OnFFmpeg({"export", "--gst-ranks"});
    EXPECT_EQ(ranks.status, 0) << ranks.err;
    ASSERT_THAT(ranks.out, testing::StartsWith("avdec_vp9:"));
    // Entries would be separated by commas, so the absence of one means that a single rank is
    // exported. stoi then reads the number after the colon and stops at the newline.
    EXPECT_EQ(ranks.out.find(','), std::string::npos) << ranks.out;
    EXPECT_GT(std::stoi(ranks.out.substr(std::string("avdec_vp9:").size())), 256);

    // With --framework gstreamer an edit checks GStreamer's names.
    const Outcome strict = OnFFmpeg({"--framework", "gstreamer", "--strict", "disable", "vp9", "libvpx-vp9"});
    // libvpx-vp9 is a valid name for FFmpeg, which is what makes this case worthwhile: with the
    // other framework chosen, --strict has to refuse it. vp9dec, which FFmpeg does not list, is
    // accepted.
    EXPECT_EQ(strict.status, 2);
    EXPECT_THAT(strict.err, testing::HasSubstr("GStreamer lists no decoder \"libvpx-vp9\" for vp9"));
    EXPECT_EQ(OnFFmpeg({"--framework", "gstreamer", "--strict", "disable", "vp9", "vp9dec"}).status, 0);

    const Outcome unknown = OnFFmpeg({"--framework", "vlc", "codecs"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "codec-policy: error: --framework takes ffmpeg or gstreamer, not \"vlc\"\n");
    // These commands work with FFmpeg alone, as does the option that prints arguments for it, so
    // they refuse the other framework. The transcode must not have left an output file.
    EXPECT_EQ(OnFFmpeg({"--framework", "gstreamer", "decode", Clip()}).status, 2);
    EXPECT_EQ(OnFFmpeg({"--framework", "gstreamer", "probe", "--ffmpeg-args", Clip()}).status, 2);
    EXPECT_EQ(OnFFmpeg({"--framework", "gstreamer", "transcode", Clip(), output.File("out.mkv")}).status, 2);
    EXPECT_FALSE(std::filesystem::exists(output.File("out.mkv")));
    // A policy that is one exclusive name alone still has that name checked against FFmpeg's.
    ASSERT_EQ(OnFFmpeg({"reset", "vp9"}).status, 0);
    ASSERT_EQ(OnFFmpeg({"exclusive", "opus", "libopus"}).status, 0);
    const Outcome exclusive = OnFFmpeg({"--framework", "gstreamer", "probe", Clip()});
    // The exclusive name belongs to FFmpeg, so GStreamer decodes with its own default and does not
    // leave the stream without a decoder.
    EXPECT_THAT(exclusive.out, testing::HasSubstr("stream (audio/x-opus, opus): decoded by opusdec\n"));
    EXPECT_THAT(exclusive.out,
                testing::HasSubstr("note: Exclusive \"libopus\": a coder of FFmpeg, not used by GStreamer"));
}

// The environment that points the tool at a module folder of the test's, with the test's home.
Args ModulesFrom(const std::string& moduleFolder, const std::string& home)
{
    // HOME is part of this because giving Start any variable turns off its default home. Without
    // it the tool would have no place for its default store.
    return {"CODEC_POLICY_MODULE_DIR=" + moduleFolder, "HOME=" + home};
}

// Joins two argument lists. The first is taken by value, so the caller's list is not changed.
Args Then(Args first, const Args& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The frameworks are loaded as modules from a folder that an environment variable can name.
// Pointed at a folder that does not exist, the commands that need no framework must behave as
// before, and the others must name the file they lack and change nothing.
TEST_F(ToolOnMedia, WithoutItsModulesOnlyTheCommandsThatUseAFrameworkRefuse)
{
    SKIP_OR_FAIL_IF_MISSING(MissingVp9AndOpusCoders());
    ASSERT_EQ(clipError, "");
    ASSERT_EQ(OnFFmpeg({"disable", "vp9", "vp9"}).status, 0);
    // A second store in the same state. The same edit is made on one with the modules and on the
    // other without, and the two reports are compared.
    const std::string copy = folder.File("copy.db");
    std::filesystem::copy_file(store, copy);
    const Args noModules = ModulesFrom(folder.File("no-modules"), folder.File("home"));

    // The same output with the modules and without them.
    for (const Args& args : {Args{"--version"}, Args{"help"}, Args{"help", "probe"}, Args{"--store", store, "show"},
                             Args{"--store", store, "show", "--json"}, Args{"--store", store, "dump"},
                             Args{"--store", store, "--encoders", "show"}, Args{"export", "--gst-tracer"}}) {
        // Sets the same HOME as the run without modules, so the two differ in the module folder
        // alone.
        const Outcome with = Run(args, {"HOME=" + folder.File("home")});
        const Outcome without = Run(args, noModules);
        EXPECT_EQ(without.status, 0) << testing::PrintToString(args) << without.err;
        EXPECT_EQ(without.out, with.out) << testing::PrintToString(args);
        EXPECT_EQ(without.err, with.err) << testing::PrintToString(args);
    }
    // An edit with a catalogue of the user's own checks no name against a framework.
    const Args edit{"--codecs", "vp9", "disable", "vp9", "libvpx-vp9"};
    const Outcome edited = Run(Then({"--store", store}, edit), noModules);
    EXPECT_EQ(edited.status, 0) << edited.err;
    EXPECT_EQ(edited.out, Run(Then({"--store", copy}, edit)).out);

    const std::string before = Run({"--store", store, "dump"}).out;
    // The module is named in full where one framework is certain. For coders with GStreamer just
    // the common beginning is checked, which the files of both frameworks share.
    const struct {
        Args args;
        std::string module;
    } refused[] = {
        {{"probe", Clip()}, "codec-policy-ffmpeg.so"},
        {{"coders", "vp9"}, "codec-policy-ffmpeg.so"},
        {{"show", "--all"}, "codec-policy-ffmpeg.so"},
        {{"order", "vp9", "libvpx-vp9"}, "codec-policy-ffmpeg.so"},
        {{"--framework", "gstreamer", "coders", "vp9"}, "codec-policy-"},
        {{"--framework", "gstreamer", "probe", Clip()}, "codec-policy-gstreamer.so"},
        {{"export", "--gst-ranks"}, "codec-policy-gstreamer.so"},
    };
    for (const auto& each : refused) {
        const Outcome outcome = Run(Then({"--store", store}, each.args), noModules);
        EXPECT_EQ(outcome.status, 2) << testing::PrintToString(each.args);
        EXPECT_THAT(outcome.err, testing::StartsWith("codec-policy: error: this command needs codec-policy's "));
        EXPECT_THAT(outcome.err, testing::HasSubstr(folder.File("no-modules") + "/" + each.module));
        EXPECT_THAT(outcome.err, testing::HasSubstr("install the package codec-policy again"));
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_EQ(outcome.out, "") << testing::PrintToString(each.args);
    }
    // Compares the content as dump prints it, before and after all the refusals. One of them was
    // an edit, which has to check its names before it writes.
    EXPECT_EQ(Run({"--store", store, "dump"}).out, before);

    // A module that is there but cannot be loaded is refused with the loader's words.
    const std::string broken = folder.File("broken");
    std::filesystem::create_directory(broken);
    CodecPolicyTest::WriteBytes(broken + "/codec-policy-ffmpeg.so", "not a shared object");
    // Here the file exists but holds text, so the search succeeds and the loading fails. The
    // message is a different one, since installing again may not be the answer.
    const Outcome unloadable = Run({"--store", store, "coders", "vp9"}, ModulesFrom(broken, folder.File("home")));
    EXPECT_EQ(unloadable.status, 2);
    EXPECT_THAT(unloadable.err, testing::StartsWith("codec-policy: error: cannot load codec-policy's FFmpeg module: " +
                                                    broken + "/codec-policy-ffmpeg.so: "));
}

TEST_F(ToolOnMedia, ACommandLoadsOnlyTheFrameworksItUses)
{
    SKIP_OR_FAIL_IF_MISSING(MissingVp9AndOpusCoders());
    ASSERT_EQ(clipError, "");
    // Two stores with different kinds of names. This one names an FFmpeg decoder, while the
    // fixture's store disables vp9dec, which belongs to GStreamer. Which names are stored can
    // decide whether the second framework has to be asked.
    const std::string named = folder.File("names-ffmpeg.db");
    ASSERT_EQ(OnFFmpeg({"order", "vp9", "libvpx-vp9"}, named).status, 0);
    ASSERT_EQ(OnFFmpeg({"disable", "vp9", "vp9dec"}).status, 0);
    // Loading a framework takes time and brings its libraries along, so the table says for each
    // command which of the two it may load. Reading, exporting as JSON and editing with a
    // catalogue of one's own need neither.
    const struct {
        Args args;
        bool ffmpeg;
        bool gstreamer;
    } cases[] = {
        {{"--version"}, false, false},
        {{"--store", store, "show"}, false, false},
        {{"--store", store, "dump"}, false, false},
        {{"--store", store, "--codecs", "vp9", "enable", "vp9", "vp9dec"}, false, false},
        {{"--store", store, "log"}, false, false},
        {{"--store", store, "export", "--json"}, false, false},
        {{"--store", named, "export", "--mpv"}, true, false},
        {{"--store", store, "probe", Clip()}, true, false},
        {{"--store", store, "coders", "vp9"}, true, false},
        {{"--store", store, "--framework", "gstreamer", "probe", Clip()}, false, true},
        {{"--store", store, "export", "--gst-ranks"}, false, true},
        // A stored name GStreamer does not list may be FFmpeg's: only then is FFmpeg asked.
        {{"--store", named, "--framework", "gstreamer", "probe", Clip()}, true, true},
    };
    for (const auto& each : cases) {
        Launch launch;
        // With these variables the dynamic loader of glibc records the files it loads. It adds a
        // dot and the process id to the name given, so each run has a log of its own.
        launch.environment = {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + output.File("loader"),
                              "HOME=" + folder.File("home")};
        // Start and Finish are called separately because the pid is part of the log's name, and
        // Run does not return it.
        const pid_t child = Start(each.args, launch);
        const Outcome outcome = Finish(child);
        EXPECT_EQ(outcome.status, 0) << testing::PrintToString(each.args) << outcome.err;
        const std::string loaded = CodecPolicyTest::ReadBytes(output.File("loader." + std::to_string(child)));
        // The tool's own library must be in the log. If it were empty or had another name, the
        // searches below would find nothing, and the rows that expect no framework would pass
        // without having been tested.
        ASSERT_THAT(loaded, testing::HasSubstr("libcodecpolicy.so")) << testing::PrintToString(each.args);
        EXPECT_EQ(loaded.find("file=libavcodec.so") != std::string::npos, each.ffmpeg)
            << testing::PrintToString(each.args);
        EXPECT_EQ(loaded.find("file=libgstreamer-1.0.so") != std::string::npos, each.gstreamer)
            << testing::PrintToString(each.args);
    }
}
#endif

#else

// The counterpart of the suites above for a build without FFmpeg. The commands are still
// recognised, and so is --strict, but they explain why they cannot work. clip.mkv need not exist,
// since the expected refusal is about the build and not about the file.
TEST_F(Tool, WithoutFFmpegItsCommandsSayTheyAreUnavailable)
{
    for (const Args& args : {Args{"coders", "vp9"}, Args{"probe", "clip.mkv"}, Args{"decode", "clip.mkv"},
                             Args{"--strict", "order", "vp9", "x"}}) {
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 2) << testing::PrintToString(args);
        EXPECT_THAT(outcome.err, testing::HasSubstr("built without FFmpeg"));
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
}

#endif

} // namespace
