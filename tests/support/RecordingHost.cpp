/*
 * Stands in for the host that the library calls: a policy, a settings store and the codec
 * catalogue. Each double opens a HostCallScope, and all but AddRef and Release then pass their
 * text to HostLog::Record before they touch their maps, so a call made to fail leaves the stored
 * values as they were. GetAllCodecIds returns the list shared by all threads but logs to the
 * calling thread's own log.
 */
#include "RecordingHost.h"

#include <Dravik/Conf/CodecCatalogue.h>

#include <cstdio>

namespace CodecPolicyTest {
namespace {

// Points at the caller's list rather than a copy, so that list must outlive the calls that read
// it.
const std::vector<std::string>* catalogue = nullptr;
// One per thread, so that threads asking for the catalogue at once append to different logs.
thread_local HostLog* catalogueLog = nullptr;
// A depth and not a flag: when a nested scope ends, 2 goes back to 1 and the outer call still
// counts as running.
thread_local int hostCallDepth = 0;

std::string Flag(bool value) { return value ? "true" : "false"; }

} // namespace

HostFailure::HostFailure(std::size_t number)
    : std::runtime_error("host call " + std::to_string(number) + " failed"), callNumber(number)
{
}

// The number goes along with the copy; only isCopy differs from the exception that was thrown.
HostFailure::HostFailure(const HostFailure& other)
    : std::runtime_error(other), callNumber(other.callNumber), isCopy(true)
{
}

bool InsideHostCall() { return hostCallDepth > 0; }

HostCallScope::HostCallScope() { ++hostCallDepth; }

HostCallScope::~HostCallScope() { --hostCallDepth; }

void HostLog::Record(std::string text, const std::string* codecId)
{
    if (beforeEachCall_)
        beforeEachCall_();
    calls_.push_back({std::move(text), codecId});
    // The call is already stored, so the size is its 1-based number: with failAt_ at 2 the second
    // call is logged and then throws. The size is at least 1 here, which is why 0 fails nothing.
    // Clear starts the count again.
    if (calls_.size() == failAt_)
        throw HostFailure(calls_.size());
}

std::vector<std::string> HostLog::Texts() const
{
    std::vector<std::string> texts;
    for (const Call& call : calls_)
        texts.push_back(call.text);
    return texts;
}

std::string Quote(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        // Without this cast a byte such as 0xff could be negative, pass for a control character
        // and print as more than two digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
            // A backslash, x, two digits and the closing NUL.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string QuoteList(const std::vector<std::string>& entries)
{
    std::string text = "[";
    for (std::size_t i = 0; i < entries.size(); ++i)
        text += (i == 0 ? "" : ", ") + Quote(entries[i]);
    return text + "]";
}

void UseCatalogue(const std::vector<std::string>& codecIds, HostLog& log)
{
    catalogue = &codecIds;
    catalogueLog = &log;
}

void LogCatalogueCallsTo(HostLog& log) { catalogueLog = &log; }

void RecordingPolicy::AddRef()
{
    const HostCallScope scope;
    ++references;
    // Counts both directions: a balanced pair leaves references at 0 and referenceCalls at 2.
    ++referenceCalls;
}

void RecordingPolicy::Release()
{
    const HostCallScope scope;
    --references;
    ++referenceCalls;
}

std::vector<std::string> RecordingPolicy::GetCoders(const std::string& codecId)
{
    const HostCallScope scope;
    log_.Record("GetCoders(" + Quote(codecId) + ")", &codecId);
    return {};
}

void RecordingPolicy::SetDisabled(const std::string& codecId, const std::string& coderName, bool isDisabled)
{
    const HostCallScope scope;
    log_.Record("SetDisabled(" + Quote(codecId) + ", " + Quote(coderName) + ", " + Flag(isDisabled) + ")", &codecId);
    if (isDisabled)
        disabled[codecId].insert(coderName);
    else
        disabled[codecId].erase(coderName);
}

void RecordingPolicy::SetExclusive(const std::string& codecId, const std::string& coderName, bool isExclusive)
{
    const HostCallScope scope;
    log_.Record("SetExclusive(" + Quote(codecId) + ", " + Quote(coderName) + ", " + Flag(isExclusive) + ")",
                &codecId);
    if (isExclusive)
        exclusive[codecId] = coderName;
}

void RecordingPolicy::Reset(const std::string& codecId)
{
    const HostCallScope scope;
    log_.Record("Reset(" + Quote(codecId) + ")", &codecId);
}

void RecordingPolicy::SetOrder(const std::string& codecId, const std::vector<std::string>& newOrder)
{
    const HostCallScope scope;
    log_.Record("SetOrder(" + Quote(codecId) + ", " + QuoteList(newOrder) + ")", &codecId);
    order[codecId] = newOrder;
}

std::vector<std::string> RecordingPolicy::GetOrder(const std::string& codecId)
{
    const HostCallScope scope;
    log_.Record("GetOrder(" + Quote(codecId) + ")", &codecId);
    // operator[] adds an empty entry for a codec not seen before, so this read can make the map
    // grow.
    return order[codecId];
}

bool RecordingPolicy::IsDisabled(const std::string& codecId, const std::string& coderName)
{
    const HostCallScope scope;
    log_.Record("IsDisabled(" + Quote(codecId) + ", " + Quote(coderName) + ")", &codecId);
    return disabled[codecId].count(coderName) != 0;
}

std::set<std::string> RecordingPolicy::GetDisabled(const std::string& codecId)
{
    const HostCallScope scope;
    log_.Record("GetDisabled(" + Quote(codecId) + ")", &codecId);
    return disabled[codecId];
}

std::string RecordingPolicy::GetExclusive(const std::string& codecId)
{
    const HostCallScope scope;
    log_.Record("GetExclusive(" + Quote(codecId) + ")", &codecId);
    return exclusive[codecId];
}

bool RecordingSettings::Contains(const std::string& key) const
{
    const HostCallScope scope;
    log_.Record("Contains(" + Quote(key) + ")");
    return values.count(key) != 0;
}

void RecordingSettings::SetValue(const std::string& key, const std::string& value)
{
    const HostCallScope scope;
    // Noted before Record can throw, so a write made to fail shows up here but in neither values
    // nor writes.
    writtenKeys.push_back(&key);
    log_.Record("SetValue(" + Quote(key) + ", " + Quote(value) + ")");
    values[key] = value;
    writes.emplace_back(key, value);
}

void RecordingSettings::Remove(const std::string& key)
{
    const HostCallScope scope;
    log_.Record("Remove(" + Quote(key) + ")");
    values.erase(key);
}

std::string RecordingSettings::GetValue(const std::string& key, const std::string& defaultValue) const
{
    const HostCallScope scope;
    // The address is kept, not the text; it can be compared but must not be followed once the
    // caller's key is gone.
    readKeys.push_back(&key);
    log_.Record("GetValue(" + Quote(key) + ", " + Quote(defaultValue) + ")");
    const auto found = values.find(key);
    return found == values.end() ? defaultValue : found->second;
}

} // namespace CodecPolicyTest

// The test programs are the host: the library's import of the catalogue binds here.
const std::vector<std::string>& Dravik::Conf::GetAllCodecIds()
{
    const CodecPolicyTest::HostCallScope scope;
    if (CodecPolicyTest::catalogueLog != nullptr)
        CodecPolicyTest::catalogueLog->Record("GetAllCodecIds()");
    // Static, because the function returns a reference that has to outlive the call.
    static const std::vector<std::string> none;
    return CodecPolicyTest::catalogue != nullptr ? *CodecPolicyTest::catalogue : none;
}
