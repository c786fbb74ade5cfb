#pragma once

#include <Dravik/Proc/IPolicyEx.h>

#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Dravik::Host {

// A complete policy object for host programs and tests. Every operation may be
// called from several threads at once.
class CodecPolicy final : public Proc::IPolicyEx {
public:
    // The only way to make one: the object lives as long as a handle holds it.
    static boost::intrusive_ptr<CodecPolicy> Create();

    CodecPolicy(const CodecPolicy&) = delete;
    CodecPolicy& operator=(const CodecPolicy&) = delete;

    // Makes coders known for a codec, as a host's registry would.
    void RegisterCoders(const std::string& codecId, std::vector<std::string> coderNames);

    void AddRef() override;
    void Release() override;

    std::vector<std::string> GetCoders(const std::string& codecId) override;
    // false re-enables the coder.
    void SetDisabled(const std::string& codecId, const std::string& coderName, bool disabled) override;
    // false clears the exclusive choice if it names this coder.
    void SetExclusive(const std::string& codecId, const std::string& coderName, bool exclusive) override;
    // Clears order, disabled coders and exclusive coder; the known coders stay.
    void Reset(const std::string& codecId) override;
    void SetOrder(const std::string& codecId, const std::vector<std::string>& order) override;
    std::vector<std::string> GetOrder(const std::string& codecId) override;
    bool IsDisabled(const std::string& codecId, const std::string& coderName) override;
    std::set<std::string> GetDisabled(const std::string& codecId) override;
    std::string GetExclusive(const std::string& codecId) override;

private:
    struct Codec {
        std::vector<std::string> coders;
        std::vector<std::string> order;
        std::set<std::string> disabled;
        std::string exclusive;
    };

    CodecPolicy() = default;
    ~CodecPolicy() override = default;

    std::atomic<long> references_{0};
    std::mutex mutex_;
    std::map<std::string, Codec, std::less<>> codecs_;
};

} // namespace Dravik::Host
