/*
 * Copies codec policies between a policy object and a settings store, one catalogue codec at a
 * time. Each codec has three keys under the caller's prefix: order, disabled names and exclusive
 * name. Loading applies the values that are not empty, and saving writes back only those whose
 * text differs from what is stored. The controller takes the policy and the settings as arguments
 * on each call, and rejects a null policy before touching either.
 */
#include <Dravik/App/CodecPolicyController.h>

#include "SettingsLayout.h"

#include <Dravik/Conf/CodecCatalogue.h>

#include <stdexcept>
#include <type_traits>

namespace Dravik::App {

using SettingsLayout::ComposeKey;
using SettingsLayout::ReadNameList;
using SettingsLayout::SECTION_DISABLED;
using SettingsLayout::SECTION_EXCLUSIVE;
using SettingsLayout::SECTION_ORDER;
using SettingsLayout::WriteNameList;

const std::string CodecPolicyController::PREFIX_DECODER = "Decoders/";
const std::string CodecPolicyController::PREFIX_ENCODER = "Encoders/";

namespace {

// Stops the build if a new member or a hand-written copy operation makes copying more than a plain
// copy of bytes.
static_assert(std::is_trivially_copyable_v<CodecPolicyController>);

// The implicit assignment operators are part of the exported interface, but an
// implicit member is only emitted where it is odr-used; these references emit
// them here, with the class's default visibility.
using CopyAssign = CodecPolicyController& (CodecPolicyController::*)(const CodecPolicyController&);
using MoveAssign = CodecPolicyController& (CodecPolicyController::*)(CodecPolicyController&&);
// Nothing reads these constants, so without the attribute the compiler could drop them, and the
// operators' emitted code with them.
[[gnu::used]] const CopyAssign emitCopyAssign = &CodecPolicyController::operator=;
[[gnu::used]] const MoveAssign emitMoveAssign = &CodecPolicyController::operator=;

// A null handle would otherwise be dereferenced inside the host's process.
void RequirePolicy(const boost::intrusive_ptr<Proc::IPolicyEx>& policy, const char* operation)
{
    if (!policy)
        throw std::invalid_argument(std::string("Dravik::App::CodecPolicyController::") + operation +
                                    ": the policy handle is null");
}

} // namespace

// Only adds to the policy: an empty value makes no call, so an order or a disabled name that the
// policy already holds stays when the store has nothing for it. To mirror the store exactly, start
// from a policy with no entries.
void CodecPolicyController::LoadFromSettings(const boost::intrusive_ptr<Proc::IPolicyEx>& policy,
                                             const std::string& prefix, const ISettingsManager& settings)
{
    RequirePolicy(policy, "LoadFromSettings");
    const std::vector<std::string>& codecIds = Conf::GetAllCodecIds();
    // The policy receives the catalogue's own element, never a copy.
    for (const std::string& codecId : codecIds) {
        // Each key lives only until its read returns.
        const std::string order = settings.GetValue(ComposeKey(prefix, SECTION_ORDER, codecId), std::string());
        const std::string disabled = settings.GetValue(ComposeKey(prefix, SECTION_DISABLED, codecId), std::string());
        const std::string exclusive = settings.GetValue(ComposeKey(prefix, SECTION_EXCLUSIVE, codecId), std::string());

        if (!order.empty())
            policy->SetOrder(codecId, ReadNameList(order));
        if (!disabled.empty()) {
            // The order goes over as one list, but disabling takes one coder at a time: a stored
            // list of two names gives two SetDisabled calls.
            const std::vector<std::string> entries = ReadNameList(disabled);
            for (const std::string& coderName : entries)
                policy->SetDisabled(codecId, coderName, true);
        }
        // This value is a single name and is passed on as stored, without ReadNameList.
        if (!exclusive.empty())
            policy->SetExclusive(codecId, exclusive, true);
    }
}

// Opens no transaction of its own: if a call throws halfway through the catalogue, the values
// already set are not taken back here. A caller that needs all or nothing must provide that around
// this call.
void CodecPolicyController::SaveToSettings(const boost::intrusive_ptr<Proc::IPolicyEx>& policy,
                                           const std::string& prefix, ISettingsManager& settings)
{
    RequirePolicy(policy, "SaveToSettings");
    const std::vector<std::string>& codecIds = Conf::GetAllCodecIds();
    for (const std::string& codecId : codecIds) {
        const std::string orderKey = ComposeKey(prefix, SECTION_ORDER, codecId);
        const std::string disabledKey = ComposeKey(prefix, SECTION_DISABLED, codecId);
        const std::string exclusiveKey = ComposeKey(prefix, SECTION_EXCLUSIVE, codecId);

        // Each container the policy returns is gone before the next getter runs.
        const std::string newOrder = WriteNameList(policy->GetOrder(codecId));
        const std::string newDisabled = WriteNameList(policy->GetDisabled(codecId));
        const std::string newExclusive = policy->GetExclusive(codecId);

        const std::string storedOrder = settings.GetValue(orderKey, std::string());
        const std::string storedDisabled = settings.GetValue(disabledKey, std::string());
        const std::string storedExclusive = settings.GetValue(exclusiveKey, std::string());

        // The empty default makes a key that was never stored compare equal to an empty new value,
        // so saving an untouched policy does not fill the store with empty entries. Clearing does
        // get written: if the exclusive name was "A" and is now empty, the empty text replaces it,
        // and the next load skips that key.
        if (storedOrder != newOrder)
            settings.SetValue(orderKey, newOrder);
        if (storedDisabled != newDisabled)
            settings.SetValue(disabledKey, newDisabled);
        if (storedExclusive != newExclusive)
            settings.SetValue(exclusiveKey, newExclusive);
    }
}

} // namespace Dravik::App
