// The codec-policy command, run as a separate process the way a person or a script runs it.

#include "support/TempFolder.h"

#include <Dravik/Conf/CodecCatalogue.h>
#include <Dravik/Host/SqliteSettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// Starts the tool as a child process with a controlled environment, collects its exit status and
// both output streams, and compares them with exact text or key phrases. The fixture gives a test
// its own store and a separate folder for captured output; a test often fills or reads the store
// directly through SqliteSettings, so that what the tool prints can be checked against what is
// really stored. Runs within a test share that store, so their order matters: later expectations
// build on what earlier edits left behind.
extern char** environ;

namespace {

using CodecPolicyTest::TempFolder;
using Dravik::Host::SqliteSettings;
using Args = std::vector<std::string>;

// What one run left behind. The status stays -1 when the process could not be started, a value
// that neither a normal exit nor a signal produces, so such a run fails any status check.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// GoogleTest builds a new fixture object for each test, so stored policies do not carry over from
// one test to the next.
class Tool : public testing::Test {
protected:
    // Runs the tool with args and with the environment of this test, minus the
    // variables that locate the default store, plus those given in environment.
    Outcome Run(const Args& args, const Args& environment = {}) const
    {
        // The first string is both the program's argv[0] and the path handed to posix_spawn, which
        // does no PATH search.
        std::vector<std::string> strings{CODEC_POLICY_TOOL};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers refer to the strings' own buffers, so the vector must not grow or change
        // between here and the spawn. The loop over the variables below has the same rule.
        for (std::string& text : strings)
            argv.push_back(text.data());
        argv.push_back(nullptr);

        // Values given by the caller stand in for the filtered ones. A caller that passes just
        // XDG_CONFIG_HOME therefore runs the tool with no HOME at all.
        std::vector<std::string> variables(environment);
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string text = *variable;
            if (text.rfind("HOME=", 0) != 0 && text.rfind("XDG_CONFIG_HOME=", 0) != 0)
                variables.push_back(text);
        }
        // Without a caller's environment the default store would fall under the test's folder, so
        // a run that forgets --store cannot reach the real settings of the person running the
        // tests.
        if (environment.empty())
            variables.push_back("HOME=" + folder.File("home"));
        std::vector<char*> envp;
        for (std::string& text : variables)
            envp.push_back(text.data());
        envp.push_back(nullptr);

        // Both files are reused and truncated by each run, so an Outcome holds the text of its own
        // run alone. Two runs of one fixture must not overlap.
        const std::string outPath = output.File("out");
        const std::string errPath = output.File("err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        // Arguments go to the program as they are, with no shell between, so spaces, commas and
        // empty strings in the tests arrive unchanged.
        const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        if (spawned != 0)
            return outcome;
        int status = 0;
        waitpid(child, &status, 0);
        // A death by signal is folded into the number the way shells do it: signal 9 gives 128 + 9
        // = 137, which cannot pass for the expected 0 or 2.
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = CodecPolicyTest::ReadBytes(outPath);
        outcome.err = CodecPolicyTest::ReadBytes(errPath);
        return outcome;
    }

    // Runs the tool on this test's store with a small catalogue.
    Outcome OnStore(Args args) const
    {
        // The options go in front of the command, so {"show"} becomes --store, the path, --codecs,
        // "h264,opus", show. args is a copy, which leaves the caller's list as it was for later
        // messages.
        args.insert(args.begin(), {"--store", store, "--codecs", "h264,opus"});
        return Run(args);
    }

    // Must stay declared before store, whose initialiser asks it for a path; members are
    // initialised in declaration order.
    TempFolder folder;
    // Kept apart from folder so that the captured output does not show up in the checks on
    // folder.Names().
    TempFolder output;
    const std::string store = folder.File("settings.db");
};

// Ends every line with a newline, the last included, as the tool's output does; an empty list
// gives an empty string.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST_F(Tool, EachEditWritesExactlyTheKeysThatChanged)
{
    struct Step {
        Args args;
        std::string out;
    };
    // The steps run in sequence on one store. Disabled names come back sorted ("slow", "old" is
    // stored as "old slow"), enabling a name that was not disabled is no error, and an exclusive
    // name may hold a space and a comma because it is not a list. The reset covers the three
    // Decoders keys of h264 and leaves the Encoders key.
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
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"settings.db"}) << "nothing left beside the store";
    }
    // Clearing a setting stores an empty value and keeps the key, so the reset keys are still
    // listed here, in key order. The read-only access keeps the check itself from altering the
    // store.
    EXPECT_EQ(SqliteSettings(store, SqliteSettings::Access::ReadOnly).Entries(),
              (std::vector<std::pair<std::string, std::string>>{{"Decoders/Disabled/h264", ""},
                                                                {"Decoders/Exclusive/h264", ""},
                                                                {"Decoders/Exclusive/opus", ""},
                                                                {"Decoders/Order/h264", ""},
                                                                {"Encoders/Order/h264", "x264"}}));
}

// Covers the escaping of awkward bytes in both output forms, and the difference between show,
// which interprets a policy, and dump, which prints raw entries.
TEST_F(Tool, ShowAndDumpPrintWhatIsStored)
{
    {
        // The inner scope closes this connection before the file's bytes are taken and the tool
        // opens the store.
        SqliteSettings settings(store);
        settings.SetValue("Decoders/Order/h264", "hw,sw");
        settings.SetValue("Decoders/Disabled/h264", "slow");
        // The length is given because the value holds a zero byte, at which a plain literal would
        // end after three bytes. 0xff is not valid UTF-8, while 0xc3 0xa9 is the letter é, so one
        // is escaped and the other printed as it is.
        settings.SetValue("Decoders/Exclusive/opus", std::string("q\"\\\0\t\xff\xc3\xa9", 8));
        settings.SetValue("Unrelated", "kept");
    }
    const std::string bytes = CodecPolicyTest::ReadBytes(store);

    EXPECT_EQ(OnStore({"show"}).out, Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE",
                                            "h264   hw sw  slow      -",
                                            "opus   -      -         q\\\"\\\\\\0\\t\\xffé"}));
    // The option is accepted after the command too. Nothing is stored under Encoders/, so each
    // column shows a dash.
    EXPECT_EQ(OnStore({"show", "opus", "--encoders"}).out, Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE",
                                                                   "opus   -      -         -"}));
    EXPECT_EQ(OnStore({"show", "--json"}).out,
              Lines({"{",
                     "  \"store\": \"" + store + "\",",
                     "  \"prefix\": \"Decoders/\",",
                     "  \"codecs\": [",
                     "    {\"codec\": \"h264\", \"order\": [\"hw\", \"sw\"], \"disabled\": [\"slow\"], \"exclusive\": null},",
                     "    {\"codec\": \"opus\", \"order\": [], \"disabled\": [], \"exclusive\": \"q\\\"\\\\\\u0000\\t\\udcffé\"}",
                     "  ]",
                     "}"}));
    // Unlike show, this keeps the stored comma in "hw,sw" and includes keys that belong to no
    // codec policy.
    EXPECT_EQ(OnStore({"dump"}).out, Lines({"Decoders/Disabled/h264 = \"slow\"",
                                            "Decoders/Exclusive/opus = \"q\\\"\\\\\\0\\t\\xffé\"",
                                            "Decoders/Order/h264 = \"hw,sw\"",
                                            "Unrelated = \"kept\""}));
    EXPECT_EQ(CodecPolicyTest::ReadBytes(store), bytes) << "reading changes nothing";

    // Saving rewrites the comma form that show read, and only that.
    EXPECT_EQ(OnStore({"disable", "h264", "slow"}).out, "wrote Decoders/Order/h264 = \"hw sw\"\n");
}

TEST_F(Tool, JsonIsValidForEveryByte)
{
    // In ascending order no lead byte is followed by a continuation byte, so none of the bytes
    // from 0x80 up forms a valid UTF-8 sequence and all of them must be escaped.
    std::string allBytes;
    for (int byte = 0; byte < 256; ++byte)
        allBytes += static_cast<char>(byte);
    SqliteSettings(store).SetValue("Decoders/Exclusive/h264", allBytes);
    const Outcome outcome = OnStore({"show", "--json", "h264"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Control bytes and bytes outside valid UTF-8 never reach the document raw.
    for (const char byte : outcome.out)
        EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7f)) << int(byte);
    EXPECT_THAT(outcome.out, testing::HasSubstr("\"exclusive\": \"\\u0000\\u0001"));
    // The bytes 0x1f to 0x23: the last low control byte is escaped, the space is not, and the
    // quote gets a backslash.
    EXPECT_THAT(outcome.out, testing::HasSubstr("\\u001f !\\\"#"));
    EXPECT_THAT(outcome.out, testing::HasSubstr("[\\\\]"));
    EXPECT_THAT(outcome.out, testing::HasSubstr("}~\\u007f\\udc80\\udc81"));
    // The closing quote and brace right after 0xff show that the value was printed to its end.
    EXPECT_THAT(outcome.out, testing::HasSubstr("\\udcfe\\udcff\"}"));
}

// The catalogue is printed in the order given, not sorted: "vp9,h264" lists vp9 first.
TEST_F(Tool, CodecsListsTheCatalogue)
{
    std::string defaults;
    for (const std::string& codecId : Dravik::Conf::DefaultCodecIds())
        defaults += codecId + "\n";
    EXPECT_EQ(Run({"codecs"}).out, defaults);
    EXPECT_EQ(Run({"--codecs", "vp9,h264", "codecs"}).out, "vp9\nh264\n");
    // Run pointed HOME at this path, so a default store opened by either listing would have
    // created it.
    EXPECT_FALSE(CodecPolicyTest::Exists(folder.File("home"))) << "listing touches no store";
    const Outcome empty = Run({"--codecs", "vp9,,h264", "codecs"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "codec-policy: error: --codecs holds an empty codec id\n");
}

TEST_F(Tool, RefusesBadRequestsWithOneLineAndStatusTwoAndChangesNothing)
{
    // Puts a real policy in the store first, so that the byte comparison at the end has something
    // to protect.
    ASSERT_EQ(OnStore({"order", "h264", "hw"}).status, 0);
    const std::string bytes = CodecPolicyTest::ReadBytes(store);
    struct Refusal {
        Args args;
        const char* message;
    };
    // Messages are matched by a fragment. Codec ids are compared exactly, so "h264 " with a
    // trailing space is unknown. Coder names with a space or comma are refused for lists because
    // those bytes separate entries.
    const Refusal refusals[] = {
        {{}, "a command is required"},
        {{"frobnicate", "h264"}, "unknown command \"frobnicate\""},
        {{"--frobnicate", "show"}, "--frobnicate"},
        {{"show", "--frobnicate"}, "--frobnicate"},
        {{"show", "av1"}, "unknown codec id \"av1\""},
        {{"order", "av1", "x"}, "unknown codec id \"av1\""},
        {{"reset", "h264 "}, "unknown codec id \"h264 \""},
        {{"order", "h264"}, "CODER is required"},
        {{"disable"}, "CODEC is required"},
        {{"order", "h264", "a b"}, "cannot stand in a list"},
        {{"disable", "h264", "a,b"}, "cannot stand in a list"},
        {{"enable", "h264", ""}, "cannot stand in a list"},
        {{"exclusive", "h264"}, "exclusive needs a CODER or --none"},
        {{"exclusive", "h264", "hw", "--none"}, "excludes"},
        {{"exclusive", "h264", ""}, "cannot be empty"},
        {{"codecs", "extra"}, "extra"},
    };
    for (const Refusal& refusal : refusals) {
        const Outcome outcome = OnStore(refusal.args);
        SCOPED_TRACE(testing::PrintToString(refusal.args));
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_THAT(outcome.err, testing::StartsWith("codec-policy: error: "));
        EXPECT_THAT(outcome.err, testing::HasSubstr(refusal.message));
        // Exactly one newline means one line of error, with no usage text after it.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
    EXPECT_EQ(CodecPolicyTest::ReadBytes(store), bytes);
}

TEST_F(Tool, RefusesStoresItCannotOpenAndLeavesThemAlone)
{
    const std::string foreign = folder.File("foreign.db");
    CodecPolicyTest::WriteBytes(foreign, "not a settings store\n");
    const std::string missingFolder = folder.File("missing/settings.db");
    // Reading commands are refused as well as editing ones, and the file is compared after each,
    // so a failure names the command that touched it.
    for (const Args& args : {Args{"show"}, Args{"dump"}, Args{"order", "h264", "hw"}, Args{"reset", "h264"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        Args onForeign{"--store", foreign};
        onForeign.insert(onForeign.end(), args.begin(), args.end());
        const Outcome outcome = Run(onForeign);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, "codec-policy: error: settings store " + foreign +
                                   ": not a codec-policy settings store (not an SQLite database); refusing to touch it\n");
        EXPECT_EQ(CodecPolicyTest::ReadBytes(foreign), "not a settings store\n");
    }
    const Outcome outcome = Run({"--store", missingFolder, "order", "h264", "hw"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, testing::HasSubstr("cannot write to its folder"));
    // The missing parent folder was not created along the way.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"foreign.db"}));
}

TEST_F(Tool, DefaultStoreLivesInTheUsersConfigFolder)
{
    const std::string xdg = folder.File("xdg");
    // HOME is absent here, so XDG_CONFIG_HOME alone has to locate the store.
    EXPECT_EQ(Run({"show"}, {"XDG_CONFIG_HOME=" + xdg}).status, 0);
    EXPECT_FALSE(CodecPolicyTest::Exists(xdg)) << "showing creates nothing";

    EXPECT_EQ(Run({"order", "h264", "hw"}, {"XDG_CONFIG_HOME=" + xdg}).status, 0);
    // The first edit creates the folders and the file, open to their owner alone.
    EXPECT_EQ(CodecPolicyTest::Mode(xdg + "/codec-policy"), 0700u);
    EXPECT_EQ(CodecPolicyTest::Mode(xdg + "/codec-policy/settings.db"), 0600u);

    const std::string home = folder.File("home");
    // A relative XDG_CONFIG_HOME is disregarded, as the XDG base directory rules ask, and the
    // store falls back to .config under HOME.
    EXPECT_EQ(Run({"order", "h264", "sw"}, {"HOME=" + home, "XDG_CONFIG_HOME=relative/ignored"}).status, 0);
    EXPECT_EQ(SqliteSettings(home + "/.config/codec-policy/settings.db", SqliteSettings::Access::ReadOnly)
                  .GetValue("Decoders/Order/h264", ""),
              "sw");
}

TEST_F(Tool, ReadsWhileAnApplicationHoldsTheStoreAndRefusesToEditUntilItLetsGo)
{
    ASSERT_EQ(OnStore({"order", "h264", "hw"}).status, 0);
    sqlite3* application = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &application), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, which shuts out other writers while readers
    // still see the last committed values. The show below must therefore print hw, not pending.
    ASSERT_EQ(sqlite3_exec(application, "BEGIN IMMEDIATE; UPDATE settings SET value = 'pending'", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);

    EXPECT_EQ(OnStore({"show", "h264"}).out, Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE", "h264   hw     -         -"}));
    const auto started = std::chrono::steady_clock::now();
    const Outcome edit = OnStore({"order", "h264", "sw"});
    // The edit has to wait out the whole busy timeout before giving up, so that a short save by
    // another program would not make it fail.
    EXPECT_GE(std::chrono::steady_clock::now() - started, SqliteSettings::DEFAULT_BUSY_TIMEOUT);
    EXPECT_EQ(edit.status, 2);
    EXPECT_THAT(edit.err, testing::HasSubstr("another program is writing to it; try again later"));

    sqlite3_exec(application, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(application);
    // After the rollback the value is still hw, so the refused edit left nothing behind either.
    EXPECT_EQ(OnStore({"show", "h264"}).out, Lines({"CODEC  ORDER  DISABLED  EXCLUSIVE", "h264   hw     -         -"}));
    EXPECT_EQ(OnStore({"order", "h264", "sw"}).status, 0);
}

// Help works without a store and without the arguments a command otherwise needs, such as the
// codec of order.
TEST_F(Tool, EveryCommandHasHelp)
{
    for (const char* command : {"codecs", "show", "order", "disable", "enable", "exclusive", "reset", "dump"}) {
        const Outcome outcome = Run({command, "--help"});
        EXPECT_EQ(outcome.status, 0) << command;
        EXPECT_THAT(outcome.out, testing::HasSubstr(std::string("Usage: codec-policy ") + command)) << command;
    }
    const Outcome outcome = Run({"--help"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.out, testing::AllOf(testing::HasSubstr("--store"), testing::HasSubstr("--encoders"),
                                            testing::HasSubstr("--codecs"), testing::HasSubstr("exclusive")));
}

// A reader that fetched keys outside one read transaction could mix two saves. Many codecs and
// repeated runs against a busy writer make such a mix likely to show.
TEST_F(Tool, ShowPrintsOneCommittedStateWhileAnApplicationSavesEveryCodec)
{
    constexpr int CODECS = 500;
    std::string catalogue;
    for (int codec = 0; codec < CODECS; ++codec)
        catalogue += (codec == 0 ? "c" : ",c") + std::to_string(codec);
    {
        // The scope closes the connection before the fork, because an SQLite connection must not
        // be carried into a child process; the child opens its own.
        SqliteSettings settings(store);
        SqliteSettings::Transaction transaction(settings);
        for (int codec = 0; codec < CODECS; ++codec)
            settings.SetValue("Decoders/Order/c" + std::to_string(codec), "a");
        transaction.Commit();
    }
    // The application switches every codec's order between a and b, one transaction per switch.
    const pid_t application = ::fork();
    ASSERT_GE(application, 0);
    if (application == 0) {
        SqliteSettings settings(store);
        // The store starts with every order at "a" and round 1 writes "b", so each save changes
        // every key. The loop has no exit: the parent ends it with SIGKILL.
        for (long round = 1;; ++round) {
            SqliteSettings::Transaction transaction(settings);
            for (int codec = 0; codec < CODECS; ++codec)
                settings.SetValue("Decoders/Order/c" + std::to_string(codec), round % 2 == 0 ? "a" : "b");
            transaction.Commit();
        }
    }
    int mixed = 0;
    int sawA = 0;
    int sawB = 0;
    for (int run = 0; run < 20; ++run) {
        const Outcome outcome = Run({"--store", store, "--codecs", catalogue, "show", "--json"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const auto count = [&](const std::string& order) {
            int found = 0;
            for (std::size_t at = outcome.out.find(order); at != std::string::npos;
                 at = outcome.out.find(order, at + 1))
                ++found;
            return found;
        };
        const int a = count("\"order\": [\"a\"]");
        const int b = count("\"order\": [\"b\"]");
        // Each codec has to appear with one of the two orders, so a codec missing from the output
        // cannot pass as an unmixed run.
        EXPECT_EQ(a + b, CODECS);
        // A run counts as mixed when both orders appear, for example 499 codecs at "a" and one at
        // "b".
        mixed += a != 0 && b != 0 ? 1 : 0;
        sawA += a == CODECS ? 1 : 0;
        sawB += b == CODECS ? 1 : 0;
    }
    ::kill(application, SIGKILL);
    ::waitpid(application, nullptr, 0);
    EXPECT_EQ(mixed, 0) << "runs that printed some codecs of one save and some of another";
    // Both states must have been seen across the 20 runs; if the writer had stood still, the
    // absence of mixed runs would prove nothing.
    EXPECT_GT(sawA, 0);
    EXPECT_GT(sawB, 0);
    // Killed mid-save, the application may leave its journal; the next show rolls the save back.
    EXPECT_EQ(Run({"--store", store, "--codecs", "c0", "show"}).status, 0);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"settings.db"}) << "nothing left beside the store";
}

} // namespace
