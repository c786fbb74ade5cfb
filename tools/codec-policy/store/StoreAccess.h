#pragma once

#include "store/Target.h"

#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/SqliteSettings.h>

#include <boost/intrusive_ptr.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace CodecPolicyTool {

// Opens the target's store; failing to open is a Refusal, since nothing has been read or written yet.
std::unique_ptr<Dravik::Host::SqliteSettings> OpenStore(const Target& target,
                                                        Dravik::Host::SqliteSettings::Access access);

// Begins a write transaction; a store that another program keeps locked past the busy timeout is a Refusal.
std::unique_ptr<Dravik::Host::SqliteSettings::Transaction> BeginTransaction(Dravik::Host::SqliteSettings& store);

// Loads the target's policy into policy from the store, read-only: a missing
// store is an empty policy. With target.storedCatalogue, the codec ids the
// store holds keys for become the catalogue first, in the same snapshot.
void LoadStoredPolicy(const Target& target, const boost::intrusive_ptr<Dravik::Host::CodecPolicy>& policy);

// With target.storedCatalogue, makes the codec ids the store holds keys for
// the catalogue, for a command that narrows the catalogue before it loads;
// returns the target with the catalogue set.
Target WithStoredCatalogue(const Target& target);

// Says on err, in one line, that no store exists at the target's path, when
// none does: a reading command shows an empty policy then, and a misspelt
// path should not pass for one.
void NoteMissingStore(const Target& target, std::ostream& err);

} // namespace CodecPolicyTool
