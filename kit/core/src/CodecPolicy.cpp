/*
 * Keeps, per codec id, the registered coder names and the choices made about them: an order, a set
 * of disabled names and one exclusive name. Setters record what they are given without checking it
 * against the registered coders; weighing the choices against each other is left to SelectCoders.
 * Each access to codecs_ holds mutex_, and the getters return copies, so a result stays valid
 * after a later change.
 */
#include <Dravik/Host/CodecPolicy.h>

#include <utility>

namespace Dravik::Host {

boost::intrusive_ptr<CodecPolicy> CodecPolicy::Create() { return boost::intrusive_ptr<CodecPolicy>(new CodecPolicy); }

// Relaxed is enough: the caller already holds a reference, so the object cannot vanish meanwhile,
// and the increment publishes no other data.
void CodecPolicy::AddRef() { references_.fetch_add(1, std::memory_order_relaxed); }

void CodecPolicy::Release()
{
    // The last release must see every write made through other handles.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void CodecPolicy::RegisterCoders(const std::string& codecId, std::vector<std::string> coderNames)
{
    const std::lock_guard lock(mutex_);
    // Replaces the names alone: an order, disabled set or exclusive name set earlier for this
    // codec survives.
    codecs_[codecId].coders = std::move(coderNames);
}

std::vector<std::string> CodecPolicy::GetCoders(const std::string& codecId)
{
    const std::lock_guard lock(mutex_);
    const auto codec = codecs_.find(codecId);
    return codec == codecs_.end() ? std::vector<std::string>() : codec->second.coders;
}

void CodecPolicy::SetDisabled(const std::string& codecId, const std::string& coderName, bool disabled)
{
    const std::lock_guard lock(mutex_);
    // Only disabling may create the codec's entry; enabling looks it up, so an unknown codec id
    // leaves no empty entry behind.
    if (disabled)
        codecs_[codecId].disabled.insert(coderName);
    else if (const auto codec = codecs_.find(codecId); codec != codecs_.end())
        codec->second.disabled.erase(coderName);
}

void CodecPolicy::SetExclusive(const std::string& codecId, const std::string& coderName, bool exclusive)
{
    const std::lock_guard lock(mutex_);
    // Clearing works only for the coder that is exclusive now: with "a" exclusive, a call with "b"
    // and false changes nothing.
    if (exclusive)
        codecs_[codecId].exclusive = coderName;
    else if (const auto codec = codecs_.find(codecId); codec != codecs_.end() && codec->second.exclusive == coderName)
        codec->second.exclusive.clear();
}

void CodecPolicy::Reset(const std::string& codecId)
{
    const std::lock_guard lock(mutex_);
    if (const auto codec = codecs_.find(codecId); codec != codecs_.end()) {
        // The registered coders stay, so GetCoders answers as before.
        codec->second.order.clear();
        codec->second.disabled.clear();
        codec->second.exclusive.clear();
    }
}

void CodecPolicy::SetOrder(const std::string& codecId, const std::vector<std::string>& order)
{
    const std::lock_guard lock(mutex_);
    // Empty, repeated and unlisted names are stored as given.
    codecs_[codecId].order = order;
}

std::vector<std::string> CodecPolicy::GetOrder(const std::string& codecId)
{
    const std::lock_guard lock(mutex_);
    const auto codec = codecs_.find(codecId);
    return codec == codecs_.end() ? std::vector<std::string>() : codec->second.order;
}

bool CodecPolicy::IsDisabled(const std::string& codecId, const std::string& coderName)
{
    const std::lock_guard lock(mutex_);
    const auto codec = codecs_.find(codecId);
    return codec != codecs_.end() && codec->second.disabled.count(coderName) != 0;
}

std::set<std::string> CodecPolicy::GetDisabled(const std::string& codecId)
{
    const std::lock_guard lock(mutex_);
    const auto codec = codecs_.find(codecId);
    return codec == codecs_.end() ? std::set<std::string>() : codec->second.disabled;
}

std::string CodecPolicy::GetExclusive(const std::string& codecId)
{
    const std::lock_guard lock(mutex_);
    const auto codec = codecs_.find(codecId);
    return codec == codecs_.end() ? std::string() : codec->second.exclusive;
}

} // namespace Dravik::Host
