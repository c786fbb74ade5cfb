#pragma once

#include <Dravik/App/ISettingsManager.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Host doubles that write every call they receive, in order, into one shared
// log, so that tests compare whole call sequences. Any call can be made to
// throw, to exercise the library's failure paths.
namespace CodecPolicyTest {

// One host call as text, e.g. GetValue("Decoders/Order/h264", ""), plus the
// address of its codecId argument where it has one.
struct Call {
    std::string text;
    const std::string* codecId = nullptr;
};

// Thrown by the call that a HostLog was told to fail; carries that call's 1-based number.
struct HostFailure : std::runtime_error {
    explicit HostFailure(std::size_t callNumber);
    // Marks the copy, so that a test can tell a rethrown copy from the exception that was thrown.
    HostFailure(const HostFailure& other);
    std::size_t callNumber;
    bool isCopy = false;
};

// True while one of the doubles below runs on this thread: what they allocate
// is the host's bookkeeping, not the library's.
bool InsideHostCall();

// Declared first in every double's operation, so that it covers the whole call.
class HostCallScope {
public:
    HostCallScope();
    ~HostCallScope();
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;
};

class HostLog {
public:
    // Appends a call and throws HostFailure if it is the one set to fail.
    void Record(std::string text, const std::string* codecId = nullptr);

    // 0 lets every call succeed.
    void FailAt(std::size_t callNumber) { failAt_ = callNumber; }

    // Runs at the start of every call, before it is logged or has any effect.
    void BeforeEachCall(std::function<void()> observer) { beforeEachCall_ = std::move(observer); }

    std::vector<std::string> Texts() const;
    const std::vector<Call>& Calls() const { return calls_; }
    void Clear() { calls_.clear(); }

private:
    std::vector<Call> calls_;
    std::size_t failAt_ = 0;
    std::function<void()> beforeEachCall_;
};

// Shows a text the way the log writes it: quoted, non-printable bytes as \xNN.
std::string Quote(const std::string& text);
std::string QuoteList(const std::vector<std::string>& entries);

// The catalogue that the library's GetAllCodecIds call reaches in tests. Each
// thread logs into its own HostLog; the list itself is shared.
void UseCatalogue(const std::vector<std::string>& codecIds, HostLog& log);

// Sets only this thread's log, for threads that share a catalogue set up before they started.
void LogCatalogueCallsTo(HostLog& log);

// A policy with plain semantics: SetOrder replaces, SetDisabled(true) adds,
// SetExclusive(true) replaces. It counts references but is never deleted by Release.
class RecordingPolicy final : public Dravik::Proc::IPolicyEx {
public:
    explicit RecordingPolicy(HostLog& log) : log_(log) {}
    ~RecordingPolicy() override = default;

    void AddRef() override;
    void Release() override;
    std::vector<std::string> GetCoders(const std::string& codecId) override;
    void SetDisabled(const std::string& codecId, const std::string& coderName, bool disabled) override;
    void SetExclusive(const std::string& codecId, const std::string& coderName, bool exclusive) override;
    void Reset(const std::string& codecId) override;
    void SetOrder(const std::string& codecId, const std::vector<std::string>& order) override;
    std::vector<std::string> GetOrder(const std::string& codecId) override;
    bool IsDisabled(const std::string& codecId, const std::string& coderName) override;
    std::set<std::string> GetDisabled(const std::string& codecId) override;
    std::string GetExclusive(const std::string& codecId) override;

    // AddRef and Release are counted here rather than logged.
    long references = 0;
    long referenceCalls = 0;

    std::map<std::string, std::vector<std::string>> order;
    std::map<std::string, std::set<std::string>> disabled;
    std::map<std::string, std::string> exclusive;

private:
    HostLog& log_;
};

// A store backed by a map; GetValue and SetValue log the key and value they get.
class RecordingSettings final : public Dravik::App::ISettingsManager {
public:
    explicit RecordingSettings(HostLog& log) : log_(log) {}

    bool Contains(const std::string& key) const override;
    void SetValue(const std::string& key, const std::string& value) override;
    void Remove(const std::string& key) override;
    std::string GetValue(const std::string& key, const std::string& defaultValue) const override;

    std::map<std::string, std::string> values;
    // The addresses of the keys that GetValue and SetValue received, in call order.
    mutable std::vector<const std::string*> readKeys;
    std::vector<const std::string*> writtenKeys;
    // Every write that took effect, in order.
    std::vector<std::pair<std::string, std::string>> writes;

private:
    HostLog& log_;
};

} // namespace CodecPolicyTest
