// Load and save as a whole. The input decides the catalogue (codec ids of any
// bytes, repeated), the prefix, the store, the policy and which host call of
// each operation fails, if any. A model written here from the rules of both
// operations predicts every call with its arguments and the host's state
// afterwards; the library must match it call by call.

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/App/ISettingsManager.h>
#include <Dravik/Conf/CodecCatalogue.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/intrusive_ptr.hpp>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Dravik::App::CodecPolicyController;
using Names = std::vector<std::string>;

// Aborting makes the fuzzer report the current input as a crash. Nothing is thrown, so the catch
// clauses in Check cannot swallow a mismatch.
[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "load/save model mismatch: %s\n", what.c_str());
    std::abort();
}

void Require(bool condition, const std::string& what)
{
    if (!condition)
        Fail(what);
}

// Everything the host holds that a load or a save may change.
struct World {
    // Keyed by the full settings key, prefix and section included; the three maps below are keyed
    // by the bare codec id.
    std::map<std::string, std::string> store;
    std::map<std::string, Names> order;
    std::map<std::string, std::set<std::string>> disabled;
    std::map<std::string, std::string> exclusive;

    // An id mapped to an empty list is not equal to an absent id, so even an effect that only
    // creates an empty entry counts as a difference.
    bool operator==(const World& other) const
    {
        return store == other.store && order == other.order && disabled == other.disabled &&
               exclusive == other.exclusive;
    }
};

// The enumerators index the table in Name, so both must keep the same order and length.
enum class Kind {
    Catalogue,
    GetValue,
    SetValue,
    SetOrder,
    SetDisabled,
    SetExclusive,
    GetOrder,
    GetDisabled,
    GetExclusive,
    Other
};

const char* Name(Kind kind)
{
    static const char* const names[] = {"GetAllCodecIds", "GetValue", "SetValue",    "SetOrder",     "SetDisabled",
                                        "SetExclusive",   "GetOrder", "GetDisabled", "GetExclusive", "another call"};
    return names[static_cast<int>(kind)];
}

// One host call with its arguments. codecId is compared by address: it must be
// the catalogue's own element. keyOf names the earlier call whose key object a
// SetValue must reuse.
struct Call {
    // Left implicit so that a braced list such as {Kind::GetOrder, &codecId} converts to a Call;
    // arguments that a kind does not have keep their defaults and compare equal.
    Call(Kind kind_, const std::string* codecId_ = nullptr, std::string key_ = {}, std::string text_ = {},
         Names entries_ = {}, bool flag_ = false)
        : kind(kind_), codecId(codecId_), key(std::move(key_)), text(std::move(text_)), entries(std::move(entries_)),
          flag(flag_)
    {
    }

    Kind kind;
    const std::string* codecId;
    std::string key;
    std::string text; // GetValue's default, SetValue's value, a coder name
    Names entries;
    bool flag;
    // Address of the key string the library passed, set only on recorded calls. It is compared and
    // not dereferenced, since the string may be gone by then.
    const std::string* keyObject = nullptr;
    // Zero-based index into the call list, filled in by ModelSave for SetValue only.
    std::size_t keyOf = 0;
};

// Not derived from std::exception, so Check can tell a failure raised by the host from any other
// exception. callNumber counts from 1.
struct HostFailure {
    std::size_t callNumber;
};

// Records each call before its effect and throws at the chosen one.
class Host {
public:
    // The call is stored before the test, so the list's size is its 1-based number. With failAt 3
    // the third call is recorded and throws, and its effect, which the callers apply after Record,
    // does not happen. A failAt of 0 matches no call, as the size is then at least 1.
    void Record(Call call)
    {
        calls.push_back(std::move(call));
        if (calls.size() == failAt)
            throw HostFailure{failAt};
    }

    std::vector<Call> calls;
    std::size_t failAt = 0;
    World world;
};

// Lives on the fuzz target's stack, so Release only counts down and deletes nothing. Each
// operation records itself through the host first, then reads or changes the shared World.
class FuzzPolicy final : public Dravik::Proc::IPolicyEx {
public:
    explicit FuzzPolicy(Host& host) : host_(host) {}
    void AddRef() override { ++references; }
    void Release() override { --references; }
    std::vector<std::string> GetCoders(const std::string&) override { return Other(); }
    void SetDisabled(const std::string& codecId, const std::string& coderName, bool disabled) override
    {
        // Passes on the address of the argument, not a copy, because Compare demands the
        // catalogue's own string.
        host_.Record({Kind::SetDisabled, &codecId, {}, coderName, {}, disabled});
        // Passing false changes nothing here; the model expects true on every such call, so
        // Compare rejects it by the flag.
        if (disabled)
            host_.world.disabled[codecId].insert(coderName);
    }
    void SetExclusive(const std::string& codecId, const std::string& coderName, bool exclusive) override
    {
        host_.Record({Kind::SetExclusive, &codecId, {}, coderName, {}, exclusive});
        if (exclusive)
            host_.world.exclusive[codecId] = coderName;
    }
    void Reset(const std::string&) override { Other(); }
    void SetOrder(const std::string& codecId, const std::vector<std::string>& order) override
    {
        host_.Record({Kind::SetOrder, &codecId, {}, {}, order});
        host_.world.order[codecId] = order;
    }
    std::vector<std::string> GetOrder(const std::string& codecId) override
    {
        host_.Record({Kind::GetOrder, &codecId});
        // Looks up with find because operator[] would add an empty entry, which the World
        // comparison would take for an effect of the library.
        const auto found = host_.world.order.find(codecId);
        return found == host_.world.order.end() ? Names() : found->second;
    }
    bool IsDisabled(const std::string&, const std::string&) override { return !Other().empty(); }
    std::set<std::string> GetDisabled(const std::string& codecId) override
    {
        host_.Record({Kind::GetDisabled, &codecId});
        const auto found = host_.world.disabled.find(codecId);
        return found == host_.world.disabled.end() ? std::set<std::string>() : found->second;
    }
    std::string GetExclusive(const std::string& codecId) override
    {
        host_.Record({Kind::GetExclusive, &codecId});
        const auto found = host_.world.exclusive.find(codecId);
        return found == host_.world.exclusive.end() ? std::string() : found->second;
    }

    long references = 0;

private:
    // Shared by the policy operations that neither load nor save may use. The model predicts no
    // call of this kind, so a single use makes Compare fail.
    Names Other()
    {
        host_.Record({Kind::Other});
        return {};
    }

    Host& host_;
};

class FuzzSettings final : public Dravik::App::ISettingsManager {
public:
    explicit FuzzSettings(Host& host) : host_(host) {}
    bool Contains(const std::string&) const override
    {
        host_.Record({Kind::Other});
        return false;
    }
    void SetValue(const std::string& key, const std::string& value) override
    {
        // Keeps both the key's text and its address: the text is checked on each call, the address
        // ties a write to the read before it.
        Call call{Kind::SetValue, nullptr, key, value};
        call.keyObject = &key;
        host_.Record(std::move(call));
        host_.world.store[key] = value;
    }
    void Remove(const std::string&) override { host_.Record({Kind::Other}); }
    std::string GetValue(const std::string& key, const std::string& defaultValue) const override
    {
        Call call{Kind::GetValue, nullptr, key, defaultValue};
        call.keyObject = &key;
        host_.Record(std::move(call));
        // An absent key yields the caller's default. The model expects that default to be empty,
        // so absent and empty values look the same to the library.
        const auto found = host_.world.store.find(key);
        return found == host_.world.store.end() ? defaultValue : found->second;
    }

private:
    Host& host_;
};

// ---- The model: both operations as their rules state them.

const char* const kSections[] = {"Order/", "Disabled/", "Exclusive/"};

// Adjacent delimiters are not merged: "a, b" gives "a", "" and "b". An empty value would give one
// empty name, so ModelLoad tests for that before splitting.
Names Split(const std::string& value)
{
    Names entries;
    boost::algorithm::split(entries, value, boost::algorithm::is_any_of(", "), boost::algorithm::token_compress_off);
    return entries;
}

template <typename Map> typename Map::mapped_type Lookup(const Map& map, const std::string& key)
{
    const auto found = map.find(key);
    return found == map.end() ? typename Map::mapped_type() : found->second;
}

// Predicts the calls of a load in which no call fails; Check cuts the list short for a failing
// one. The codecId pointers refer to elements of catalogue, which must stay in place until the
// comparison is done.
std::vector<Call> ModelLoad(const Names& catalogue, const std::string& prefix, const World& world)
{
    std::vector<Call> calls{{Kind::Catalogue}};
    for (const std::string& codecId : catalogue) {
        std::string values[3];
        // All three values of a codec are read before its first policy call, and absent ones still
        // cost a read.
        for (int section = 0; section < 3; ++section) {
            const std::string key = prefix + kSections[section] + codecId;
            calls.push_back({Kind::GetValue, nullptr, key, ""});
            values[section] = Lookup(world.store, key);
        }
        // An empty text makes no call at all, so what the policy already holds for that codec
        // stays.
        if (!values[0].empty())
            calls.push_back({Kind::SetOrder, &codecId, {}, {}, Split(values[0])});
        // Empty pieces are passed on too: "a, b" expects three calls, the middle one with an empty
        // coder name.
        if (!values[1].empty())
            for (const std::string& entry : Split(values[1]))
                calls.push_back({Kind::SetDisabled, &codecId, {}, entry, {}, true});
        // The exclusive text is one name and is not split, even when it holds a comma or space.
        if (!values[2].empty())
            calls.push_back({Kind::SetExclusive, &codecId, {}, values[2], {}, true});
    }
    return calls;
}

// The store changes as the save goes, so a repeated codec id sees the earlier writes.
std::vector<Call> ModelSave(const Names& catalogue, const std::string& prefix, World world)
{
    std::vector<Call> calls{{Kind::Catalogue}};
    for (const std::string& codecId : catalogue) {
        // An order of "a" and "b" becomes "a b"; disabled names come out in the set's sorted
        // order. A codec without an entry gives empty texts.
        const std::string newTexts[3] = {boost::algorithm::join(Lookup(world.order, codecId), " "),
                                         boost::algorithm::join(Lookup(world.disabled, codecId), " "),
                                         Lookup(world.exclusive, codecId)};
        calls.push_back({Kind::GetOrder, &codecId});
        calls.push_back({Kind::GetDisabled, &codecId});
        calls.push_back({Kind::GetExclusive, &codecId});
        std::string keys[3];
        std::size_t readAt[3];
        for (int section = 0; section < 3; ++section) {
            keys[section] = prefix + kSections[section] + codecId;
            // Remembers where this key is read. For the first codec the catalogue call has index 0
            // and the getters 1 to 3, so the three reads have indices 4 to 6, and a Disabled write
            // must reuse the key object of call 5.
            readAt[section] = calls.size();
            calls.push_back({Kind::GetValue, nullptr, keys[section], ""});
        }
        std::string stored[3];
        for (int section = 0; section < 3; ++section)
            stored[section] = Lookup(world.store, keys[section]);
        for (int section = 0; section < 3; ++section) {
            // Equal texts cost no write. An absent key reads as empty, so an empty new text
            // creates nothing there, while one that replaces a stored value is written as empty
            // and not removed.
            if (stored[section] == newTexts[section])
                continue;
            Call write{Kind::SetValue, nullptr, keys[section], newTexts[section]};
            write.keyOf = readAt[section];
            calls.push_back(std::move(write));
            // Updates the model's own copy of the world. When an id comes up again its texts
            // already match, so that round has its six reads and no writes.
            world.store[keys[section]] = newTexts[section];
        }
    }
    return calls;
}

// What the host holds after the first `count` calls took effect.
World Apply(World world, const std::vector<Call>& calls, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const Call& call = calls[i];
        switch (call.kind) {
        case Kind::SetValue:
            world.store[call.key] = call.text;
            break;
        case Kind::SetOrder:
            world.order[*call.codecId] = call.entries;
            break;
        case Kind::SetDisabled:
            world.disabled[*call.codecId].insert(call.text);
            break;
        case Kind::SetExclusive:
            world.exclusive[*call.codecId] = call.text;
            break;
        default:
            break;
        }
    }
    return world;
}

// Checks the calls made against the start of the expected list. Fewer calls than expected pass
// here, as a failing run stops early; Check tests the count afterwards.
void Compare(const char* operation, const std::vector<Call>& actual, const std::vector<Call>& expected)
{
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const std::string at = std::string(operation) + ", call " + std::to_string(i + 1) + ": ";
        if (i >= expected.size())
            Fail(at + "unexpected " + Name(actual[i].kind));
        const Call& got = actual[i];
        const Call& want = expected[i];
        Require(got.kind == want.kind, at + Name(got.kind) + " instead of " + Name(want.kind));
        // Compares addresses, so a copy with the same text is refused. Calls without a codec id
        // hold null on both sides.
        Require(got.codecId == want.codecId, at + "codecId is not the catalogue's own element");
        Require(got.key == want.key, at + "key differs");
        Require(got.text == want.text, at + "value, default or coder name differs");
        Require(got.entries == want.entries, at + "order entries differ");
        Require(got.flag == want.flag, at + "flag differs");
        // keyOf is smaller than i, so it refers to a recorded call that has already matched the
        // model. Both addresses come from the library's side, as the model's calls have no key
        // object.
        if (want.kind == Kind::SetValue)
            Require(got.keyObject == actual[want.keyOf].keyObject, at + "written under another key object than read");
    }
}

// Runs one operation with the chosen call failing and checks it against the model.
template <typename Operation> void Check(const char* name, Host& host, FuzzPolicy& policy,
                                         const std::vector<Call>& expected, std::size_t failAt, Operation operation)
{
    // Copied before the operation runs, since host.world changes in place and Apply needs the
    // starting state.
    const World before = host.world;
    // Clearing the log restarts the numbering, so failAt counts from the first call of this
    // operation.
    host.calls.clear();
    host.failAt = failAt;
    // Zero, or a number past the last expected call, means a run without failure: with 20 expected
    // calls, 0 and 200 must both complete, while 20 fails at the last one.
    const bool shouldFail = failAt >= 1 && failAt <= expected.size();
    try {
        operation();
        Require(!shouldFail,
                std::string(name) + ": the failure of call " + std::to_string(failAt) + " did not reach the caller");
    } catch (const HostFailure& failure) {
        // The exception must come from the chosen call and arrive with its number unchanged.
        Require(shouldFail && failure.callNumber == failAt,
                std::string(name) + ": a failure reached the caller wrongly");
    } catch (...) {
        Fail(std::string(name) + ": an exception of the library's own");
    }
    Compare(name, host.calls, expected);
    // After a failure the library must make no further host call, so the failing call is the last
    // one recorded.
    const std::size_t made = shouldFail ? failAt : expected.size();
    Require(host.calls.size() == made, std::string(name) + ": stopped after " + std::to_string(host.calls.size()) +
                                           " calls instead of " + std::to_string(made));
    // The failing call is recorded without effect. With failAt 5, the world must show calls 1 to 4
    // and nothing of the fifth.
    Require(host.world == Apply(before, expected, shouldFail ? failAt - 1 : made),
            std::string(name) + ": the host holds other effects than the calls made");
    // The one reference belongs to the handle in LLVMFuzzerTestOneInput.
    Require(policy.references == 1, std::string(name) + ": the policy handle was copied or released");
}

// Gives at most maxLength bytes, and fewer or none once the input runs out, so each text may be
// empty.
std::string Text(FuzzedDataProvider& input, std::size_t maxLength)
{
    return input.ConsumeRandomLengthString(maxLength);
}

// The catalogue and the host of the input being run.
const Names* currentCatalogue = nullptr;
// Both pointers must be set before the library runs, because GetAllCodecIds has no other way to
// reach the current input.
Host* currentHost = nullptr;

} // namespace

// The fuzz target is the host: the library's import of the catalogue binds here.
const std::vector<std::string>& Dravik::Conf::GetAllCodecIds()
{
    // Counts as a host call like the others, so failAt 1 makes the catalogue itself fail.
    currentHost->Record({Kind::Catalogue});
    // Returns the very vector the model was built from, which is what lets Compare match codec ids
    // by address.
    return *currentCatalogue;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string prefix = Text(input, 12);
    // A few distinct ids, drawn from repeatedly, so that the catalogue repeats them.
    Names ids(input.ConsumeIntegralInRange<std::size_t>(1, 4));
    // Ids are drawn independently, so two may be equal or empty; a later one then adds to or
    // overwrites the host state of the earlier.
    for (std::string& id : ids)
        id = Text(input, 8);
    // May be empty, in which case only the catalogue call is expected. Its size and strings stay
    // fixed from here on, as the model points into it.
    Names catalogue(input.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (std::string& codecId : catalogue)
        codecId = ids[input.ConsumeIntegralInRange<std::size_t>(0, ids.size() - 1)];

    Host host;
    for (const std::string& id : ids) {
        for (const char* section : kSections)
            if (input.ConsumeBool())
                host.world.store[prefix + section + id] = Text(input, 24);
        if (input.ConsumeBool()) {
            Names& order = host.world.order[id];
            // Zero names still leave an entry for the id, a state the World comparison keeps apart
            // from no entry.
            order.resize(input.ConsumeIntegralInRange<std::size_t>(0, 4));
            for (std::string& entry : order)
                entry = Text(input, 6);
        }
        if (input.ConsumeBool()) {
            std::set<std::string>& disabled = host.world.disabled[id];
            for (std::size_t n = input.ConsumeIntegralInRange<std::size_t>(0, 3); n > 0; --n)
                disabled.insert(Text(input, 6));
        }
        if (input.ConsumeBool())
            host.world.exclusive[id] = Text(input, 8);
    }
    // One more key of any text: one that the operations never touch, or one of theirs.
    if (input.ConsumeBool()) {
        const std::string key = Text(input, 16);
        host.world.store[key] = Text(input, 8);
    }
    // One byte reaches every call. A load makes at most 1 + 6 * (3 + 1 + 25 + 1) = 181 calls, as a
    // text of 24 delimiters splits into 25 names; a save makes fewer. Larger values and 0 give
    // runs without failure.
    const auto loadFailAt = input.ConsumeIntegral<std::uint8_t>();
    const auto saveFailAt = input.ConsumeIntegral<std::uint8_t>();

    currentCatalogue = &catalogue;
    currentHost = &host;
    FuzzPolicy policy(host);
    FuzzSettings settings(host);
    // Takes the reference that Check expects to find. Declared after policy, so it is released
    // before policy is destroyed.
    const boost::intrusive_ptr<Dravik::Proc::IPolicyEx> handle(&policy);

    // Loading first, then saving what the policy holds afterwards: the second
    // operation then meets the store texts that match and those that do not.
    Check("load", host, policy, ModelLoad(catalogue, prefix, host.world), loadFailAt,
          [&] { CodecPolicyController::LoadFromSettings(handle, prefix, settings); });
    // The model is built from host.world as the load left it. After a failed load that is a
    // half-loaded policy, and saving must cope with it just the same.
    Check("save", host, policy, ModelSave(catalogue, prefix, host.world), saveFailAt,
          [&] { CodecPolicyController::SaveToSettings(handle, prefix, settings); });
    currentHost = nullptr;
    return 0;
}
