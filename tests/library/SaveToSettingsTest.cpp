// SaveToSettings against recording host doubles: call order, write decisions, identity, failures.

#include "support/RecordingHost.h"

#include <Dravik/App/CodecPolicyController.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace CodecPolicyTest;
using Dravik::App::CodecPolicyController;
using testing::ElementsAreArray;
using Store = std::map<std::string, std::string>;
using Texts = std::vector<std::string>;

// Expected log text of one read. The empty second argument is the default, which is why a missing
// key and a stored empty text look the same to a save.
std::string Read(const std::string& key) { return "GetValue(" + Quote(key) + ", \"\")"; }
// Expected log text of one write, with key and value both escaped by Quote.
std::string Write(const std::string& key, const std::string& value)
{
    return "SetValue(" + Quote(key) + ", " + Quote(value) + ")";
}

// The getters and reads of one codec under the encoder prefix, in the order they must come.
Texts GettersAndReads(const std::string& codecId)
{
    const std::string id = Quote(codecId);
    // All getters come before all reads, and any writes follow the last read, so nothing of a
    // codec is written until its policy and its stored texts are both known.
    return {"GetOrder(" + id + ")",
            "GetDisabled(" + id + ")",
            "GetExclusive(" + id + ")",
            Read("Encoders/Order/" + codecId),
            Read("Encoders/Disabled/" + codecId),
            Read("Encoders/Exclusive/" + codecId)};
}

// Flattens the parts in order; an empty list of writes adds nothing to the expected log.
Texts Concat(std::initializer_list<Texts> parts)
{
    Texts all;
    for (const Texts& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Shared setup for the save tests. The policy and the settings record into the same log, which is
// what makes the order between getters, reads and writes visible. The handle must stay below the
// policy, so that its reference is released before the policy is destroyed.
class SaveToSettings : public testing::Test {
protected:
    // Hands over the catalogue as it is at the time of the call, so tests may change it between
    // saves.
    void Save(const std::string& prefix = CodecPolicyController::PREFIX_ENCODER)
    {
        UseCatalogue(catalogue, log);
        CodecPolicyController::SaveToSettings(handle, prefix, settings);
    }

    HostLog log;
    std::vector<std::string> catalogue{"h264"};
    RecordingPolicy policy{log};
    boost::intrusive_ptr<Dravik::Proc::IPolicyEx> handle{&policy};
    RecordingSettings settings{log};
};

// Full keys as the encoder prefix forms them; the table below uses them both for stored values and
// for expected writes.
const std::string kOrder = "Encoders/Order/h264";
const std::string kDisabled = "Encoders/Disabled/h264";
const std::string kExclusive = "Encoders/Exclusive/h264";

// One row of the table: the policy's three aspects, the store before the save, and the writes that
// must result.
struct DecisionCase {
    const char* what;
    Texts order;
    std::set<std::string> disabled;
    std::string exclusive;
    Store stored;
    Texts writes; // what follows the getters and reads of "h264"
};

// Each aspect is turned into one text, compared byte for byte with the stored one, and written
// only if the two differ.
TEST_F(SaveToSettings, WritesOnlyTheTextsThatDiffer)
{
    // Names are joined with one space: {"x", "x"} gives "x x", and {"", ""} gives " ". One empty
    // name gives the same empty text as no names, so it clears a stored value but creates no key.
    // Disabled comes out sorted because it is a std::set. Stored "a,b" is rewritten as "a b"
    // although a load would read the same names from both.
    const DecisionCase cases[] = {
        {"empty policy, empty store", {}, {}, "", {}, {}},
        {"empty policy, empty texts stored", {}, {}, "", {{kOrder, ""}, {kDisabled, ""}, {kExclusive, ""}}, {}},
        {"an emptied exclusive is cleared with the empty text", {}, {}, "", {{kExclusive, "old"}},
         {Write(kExclusive, "")}},
        {"an emptied order is cleared with the empty text", {}, {}, "", {{kOrder, "a b"}}, {Write(kOrder, "")}},
        {"an emptied disabled set is cleared with the empty text", {}, {}, "", {{kDisabled, "slow"}},
         {Write(kDisabled, "")}},
        {"an order of one empty entry clears a stored order", {""}, {}, "", {{kOrder, ","}}, {Write(kOrder, "")}},
        {"a set of only the empty name clears a stored set", {}, {""}, "", {{kDisabled, " "}}, {Write(kDisabled, "")}},
        {"all three emptied are cleared in order", {}, {}, "",
         {{kOrder, "a"}, {kDisabled, "b"}, {kExclusive, "c"}},
         {Write(kOrder, ""), Write(kDisabled, ""), Write(kExclusive, "")}},
        {"an emptied order is cleared while the others stay", {}, {"d"}, "e",
         {{kOrder, "a b"}, {kDisabled, "d"}, {kExclusive, "e"}}, {Write(kOrder, "")}},
        {"order of three names, nothing stored", {"a", "b", "c"}, {}, "", {}, {Write(kOrder, "a b c")}},
        {"all three aspects, nothing stored", {"hw", "sw"}, {"slow"}, "hw", {},
         {Write(kOrder, "hw sw"), Write(kDisabled, "slow"), Write(kExclusive, "hw")}},
        {"disabled written in ascending byte order", {}, {"c", "b", "a"}, "", {}, {Write(kDisabled, "a b c")}},
        {"commas are rewritten as spaces", {"a", "b"}, {}, "", {{kOrder, "a,b"}}, {Write(kOrder, "a b")}},
        {"disabled stored in another order is rewritten", {}, {"a", "b"}, "", {{kDisabled, "b a"}},
         {Write(kDisabled, "a b")}},
        {"a difference in case is rewritten", {"A"}, {}, "", {{kOrder, "a"}}, {Write(kOrder, "A")}},
        {"a trailing space is rewritten", {}, {}, "x", {{kExclusive, "x "}}, {Write(kExclusive, "x")}},
        {"equal texts are not written, whatever the others do", {"a", "b"}, {"d"}, "e",
         {{kOrder, "a b"}, {kDisabled, "old"}, {kExclusive, "e"}}, {Write(kDisabled, "d")}},
        {"one empty order entry is the empty text", {""}, {}, "", {}, {}},
        {"two empty order entries are one space", {"", ""}, {}, "", {}, {Write(kOrder, " ")}},
        {"a set of only the empty name is the empty text", {}, {""}, "", {}, {}},
        {"a name given twice is written twice", {"x", "x"}, {}, "", {}, {Write(kOrder, "x x")}},
        {"exclusive with spaces and commas is written whole", {}, {}, " a, b ", {}, {Write(kExclusive, " a, b ")}},
        {"bytes are compared, not normalised", {"\xc3\xa9"}, {}, "", {{kOrder, "e\xcc\x81"}},
         {Write(kOrder, "\xc3\xa9")}},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        // Assigning whole maps drops what the previous row left in the policy.
        policy.order = {{"h264", c.order}};
        policy.disabled = {{"h264", c.disabled}};
        policy.exclusive = {{"h264", c.exclusive}};
        settings.values = c.stored;
        Save();
        EXPECT_THAT(log.Texts(), ElementsAreArray(Concat({{"GetAllCodecIds()"}, GettersAndReads("h264"), c.writes})));
        // Nothing is removed, and a key is never written only to create it.
        for (const auto& [key, value] : c.stored)
            EXPECT_TRUE(settings.values.count(key)) << key;
        // Comparing the whole store also catches a key created just to hold an empty text.
        if (c.writes.empty()) {
            EXPECT_EQ(settings.values, c.stored);
        }
    }
}

// Without codec ids the save asks for the catalogue and then touches neither policy nor store.
TEST_F(SaveToSettings, EmptyCatalogueMakesNoOtherCall)
{
    catalogue.clear();
    Save();
    EXPECT_THAT(log.Texts(), ElementsAreArray({"GetAllCodecIds()"}));
}

// The catalogue lists "b" before "a", so a save that followed the sorted order of the maps would
// fail. Aspects without an entry give empty texts that match their missing keys: two writes for
// "b", one for "a".
TEST_F(SaveToSettings, HandlesCodecsOneAfterAnotherInCatalogueOrder)
{
    catalogue = {"b", "a"};
    policy.order = {{"a", {"x"}}, {"b", {"y", "z"}}};
    policy.exclusive = {{"b", "y"}};
    Save();
    EXPECT_THAT(log.Texts(), ElementsAreArray(Concat({
                                 {"GetAllCodecIds()"},
                                 GettersAndReads("b"),
                                 {Write("Encoders/Order/b", "y z"), Write("Encoders/Exclusive/b", "y")},
                                 GettersAndReads("a"),
                                 {Write("Encoders/Order/a", "x")},
                             })));
}

// Saves twice into one store. Each save adds just its own Order key, and the whole store is
// compared, so keys for the two empty aspects would show up.
TEST_F(SaveToSettings, UsesThePrefixItIsGivenUnchanged)
{
    policy.order = {{"h264", {"a"}}};
    Save("");
    Save(CodecPolicyController::PREFIX_DECODER);
    EXPECT_EQ(settings.values, (Store{{"Order/h264", "a"}, {"Decoders/Order/h264", "a"}}));
}

// Each aspect has a value and the store is empty, so each of the three reads leads to a write and
// the two key lists can match in full.
TEST_F(SaveToSettings, WritesUnderTheSameKeyObjectItRead)
{
    policy.order = {{"h264", {"a"}}};
    policy.disabled = {{"h264", {"b"}}};
    policy.exclusive = {{"h264", "c"}};
    Save();
    // Stops the comparison below from passing on two empty lists.
    ASSERT_EQ(settings.readKeys.size(), 3u);
    EXPECT_EQ(settings.writtenKeys, settings.readKeys);
}

// The repeated "a" gives two equal texts at different addresses, so the test can tell which
// element was passed.
TEST_F(SaveToSettings, HandsThePolicyTheCatalogueElementsThemselves)
{
    catalogue = {"a", "b", "a"};
    Save();
    std::vector<const std::string*> expected;
    // Three getter calls per element, nine in all. The policy is empty and so is the store, so no
    // writes occur.
    for (const std::string& codecId : catalogue)
        expected.insert(expected.end(), 3, &codecId);
    std::vector<const std::string*> received;
    for (const Call& call : log.Calls())
        if (call.codecId != nullptr)
            received.push_back(call.codecId);
    EXPECT_EQ(received, expected);
}

// The count is taken after the fixture's handle has made its own reference call, so any further
// call comes from the save. A copy made and released again would be caught as well.
TEST_F(SaveToSettings, NeverCopiesThePolicyHandle)
{
    policy.order = {{"h264", {"a"}}};
    const long referenceCalls = policy.referenceCalls;
    Save();
    EXPECT_EQ(policy.referenceCalls, referenceCalls);
    EXPECT_EQ(policy.references, 1);
}

// What a save writes must equal what the next save compares with, or each save would write again.
TEST_F(SaveToSettings, ASecondSaveOfTheSamePolicyWritesNothing)
{
    catalogue = {"a", "b", "a"};
    policy.order = {{"a", {"x", "", "y"}}, {"b", {"z"}}};
    policy.disabled = {{"a", {"q", "p"}}};
    policy.exclusive = {{"b", "z w"}};
    settings.values = {{"Encoders/Order/a", "x,,y"}, {"Encoders/Exclusive/a", "stale"}};
    Save();
    const Store afterFirst = settings.values;
    const std::size_t firstWrites = settings.writes.size();
    // The first "a" takes three writes: "x,,y" becomes "x" and "y" with two spaces between, "p q"
    // is new, and "stale" is cleared. "b" takes two, its order and its exclusive. The second "a"
    // finds its texts already stored and adds none.
    EXPECT_EQ(firstWrites, 5u) << "the repeated codec id finds its own writes";
    Save();
    EXPECT_EQ(settings.writes.size(), firstWrites);
    EXPECT_EQ(settings.values, afterFirst);
}

// The handle is checked before any host call, so a refused save leaves the log empty, and the
// message names the operation.
TEST_F(SaveToSettings, NullPolicyIsRefusedBeforeAnyHostCall)
{
    handle.reset();
    try {
        Save();
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("SaveToSettings"));
    }
    EXPECT_TRUE(log.Calls().empty());
}

// Learns the call sequence from a clean run, then fails each call in turn from the same starting
// store. Writes are not rolled back: those made before the failure stay.
TEST_F(SaveToSettings, AFailingHostCallStopsThereKeepingEarlierWrites)
{
    catalogue = {"a", "b", "a"};
    policy.order = {{"a", {"o1", "o2"}}, {"b", {"p"}}};
    policy.disabled = {{"a", {"d"}}, {"b", {"e", "f"}}};
    policy.exclusive = {{"a", "x"}, {"b", "y"}};
    const Store initial{{"Encoders/Order/a", "o1,o2"}, {"Encoders/Exclusive/b", "old"}};
    settings.values = initial;
    Save();
    const Texts clean = log.Texts();
    // The write made by each call of the clean run, by call index.
    std::map<std::size_t, std::pair<std::string, std::string>> writeAt;
    // Pairs each SetValue entry in the log with the recorded write of the same rank; w moves on
    // only at a write. rfind with position 0 tests whether the text starts that way.
    for (std::size_t i = 0, w = 0; i < clean.size(); ++i)
        if (clean[i].rfind("SetValue(", 0) == 0)
            writeAt[i] = settings.writes.at(w++);
    // Three writes for "a" and three for "b"; the second "a" finds its texts equal. They sit at
    // indexes 7 to 9 and 16 to 18.
    ASSERT_EQ(writeAt.size(), 6u);

    for (std::size_t k = 1; k <= clean.size(); ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k) + ": " + clean[k - 1]);
        log.Clear();
        log.FailAt(k);
        // An earlier round may have left writes behind, which would make later comparisons find
        // equal texts and change the call sequence.
        settings.values = initial;
        try {
            Save();
            ADD_FAILURE() << "the failure did not reach the caller";
        } catch (const HostFailure& failure) {
            EXPECT_EQ(failure.callNumber, k);
        }
        EXPECT_THAT(log.Texts(), ElementsAreArray(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(k)));
        // The store holds exactly the writes that completed before the failing call.
        Store expected = initial;
        // The index counts from 0 and k from 1, so a write completed if index + 1 is below k. With
        // k = 9 the write at index 8 is the one that fails, and only the write at index 7 is in
        // the store.
        for (const auto& [index, write] : writeAt)
            if (index + 1 < k)
                expected[write.first] = write.second;
        EXPECT_EQ(settings.values, expected);
    }
}

} // namespace
