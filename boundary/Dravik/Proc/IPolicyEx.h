#pragma once

#include <set>
#include <string>
#include <vector>

namespace Dravik::Proc {

// The host's codec-selection policy. The slot order of the virtual operations
// is the host's and must not change: callers across the library boundary
// dispatch through these slots.
class IPolicyEx {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;

    // The coder names the host knows for a codec.
    virtual std::vector<std::string> GetCoders(const std::string& codecId) = 0;

    virtual void SetDisabled(const std::string& codecId, const std::string& coderName, bool disabled) = 0;
    virtual void SetExclusive(const std::string& codecId, const std::string& coderName, bool exclusive) = 0;

    // Clears the order, the disabled coders and the exclusive coder of one codec.
    virtual void Reset(const std::string& codecId) = 0;

    virtual void SetOrder(const std::string& codecId, const std::vector<std::string>& order) = 0;
    virtual std::vector<std::string> GetOrder(const std::string& codecId) = 0;
    virtual bool IsDisabled(const std::string& codecId, const std::string& coderName) = 0;
    virtual std::set<std::string> GetDisabled(const std::string& codecId) = 0;

    // The exclusive coder name, or the empty string when the codec has none.
    virtual std::string GetExclusive(const std::string& codecId) = 0;

protected:
    // Lifetime is governed by the reference count, never by delete through the interface.
    virtual ~IPolicyEx() = default;
};

// Found by argument-dependent lookup from boost::intrusive_ptr<IPolicyEx>.
inline void intrusive_ptr_add_ref(IPolicyEx* policy) { policy->AddRef(); }
inline void intrusive_ptr_release(IPolicyEx* policy) { policy->Release(); }

} // namespace Dravik::Proc
