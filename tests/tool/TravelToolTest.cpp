// The policy that travels, run as a user runs the tool: export --json and import between real store files, reset
// --all, and the history that log lists and undo reverts.

#include "support/ProgramRun.h"
#include "support/RawConnection.h"
#include "support/TempFolder.h"

#include <Dravik/Host/SqliteSettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using CodecPolicyTest::ReadBytes;
using CodecPolicyTest::TempFolder;
using CodecPolicyTest::WriteBytes;
using Dravik::Host::SqliteSettings;
using Args = std::vector<std::string>;
using testing::HasSubstr;

using Outcome = CodecPolicyTest::ProgramOutcome;

// Every row of the settings table, read with plain SQLite calls, key and value as bytes.
using Rows = std::map<std::string, std::string>;

// The whole table as a map, the yardstick the tests compare a store against without going through
// the tool. A file that cannot be opened and a file with no settings table both come back as an
// empty map, so an empty result alone does not prove that the store exists.
Rows ReadRows(const std::string& path)
{
    Rows rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, so it has to be closed here
        // too; closing a null handle does nothing.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT key, value FROM settings", -1, &query, nullptr);
    // Reading as a blob with its byte count keeps embedded zero bytes and bytes that are not
    // UTF-8. SQLite returns a null pointer for a blob of length zero, which must become an empty
    // string, since building a string from null is undefined. An SQL NULL reads as empty in the
    // same way.
    const auto bytes = [query](int column) {
        const void* data = sqlite3_column_blob(query, column);
        return data == nullptr ? std::string()
                               : std::string(static_cast<const char*>(data),
                                             static_cast<std::size_t>(sqlite3_column_bytes(query, column)));
    };
    // A failed prepare leaves the statement null, and then the loop is skipped. Any result other
    // than a row ends the reading, an error included, and the rows read so far are kept.
    while (query != nullptr && sqlite3_step(query) == SQLITE_ROW)
        rows.emplace(bytes(0), bytes(1));
    // The statement goes before the connection: sqlite3_close refuses to close while a statement
    // is still open, and the file would stay held.
    sqlite3_finalize(query);
    sqlite3_close(db);
    return rows;
}

// Fixture with its own folders for each test, since GoogleTest builds a new object per test. Tests
// change a store either with Run, which goes through the tool and its history, or with Fill, which
// writes the rows directly and leaves no history entry to undo.
class Travel : public testing::Test {
protected:
    // Runs the tool on store with the catalogue given, standard input from input.
    Outcome Run(const std::string& path, Args args, const std::string& input = {},
                const std::string& catalogue = "h264,opus,hevc,aac") const
    {
        // The command line is put together from the back: the store option first, the catalogue at
        // position 2 just behind it, the program last in front of everything. {"import", "-"}
        // becomes tool, --store, path, --codecs, h264,opus,hevc,aac, import, -. An empty catalogue
        // leaves --codecs out, so the tool uses its own.
        args.insert(args.begin(), {"--store", path});
        if (!catalogue.empty())
            args.insert(args.begin() + 2, {"--codecs", catalogue});
        args.insert(args.begin(), CODEC_POLICY_TOOL);
        return CodecPolicyTest::RunProgram(args, io, input);
    }
    // Shorthand for the fixture's main store with the default catalogue.
    Outcome Run(Args args, const std::string& input = {}) const { return Run(store, std::move(args), input); }

    // Sets the given keys in one transaction and leaves other keys alone, so filling a store that
    // already holds rows merges into it. A test that needs a clean start has to empty the file
    // first.
    void Fill(const std::string& path, const Rows& rows) const
    {
        SqliteSettings settings(path);
        SqliteSettings::Transaction transaction(settings);
        for (const auto& [key, value] : rows)
            settings.SetValue(key, value);
        transaction.Commit();
    }

    TempFolder folder;
    // The runs get a folder of their own, apart from the one that holds the stores.
    TempFolder io{"codec-policy-travel-io"};
    // Members are initialised in the order of declaration, so this must stay below folder, which
    // it reads. It is a path only; the file appears with the first write.
    std::string store = folder.File("settings.db");
};

// Policy keys whose values no edit would write: bytes that are not UTF-8, a coder name with a comma, an empty value.
const Rows UNUSUAL_POLICY{
    {"Decoders/Order/h264", std::string("h264_cuvid,\xff\xfe\x01x,h264", 18)},
    {"Decoders/Exclusive/hevc", "we,ird"},
    {"Decoders/Disabled/opus", ""},
    {"Encoders/Order/aac", "libfdk_aac,aac"},
};

// The round trip: the exported text goes straight into a second store as standard input, and the
// rows there must equal the policy rows of the first.
TEST_F(Travel, ExportThenImportCarriesEveryPolicyKeyByteForByteIntoAnotherStore)
{
    Rows source = UNUSUAL_POLICY;
    source["App/Window"] = "not a policy key";
    Fill(store, source);
    const Outcome exported = Run({"export", "--json"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_THAT(exported.out, HasSubstr("\"format\": \"codec-policy\""));
    EXPECT_THAT(exported.out, HasSubstr("\\udcff\\udcfe\\u0001x")) << "the tool's escapes, not raw bytes";
    EXPECT_THAT(exported.out, testing::Not(HasSubstr("App/Window")));

    const std::string other = folder.File("other.db");
    // The target starts with a key in each policy that the document does not hold. Both have to
    // go, because an import without --merge replaces the policy instead of adding to it.
    Fill(other, {{"Decoders/Order/opus", "libopus"}, {"Encoders/Exclusive/h264", "x264"}, {"App/Theme", "dark"}});
    const Outcome imported = Run(other, {"import", "-"}, exported.out);
    ASSERT_EQ(imported.status, 0) << imported.err;
    // A key missing on one side shows as (none), which keeps it apart from a key stored with an
    // empty value, shown in quotes.
    EXPECT_THAT(imported.out, HasSubstr("Decoders/Order/opus: \"libopus\" -> (none)"));
    EXPECT_THAT(imported.out, HasSubstr("Decoders/Exclusive/hevc: (none) -> \"we,ird\""));

    Rows expected = UNUSUAL_POLICY;
    expected["App/Theme"] = "dark"; // a key of neither policy stays
    EXPECT_EQ(ReadRows(other), expected);
    const Outcome again = Run(other, {"import", "-"}, exported.out);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "nothing written: the store already holds this policy\n");
}

// Each bad document is tried with and without --merge, and the store is compared only after all of
// them, so a single stray write by any run fails the test.
TEST_F(Travel, ARefusedImportSaysWhereAndWhyInOneLineAndChangesNothing)
{
    Fill(store, UNUSUAL_POLICY);
    // This run goes through the tool so that the store has a history entry before the bytes are
    // taken. The comparison at the end then covers the history as well as the settings.
    Run({"order", "opus", "libopus"});
    const std::string bytes = ReadBytes(store);
    struct Refused {
        std::string document;
        std::string says;
    };
    const std::string head = "{\"format\": \"codec-policy\", \"version\": 1,\n";
    const Refused cases[] = {
        {head + "\"decoders\": {\n\"h264\": {\"Order\": \"a\",}}}", "line 3: not a JSON document"},
        {"{\"format\": \"other\", \"version\": 1, \"decoders\": {}}", "line 1: not a codec policy"},
        {"{\"format\": \"codec-policy\",\n\"version\": 2, \"decoders\": {}}", "line 2: a document of version"},
        {head + "\"decoders\": {\n\"h246\": {\"Order\": \"a\"}}}", "line 3: unknown codec id \"h246\""},
        {head + "\"decoders\": {\"h264\": {\n\"Order\": [\"a\"]}}}", "line 3: the value of \"Order\""},
        {head + "\"decoders\": {\"h264\": {\n\"Preferred\": \"a\"}}}", "line 3: unknown aspect"},
        {head + "\"encoders\": {\"aac\": {\"Order\": \"\xff\"}}}", "line 2: not a JSON document"},
        {head + "\"players\": {}}", "line 2: unknown member"},
        {"[1]", "line 1: the document must be an object"},
        {"{\"format\": \"codec-policy\", \"version\": 1}", "holds neither"},
    };
    for (const Refused& each : cases) {
        SCOPED_TRACE(each.document);
        for (const Args& form : {Args{"import", "-"}, Args{"import", "--merge", "-"}}) {
            const Outcome outcome = Run(form, each.document);
            EXPECT_EQ(outcome.status, 2);
            EXPECT_EQ(outcome.out, "");
            EXPECT_THAT(outcome.err, testing::StartsWith("codec-policy: error: standard input: "));
            EXPECT_THAT(outcome.err, HasSubstr(each.says));
            EXPECT_THAT(outcome.err, testing::EndsWith("nothing changed\n"));
            // Together with the ending checked above, one newline in total means the message is
            // exactly one line, even when the document quoted in it had several.
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
        }
    }
    const Outcome unreadable = Run({"import", folder.File("missing.json")});
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_THAT(unreadable.err, HasSubstr("cannot read \"" + folder.File("missing.json") + "\"; nothing changed\n"));
    EXPECT_EQ(ReadBytes(store), bytes) << "no key and no history entry written";
    // The catalogue of the user's own widens what a document may name.
    const Outcome widened =
        Run(store, {"import", "--merge", "-"}, head + "\"decoders\": {\"h246\": {\"Order\": \"a\"}}}", "h264,h246");
    EXPECT_EQ(widened.status, 0) << widened.err;
    // The same codec id was refused above under the default catalogue. With --merge the change
    // list holds this one line, so the policy already in the store is untouched.
    EXPECT_EQ(widened.out, "Decoders/Order/h246: (none) -> \"a\"\n");
}

// One document is imported four ways in turn: a dry run with --merge, a dry run without, then both
// for real. The order matters, since the later steps start from what the earlier ones left.
TEST_F(Travel, MergeReplacesOnlyTheNamedCodecsAndDryRunPrintsTheChangesAndWritesNothing)
{
    // h264 has two keys here while the document gives it only Order. Merging works by whole codec,
    // so Disabled for h264 is removed, not kept; opus and aac are not named and stay.
    const Rows start{{"Decoders/Order/h264", "a"},
                     {"Decoders/Disabled/h264", "b"},
                     {"Decoders/Order/opus", "libopus"},
                     {"Encoders/Order/aac", "aac"}};
    Fill(store, start);
    const std::string document = "{\"format\": \"codec-policy\", \"version\": 1,\n"
                                 "\"decoders\": {\"h264\": {\"Order\": \"c\"}, \"hevc\": {\"Exclusive\": \"x\"}}}";
    const std::string bytes = ReadBytes(store);
    // The changes come sorted by key, not in document order: Disabled, Exclusive, Order.
    const std::string mergeChanges = "Decoders/Disabled/h264: \"b\" -> (none)\n"
                                     "Decoders/Exclusive/hevc: (none) -> \"x\"\n"
                                     "Decoders/Order/h264: \"a\" -> \"c\"\n";
    const Outcome dry = Run({"import", "--merge", "--dry-run", "-"}, document);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, mergeChanges + "dry run: nothing written\n");
    const Outcome dryWhole = Run({"import", "--dry-run", "-"}, document);
    EXPECT_THAT(dryWhole.out, HasSubstr("Decoders/Order/opus: \"libopus\" -> (none)\n"));
    EXPECT_EQ(ReadBytes(store), bytes);

    const Outcome merged = Run({"import", "--merge", "-"}, document);
    // The real import prints the same list the dry run promised, without the closing dry run line.
    EXPECT_EQ(merged.out, mergeChanges);
    EXPECT_EQ(ReadRows(store), (Rows{{"Decoders/Order/h264", "c"},
                                     {"Decoders/Exclusive/hevc", "x"},
                                     {"Decoders/Order/opus", "libopus"},
                                     {"Encoders/Order/aac", "aac"}}));
    // Without --merge the decoder policy is the document's whole; the encoder policy it leaves out stays.
    EXPECT_EQ(Run({"import", "-"}, document).status, 0);
    EXPECT_EQ(ReadRows(store),
              (Rows{{"Decoders/Order/h264", "c"}, {"Decoders/Exclusive/hevc", "x"}, {"Encoders/Order/aac", "aac"}}));
}

TEST_F(Travel, ResetAllClearsBothPoliciesOrTheOneNamedAndLeavesOtherKeys)
{
    Rows start = UNUSUAL_POLICY;
    start["App/Window"] = "kept";
    struct Case {
        Args args;
        Rows left;
    };
    const Case cases[] = {
        {{"reset", "--all"}, {{"App/Window", "kept"}}},
        {{"reset", "--all", "--decoders"}, {{"App/Window", "kept"}, {"Encoders/Order/aac", "libfdk_aac,aac"}}},
        {{"--encoders", "reset", "--all"},
         {{"App/Window", "kept"},
          {"Decoders/Order/h264", UNUSUAL_POLICY.at("Decoders/Order/h264")},
          {"Decoders/Exclusive/hevc", "we,ird"},
          {"Decoders/Disabled/opus", ""}}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.args));
        // The reset of the previous round only removed rows, so writing all of them again restores
        // the full start.
        Fill(store, start);
        const Outcome outcome = Run(each.args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(ReadRows(store), each.left);
        // One line is printed per removed key. Of the 5 starting rows the first case leaves 1 and
        // prints 4 lines, the second leaves 2 and prints 3, the third leaves 4 and prints 1.
        EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'),
                  static_cast<long>(start.size() - each.left.size()));
    }
    // The last case left the decoder keys in place, so this run clears them and the next one finds
    // nothing to remove.
    EXPECT_EQ(Run({"reset", "--all"}).status, 0);
    EXPECT_EQ(Run({"reset", "--all"}).out, "nothing removed: no policy is stored\n");
    for (const Args& refused : {Args{"reset", "--all", "h264"}, Args{"reset", "--decoders", "h264"},
                                Args{"--encoders", "reset", "--all", "--decoders"}})
        EXPECT_EQ(Run(refused).status, 2) << testing::PrintToString(refused);
}

// Each round builds a history of two changes over rows that no history entry covers, then undoes
// three times: back to before the second change, back to before the first, and then a refusal.
TEST_F(Travel, UndoRestoresTheKeysOfEachKindOfChangeExactlyAndEachFurtherUndoGoesOneChangeBack)
{
    const std::string document = "{\"format\": \"codec-policy\", \"version\": 1, \"decoders\": {}, "
                                 "\"encoders\": {\"opus\": {\"Order\": \"libopus\"}}}";
    struct Change {
        const char* name;
        Args args;
        std::string input;
    };
    const Change changes[] = {
        {"an edit", {"order", "h264", "h264_cuvid", "h264"}, ""},
        {"a disable", {"disable", "opus", "libopus"}, ""},
        {"an exclusive", {"--encoders", "exclusive", "aac", "aac"}, ""},
        {"a reset", {"reset", "hevc"}, ""},
        {"a reset --all", {"reset", "--all"}, ""},
        {"an import", {"import", "-"}, document},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // SQLite takes a file of zero length for a new, empty database, so this drops the rows and
        // the history of the previous round.
        WriteBytes(store, "");
        Fill(store, UNUSUAL_POLICY);
        const Rows unrecorded = ReadRows(store);
        // The first recorded change, there to give the second undo something to revert.
        ASSERT_EQ(Run({"--encoders", "disable", "h264", "libx264"}).status, 0);
        const Rows before = ReadRows(store);
        ASSERT_EQ(Run(change.args, change.input).status, 0);
        // Without a real difference the check after the undo would prove nothing. A change that
        // alters no key is not recorded either, so the undo would revert the encoder change
        // instead.
        ASSERT_NE(ReadRows(store), before);
        const Outcome undo = Run({"undo"});
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_EQ(ReadRows(store), before);
        EXPECT_EQ(Run({"undo"}).status, 0);
        EXPECT_EQ(ReadRows(store), unrecorded) << "a second undo reverts the change before, not the first undo";
        const Outcome none = Run({"undo"});
        EXPECT_EQ(none.status, 2) << "what no change of the history made is not undone";
        EXPECT_THAT(none.err, testing::HasSubstr("nothing to undo: every change the store's history holds is undone"));
        EXPECT_EQ(ReadRows(store), unrecorded);
    }
    // A store that exists but is empty is a different case from a store file that is missing,
    // which gets its own message below.
    WriteBytes(store, "");
    const Outcome nothing = Run({"undo"});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_THAT(nothing.err, HasSubstr("nothing to undo"));
    const Outcome missing = Run(folder.File("missing.db"), {"undo"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr("nothing to undo: no settings store exists"));
    EXPECT_FALSE(CodecPolicyTest::Exists(folder.File("missing.db"))) << "a refused undo creates no store";
}

TEST_F(Travel, UndoIsRefusedAndNamesTheCodecsWhenAnotherProgramChangedTheirKeysSince)
{
    Fill(store, {{"Decoders/Order/opus", "opus"}});
    ASSERT_EQ(Run({"order", "h264", "a"}).status, 0);
    ASSERT_EQ(Run({"--encoders", "order", "aac", "b"}).status, 0);
    ASSERT_EQ(Run({"reset", "--all"}).status, 0);
    CodecPolicyTest::RawConnection other(store);
    // The reset left this key absent, so the new row is a state that the change to be undone did
    // not produce.
    other.Execute("INSERT INTO settings VALUES ('Encoders/Order/aac', 'c')");
    const std::string bytes = ReadBytes(store);
    const Outcome refused = Run({"undo"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("the policy of encoders \"aac\" has changed since"));
    // The reset cleared h264 too, but its key is still as the reset left it, so it is no reason to
    // refuse and is not named.
    EXPECT_THAT(refused.err, testing::Not(HasSubstr("h264")));
    // The refusal covers the whole undo: the h264 and opus keys are not put back either, although
    // they are free of conflict.
    EXPECT_EQ(ReadBytes(store), bytes);
    // Put back as the change left it, the undo goes through.
    other.Execute("DELETE FROM settings WHERE key = 'Encoders/Order/aac'");
    // What counts is whether the keys hold the values the change left, not whether somebody wrote
    // to them in between.
    EXPECT_EQ(Run({"undo"}).status, 0);
    EXPECT_EQ(ReadRows(store),
              (Rows{{"Decoders/Order/h264", "a"}, {"Decoders/Order/opus", "opus"}, {"Encoders/Order/aac", "b"}}));
}

TEST_F(Travel, LogListsTheChangesNewestFirstWithTheirCommandLinesAndCodecs)
{
    EXPECT_EQ(Run({"log"}).out, "no change is recorded in the store's history\n");
    ASSERT_EQ(Run({"exclusive", "h264", "we ird\x01"}).status, 0);
    ASSERT_EQ(Run({"--encoders", "order", "aac", "aac"}).status, 0);
    ASSERT_EQ(Run({"order", "h264", "h264"}).status, 0);
    ASSERT_EQ(Run({"order", "h264", "h264"}).status, 0) << "a change that changes nothing is not recorded";
    // An undo is recorded as a change of its own. It becomes entry 4, since the repeated order
    // above took no number, and entry 3 stays in the list, marked as undone.
    ASSERT_EQ(Run({"undo"}).status, 0);
    const Outcome log = Run({"log"});
    EXPECT_EQ(log.status, 0);
    EXPECT_THAT(log.out, testing::MatchesRegex("4  [-0-9T:]+Z  codec-policy --store .* undo  \\(reverts 3\\)\n"
                                               "    decoders: h264\n"
                                               "3  [-0-9T:]+Z  codec-policy .* order h264 h264  \\(undone\\)\n"
                                               "    decoders: h264\n"
                                               "2  [-0-9T:]+Z  codec-policy .* --encoders order aac aac\n"
                                               "    encoders: aac\n"
                                               "1  [-0-9T:]+Z  codec-policy .* exclusive h264 'we ird\\\\x01'\n"
                                               "    decoders: h264\n"));
    const Outcome json = Run({"log", "--json"});
    // Entry 4 names the change it reverts and is itself not undone.
    EXPECT_THAT(json.out, HasSubstr("\"undoes\": 3, \"undone\": false"));
    EXPECT_THAT(json.out, HasSubstr("\"exclusive\", \"h264\", \"we ird\\u0001\"]"));
    // A null before means that the key did not exist, which an empty string could not tell apart
    // from a stored empty value.
    EXPECT_THAT(json.out,
                HasSubstr("{\"key\": \"Decoders/Exclusive/h264\", \"before\": null, \"after\": \"we ird\\u0001\"}"));
}

TEST_F(Travel, DumpAndCodecsTakeJsonAndExportTakesOneFormAtATime)
{
    // This is no policy key, and dump lists it all the same. Key and value both hold a byte that
    // is not UTF-8, so the escapes are checked on both sides of the entry.
    Fill(store, {{"k\xff", "v\n\xfe"}});
    const Outcome dump = Run({"dump", "--json"});
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.out, "{\n  \"store\": \"" + store +
                            "\",\n  \"entries\": [\n    {\"key\": \"k\\udcff\", \"value\": "
                            "\"v\\n\\udcfe\"}\n  ]\n}\n");
    // The codecs keep the order of the --codecs option. A catalogue given that way has names only,
    // so no coder lists appear.
    const Outcome codecs = Run({"codecs", "--json"});
    EXPECT_EQ(codecs.out, "{\n  \"codecs\": [\n    {\"codec\": \"h264\"},\n    {\"codec\": \"opus\"},\n"
                          "    {\"codec\": \"hevc\"},\n    {\"codec\": \"aac\"}\n  ]\n}\n");
#ifdef CODEC_POLICY_WITH_FFMPEG
    // With FFmpeg's catalogue each codec comes with its coders by name.
    const Outcome ffmpeg = Run(store, {"codecs", "--json"}, "", "");
    EXPECT_EQ(ffmpeg.status, 0) << ffmpeg.err;
    // Only the first h264 decoder is fixed; the remaining decoders and the encoders, possibly
    // none, depend on how FFmpeg was built.
    EXPECT_THAT(ffmpeg.out, testing::ContainsRegex("\n    \\{\"codec\": \"h264\", \"decoders\": \\[\"h264\"[^]]*\\], "
                                                   "\"encoders\": \\[[^]]*\\]\\},\n"));
#endif
    // Each of these asks for two output forms at once, or narrows the JSON export, which carries
    // both policies in one document, to a single policy.
    for (const Args& refused : {Args{"export", "--json", "--gst-ranks"}, Args{"export", "--json", "--gst-tracer"},
                                Args{"--encoders", "export", "--json"}, Args{"codecs", "--json", "--names"}}) {
        const Outcome outcome = Run(refused);
        EXPECT_EQ(outcome.status, 2) << testing::PrintToString(refused);
        // A refused command prints nothing to standard output, so a script that redirects it never
        // gets half a document.
        EXPECT_EQ(outcome.out, "");
    }
}

} // namespace
