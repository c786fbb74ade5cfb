// LoadFromSettings against recording host doubles: whole call sequences, argument identity, failures.

#include "support/RecordingHost.h"

#include <Dravik/App/CodecPolicyController.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace CodecPolicyTest;
using Dravik::App::CodecPolicyController;
using testing::ElementsAreArray;
using Store = std::map<std::string, std::string>;
using Texts = std::vector<std::string>;

// Gives the text the log must hold for one settings read. Logs are compared as whole texts, so the
// spacing and the escaping by Quote must match what the recording doubles write.
std::string Read(const std::string& key) { return "GetValue(" + Quote(key) + ", \"\")"; }

// The three reads of one codec under the decoder prefix.
Texts Reads(const std::string& codecId)
{
    // Order, Disabled, Exclusive is the required order, because the log is compared element by
    // element.
    return {Read("Decoders/Order/" + codecId), Read("Decoders/Disabled/" + codecId),
            Read("Decoders/Exclusive/" + codecId)};
}

// Builds long expected texts; zero times gives the empty text.
std::string Repeat(const std::string& part, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

// Joins the parts in the order given. An empty part adds nothing, so a case that expects no policy
// calls can pass an empty list.
Texts Concat(std::initializer_list<Texts> parts)
{
    Texts all;
    for (const Texts& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Shared setup for the load tests. The log is declared first because the policy and the settings
// are built on it. The handle comes after the policy, so it is destroyed first and releases its
// reference while the policy still exists.
class LoadFromSettings : public testing::Test {
protected:
    // Registers the catalogue again on every call, so a test only has to change the member before
    // it loads. Registering makes no entry in the log.
    void Load(const std::string& prefix = CodecPolicyController::PREFIX_DECODER)
    {
        UseCatalogue(catalogue, log);
        CodecPolicyController::LoadFromSettings(handle, prefix, settings);
    }

    HostLog log;
    std::vector<std::string> catalogue{"h264"};
    RecordingPolicy policy{log};
    // Takes the one reference that the tests expect to find still held after a load.
    boost::intrusive_ptr<Dravik::Proc::IPolicyEx> handle{&policy};
    RecordingSettings settings{log};
};

// One row of the table below: what the store holds and which setter calls must result. The
// catalogue call and the three reads are the same for each row, so the test adds them itself.
struct ValuesCase {
    const char* what;
    Store stored;
    Texts policyCalls; // what follows the three reads of "h264"
};

// Runs each row through one load of "h264" and compares the whole log, so a missing, extra or
// misplaced call fails the row.
TEST_F(LoadFromSettings, AppliesEachNonEmptyValueOfACodec)
{
    // Order and Disabled are split at every single comma or space, so n delimiters give n + 1
    // names, empty ones included: "a", 300 spaces and "b" make 301 entries, 299 of them empty.
    // Order goes out as one list, Disabled as one call per name, Exclusive unsplit. The text with
    // NUL bytes is built with its length, 7, because a plain literal would end at its first NUL.
    const ValuesCase cases[] = {
        {"nothing stored", {}, {}},
        {"empty values count as missing",
         {{"Decoders/Order/h264", ""}, {"Decoders/Disabled/h264", ""}, {"Decoders/Exclusive/h264", ""}},
         {}},
        {"all three aspects",
         {{"Decoders/Order/h264", "hw,sw"}, {"Decoders/Disabled/h264", "slow"}, {"Decoders/Exclusive/h264", "hw"}},
         {R"(SetOrder("h264", ["hw", "sw"]))", R"(SetDisabled("h264", "slow", true))",
          R"(SetExclusive("h264", "hw", true))"}},
        {"order split at single spaces", {{"Decoders/Order/h264", "a b c"}}, {R"(SetOrder("h264", ["a", "b", "c"]))"}},
        {"order without a delimiter is one entry", {{"Decoders/Order/h264", "a;b\tc"}},
         {R"(SetOrder("h264", ["a;b\x09c"]))"}},
        {"comma then space gives an empty middle entry", {{"Decoders/Order/h264", "a, b"}},
         {R"(SetOrder("h264", ["a", "", "b"]))"}},
        {"a single space is two empty entries", {{"Decoders/Order/h264", " "}}, {R"(SetOrder("h264", ["", ""]))"}},
        {"a single comma is two empty entries", {{"Decoders/Order/h264", ","}}, {R"(SetOrder("h264", ["", ""]))"}},
        {"disabled repeats are passed at each position", {{"Decoders/Disabled/h264", "x,y x"}},
         {R"(SetDisabled("h264", "x", true))", R"(SetDisabled("h264", "y", true))",
          R"(SetDisabled("h264", "x", true))"}},
        {"k delimiters only give k + 1 empty names", {{"Decoders/Disabled/h264", ", ,"}},
         {R"(SetDisabled("h264", "", true))", R"(SetDisabled("h264", "", true))", R"(SetDisabled("h264", "", true))",
          R"(SetDisabled("h264", "", true))"}},
        {"leading and trailing delimiters give empty first and last names", {{"Decoders/Disabled/h264", ",a "}},
         {R"(SetDisabled("h264", "", true))", R"(SetDisabled("h264", "a", true))",
          R"(SetDisabled("h264", "", true))"}},
        {"exclusive is taken whole", {{"Decoders/Exclusive/h264", " a, b "}}, {R"(SetExclusive("h264", " a, b ", true))"}},
        {"an exclusive single space is not empty", {{"Decoders/Exclusive/h264", " "}},
         {R"(SetExclusive("h264", " ", true))"}},
        {"keys of another prefix are not read", {{"Encoders/Order/h264", "a"}, {"Order/h264", "b"}}, {}},
        {"tab, CR, LF, NUL and high bytes at the ends of names are kept",
         {{"Decoders/Order/h264", "\thw\t,\r\nsw\r\n"},
          {"Decoders/Disabled/h264", std::string("\0x\0 \xffy\x80", 7)},
          {"Decoders/Exclusive/h264", "\n\thw\r"}},
         {R"(SetOrder("h264", ["\x09hw\x09", "\x0d\x0asw\x0d\x0a"]))", R"(SetDisabled("h264", "\x00x\x00", true))",
          R"(SetDisabled("h264", "\xffy\x80", true))", R"(SetExclusive("h264", "\x0a\x09hw\x0d", true))"}},
        {"256 commas give 257 empty names", {{"Decoders/Disabled/h264", std::string(256, ',')}},
         Texts(257, R"(SetDisabled("h264", "", true))")},
        {"a run of 300 spaces between two names", {{"Decoders/Order/h264", "a" + std::string(300, ' ') + "b"}},
         {"SetOrder(\"h264\", [\"a\", " + Repeat("\"\", ", 299) + "\"b\"])"}},
    };
    for (const ValuesCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one fixture, so the log and the store start afresh for each. The policy
        // may keep what earlier rows set, since a load calls none of its getters.
        log.Clear();
        settings.values = c.stored;
        Load();
        EXPECT_THAT(log.Texts(), ElementsAreArray(Concat({{"GetAllCodecIds()"}, Reads("h264"), c.policyCalls})));
        EXPECT_EQ(settings.values, c.stored) << "a load never writes";
    }
}

// The catalogue is still asked once; without codec ids there is nothing to read or apply.
TEST_F(LoadFromSettings, EmptyCatalogueMakesNoOtherCall)
{
    catalogue.clear();
    Load();
    EXPECT_THAT(log.Texts(), ElementsAreArray({"GetAllCodecIds()"}));
}

// Pins the interleaving: three reads of "a", its setters, then the same for "b". Since the reads
// come first, a read that fails leaves that codec's policy untouched.
TEST_F(LoadFromSettings, ReadsAllOfACodecBeforeApplyingItThenGoesOn)
{
    catalogue = {"a", "b"};
    // "b" has no Disabled value, so its three reads are followed by two setter calls instead of
    // three.
    settings.values = {{"Decoders/Order/a", "x"},   {"Decoders/Disabled/a", "y"}, {"Decoders/Exclusive/a", "z"},
                       {"Decoders/Order/b", "p q"}, {"Decoders/Exclusive/b", "q"}};
    Load();
    EXPECT_THAT(log.Texts(), ElementsAreArray(Concat({
                                 {"GetAllCodecIds()"},
                                 Reads("a"),
                                 {R"(SetOrder("a", ["x"]))", R"(SetDisabled("a", "y", true))",
                                  R"(SetExclusive("a", "z", true))"},
                                 Reads("b"),
                                 {R"(SetOrder("b", ["p", "q"]))", R"(SetExclusive("b", "q", true))"},
                             })));
}

// The key is prefix, aspect, slash and codec id joined as they are: "App" gives "AppOrder/h264",
// with no separator added. A slash or space inside a codec id is kept too.
TEST_F(LoadFromSettings, UsesThePrefixItIsGivenUnchanged)
{
    const struct {
        std::string prefix;
        std::string codecId;
        Texts reads;
    } cases[] = {
        {CodecPolicyController::PREFIX_ENCODER, "h264",
         {Read("Encoders/Order/h264"), Read("Encoders/Disabled/h264"), Read("Encoders/Exclusive/h264")}},
        {"", "h264", {Read("Order/h264"), Read("Disabled/h264"), Read("Exclusive/h264")}},
        {"App", "h264", {Read("AppOrder/h264"), Read("AppDisabled/h264"), Read("AppExclusive/h264")}},
        {"Decoders/", "a/b c", {Read("Decoders/Order/a/b c"), Read("Decoders/Disabled/a/b c"),
                                Read("Decoders/Exclusive/a/b c")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        log.Clear();
        catalogue = {c.codecId};
        Load(c.prefix);
        // The store is empty throughout, so no setter call may follow the reads.
        EXPECT_THAT(log.Texts(), ElementsAreArray(Concat({{"GetAllCodecIds()"}, c.reads})));
    }
}

// Compares addresses, not texts. The two "a" elements are equal as text but are different objects,
// so passing a copy, or the first "a" twice, would fail.
TEST_F(LoadFromSettings, HandsThePolicyTheCatalogueElementsThemselves)
{
    catalogue = {"a", "b", "a"};
    // For the repeated "a" the insert changes nothing, because a map keeps the entry it already
    // has.
    for (const std::string& codecId : catalogue)
        settings.values.insert({{"Decoders/Order/" + codecId, "o"},
                                {"Decoders/Disabled/" + codecId, "d1 d2"},
                                {"Decoders/Exclusive/" + codecId, "e"}});
    Load();
    std::vector<const std::string*> expected;
    // Four setter calls per element: one SetOrder, two SetDisabled for "d1 d2" and one
    // SetExclusive, so 12 addresses for the three elements.
    for (const std::string& codecId : catalogue)
        expected.insert(expected.end(), 4, &codecId);
    std::vector<const std::string*> received;
    // Entries without a codec id address are skipped, which leaves the policy calls.
    for (const Call& call : log.Calls())
        if (call.codecId != nullptr)
            received.push_back(call.codecId);
    EXPECT_EQ(received, expected);
}

// Counts the reference calls as well as the references: a copy that is released again would leave
// the count at 1 and show only in the number of calls.
TEST_F(LoadFromSettings, NeverCopiesThePolicyHandle)
{
    settings.values = {{"Decoders/Order/h264", "a"}, {"Decoders/Disabled/h264", "b"}, {"Decoders/Exclusive/h264", "c"}};
    const long referenceCalls = policy.referenceCalls;
    Load();
    EXPECT_EQ(policy.referenceCalls, referenceCalls);
    EXPECT_EQ(policy.references, 1);
}

// A missing value means "leave as it is", not "clear". The policy is filled through its fields, so
// only the load could change it.
TEST_F(LoadFromSettings, EmptyValuesLeaveWhatThePolicyHolds)
{
    policy.order["h264"] = {"kept"};
    policy.disabled["h264"] = {"off"};
    policy.exclusive["h264"] = "only";
    Load();
    EXPECT_EQ(policy.order["h264"], Texts{"kept"});
    EXPECT_EQ(policy.disabled["h264"], std::set<std::string>{"off"});
    EXPECT_EQ(policy.exclusive["h264"], "only");
}

// The exception must name the operation, and the log must stay empty: the check comes before even
// the catalogue is asked for.
TEST_F(LoadFromSettings, NullPolicyIsRefusedBeforeAnyHostCall)
{
    handle.reset();
    try {
        Load();
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("LoadFromSettings"));
    }
    EXPECT_TRUE(log.Calls().empty());
}

// Makes one clean run to learn the call sequence, then repeats it with call 1, 2 and so on
// failing. The clean run has 19 calls: the catalogue, 7 for each "a" and 4 for "b".
TEST_F(LoadFromSettings, AFailingHostCallStopsThereAndPassesThroughUnchanged)
{
    catalogue = {"a", "b", "a"};
    settings.values = {{"Decoders/Order/a", "o1,o2"}, {"Decoders/Disabled/a", "d1 d2"}, {"Decoders/Exclusive/a", "e"},
                       {"Decoders/Disabled/b", "x"}};
    Load();
    const Texts clean = log.Texts();
    const Store stored = settings.values;

    for (std::size_t k = 1; k <= clean.size(); ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k) + ": " + clean[k - 1]);
        // Clearing restarts the call numbers, so k counts from the start of this load.
        log.Clear();
        log.FailAt(k);
        try {
            Load();
            ADD_FAILURE() << "the failure did not reach the caller";
        } catch (const HostFailure& failure) {
            EXPECT_EQ(failure.callNumber, k);
        }
        // The failing call is logged too, so the log holds k entries. With k = 5 these are the
        // catalogue call, the three reads of "a" and the SetOrder that failed.
        EXPECT_THAT(log.Texts(), ElementsAreArray(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(k)));
        EXPECT_EQ(settings.values, stored);
        EXPECT_EQ(policy.references, 1);
    }
}

} // namespace
