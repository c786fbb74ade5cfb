#pragma once

#include <Dravik/App/ISettingsManager.h>
#include <Dravik/App/codecpolicy_export.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <boost/intrusive_ptr.hpp>

#include <string>

namespace Dravik::App {

// Keeps a host's codec-selection policy in its settings store.
//
// For every codec id that Dravik::Conf::GetAllCodecIds() lists, three values
// live in the store under `prefix + section + codecId`:
//
//   prefix + "Order/"     + codecId   coder names in preference order (a name list)
//   prefix + "Disabled/"  + codecId   disabled coder names (a name list)
//   prefix + "Exclusive/" + codecId   the one exclusive coder name, taken whole
//
// A name list is written as its entries joined by single spaces. It is read by
// splitting a non-empty value at every comma and every space byte, without
// merging adjacent delimiters: k delimiter bytes give k + 1 entries, some of
// them possibly empty. The empty value is the empty list.
//
// Both operations borrow their arguments for the call only, never copy the
// policy handle (its reference count does not move), keep nothing between
// calls and may run on any number of threads at once with separate policies
// and stores. They catch nothing: an exception from a host call or from
// memory allocation reaches the caller unchanged, and whatever was applied or
// written before it stays so.
//
// The class has no state; an instance carries nothing.
class CODECPOLICY_EXPORT CodecPolicyController {
public:
    // For every codec id in catalogue order: reads the Order, Disabled and
    // Exclusive values (GetValue with an empty default), then applies each
    // non-empty one to the policy: SetOrder once with all the entries,
    // SetDisabled(codecId, entry, true) once per entry, SetExclusive(codecId,
    // value, true) once with the whole value. An empty or missing value
    // applies nothing for that aspect; it never clears it. The store is only read.
    //
    // Throws std::invalid_argument, before any host call, if policy is null.
    static void LoadFromSettings(const boost::intrusive_ptr<Proc::IPolicyEx>& policy, const std::string& prefix,
                                 const ISettingsManager& settings);

    // For every codec id in catalogue order: calls GetOrder, GetDisabled and
    // GetExclusive, reads the three stored values, then writes, in the order
    // Order, Disabled, Exclusive, each new text whose bytes differ from the
    // stored one. Nothing is ever removed; an emptied aspect is written as
    // the empty text only where the store held a non-empty one.
    //
    // Throws std::invalid_argument, before any host call, if policy is null.
    static void SaveToSettings(const boost::intrusive_ptr<Proc::IPolicyEx>& policy, const std::string& prefix,
                               ISettingsManager& settings);

    // "Decoders/": the prefix for a decoder policy.
    static const std::string PREFIX_DECODER;

    // "Encoders/": the prefix for an encoder policy.
    static const std::string PREFIX_ENCODER;
};

} // namespace Dravik::App
