/*
 * Keeps settings in a map and answers policy calls from per-codec data filled in beforehand.
 * SinkPolicy's getters go through Aspects, which turns the address of the codec id into an index,
 * so no text is compared or hashed to find the codec. UseCatalogue and a filled codecs vector must
 * come first for them; the setters need neither.
 */
#include "BenchHost.h"

#include <cstdint>
#include <stdexcept>

namespace CodecPolicyBench {

bool MapSettings::Contains(const std::string& key) const { return values.count(key) != 0; }

void MapSettings::SetValue(const std::string& key, const std::string& value) { values.insert_or_assign(key, value); }

void MapSettings::Remove(const std::string& key) { values.erase(key); }

std::string MapSettings::GetValue(const std::string& key, const std::string& defaultValue) const
{
    const auto found = values.find(key);
    return found == values.end() ? defaultValue : found->second;
}

void SinkPolicy::UseCatalogue(const std::vector<std::string>& catalogue) { catalogue_ = &catalogue; }

CodecAspects& SinkPolicy::Aspects(const std::string& codecId)
{
    const auto address = reinterpret_cast<std::uintptr_t>(&codecId);
    const auto first = reinterpret_cast<std::uintptr_t>(catalogue_->data());
    // With 32-byte strings, an id 64 bytes past the first gives index 2. An address below the
    // first wraps round in the subtraction, which the next test catches.
    const std::size_t index = (address - first) / sizeof(std::string);
    // The size test comes before the element is looked up; the last comparison turns away an
    // address that falls inside an element instead of at its start.
    if (address < first || index >= codecs.size() || &(*catalogue_)[index] != &codecId)
        throw std::out_of_range("SinkPolicy: codecId is not an element of the catalogue");
    return codecs[index];
}

void SinkPolicy::AddRef() { ++references_; }

// The benchmarks own the object; a handle going away never deletes it.
void SinkPolicy::Release() { --references_; }

std::vector<std::string> SinkPolicy::GetCoders(const std::string& codecId) { return Aspects(codecId).order; }

void SinkPolicy::SetDisabled(const std::string& codecId, const std::string& coderName, bool disabled)
{
    // A 4-letter codec, a 5-letter coder and true add 10.
    checksum += codecId.size() + coderName.size() + (disabled ? 1u : 0u);
}

void SinkPolicy::SetExclusive(const std::string& codecId, const std::string& coderName, bool exclusive)
{
    checksum += codecId.size() + coderName.size() + (exclusive ? 1u : 0u);
}

void SinkPolicy::Reset(const std::string& codecId) { checksum += codecId.size(); }

void SinkPolicy::SetOrder(const std::string& codecId, const std::vector<std::string>& order)
{
    checksum += codecId.size() + order.size();
}

std::vector<std::string> SinkPolicy::GetOrder(const std::string& codecId) { return Aspects(codecId).order; }

bool SinkPolicy::IsDisabled(const std::string& codecId, const std::string& coderName)
{
    return Aspects(codecId).disabled.count(coderName) != 0;
}

std::set<std::string> SinkPolicy::GetDisabled(const std::string& codecId) { return Aspects(codecId).disabled; }

std::string SinkPolicy::GetExclusive(const std::string& codecId) { return Aspects(codecId).exclusive; }

} // namespace CodecPolicyBench
