// codec-policy undo: the last recorded change reverted.

#include "commands/Command.h"
#include "commands/UsageRefusals.h"
#include "process/Refusal.h"
#include "store/ChangeHistory.h"
#include "text/Shortening.h"

#include <Dravik/Host/PolicyHistory.h>

#include <cerrno>
#include <iostream>

#include <sys/stat.h>

namespace CodecPolicyTool {
namespace {

using Dravik::Host::PolicyHistory;
using Dravik::Host::PolicyKeyChange;
using Dravik::Host::SqliteSettings;

// The codecs whose keys hold other values than the entry left them with, as "decoders a b, encoders c".
std::string ChangedSince(const SqliteSettings& store, const Dravik::Host::PolicyHistoryEntry& entry)
{
    // Compares each key of the entry with what the store holds now. Both sides are optional, so an
    // absent key is a value like any other: if the entry removed a key and it is still absent, the
    // two are equal; if it has been stored again since, the change is collected.
    std::vector<PolicyKeyChange> changed;
    for (const PolicyKeyChange& change : entry.changes) {
        std::optional<std::string> now;
        // Contains is asked first because GetValue with an empty default could not tell a missing
        // key from one stored with an empty value.
        if (store.Contains(change.key))
            now = store.GetValue(change.key, std::string());
        if (now != change.after)
            changed.push_back(change);
    }
    std::string named;
    // A policy with no changed codec is skipped, and the separator is added only after an earlier
    // part. The result is therefore empty when no key has changed, which is how RunUndo knows that
    // it may go on.
    for (const bool encoders : {false, true}) {
        const std::vector<std::string> codecIds = TouchedCodecs(changed, encoders);
        if (codecIds.empty())
            continue;
        named += named.empty() ? "" : ", ";
        named += encoders ? "encoders" : "decoders";
        for (const std::string& codecId : codecIds)
            named += " " + QuotedForMessage(codecId);
    }
    return named;
}

int RunUndo(const Invocation& invocation, const Target& target)
{
    // Opening for writing would create a store only to find nothing in it to undo.
    struct stat status {};
    // Only a missing file or a missing folder on its path is refused here. Any other failure of
    // stat, such as a lack of permission, is left to show itself when ChangeWholeStore opens the
    // store.
    if (::stat(target.storePath.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
        throw Refusal("nothing to undo: no settings store exists at " + target.storePath);
    const auto changes = ChangeWholeStore(
        target, invocation.arguments,
        [&](SqliteSettings& store, RecordingSettings& recording) -> std::optional<std::int64_t> {
            // Finding the entry, checking it and reverting it all happen in this one callback. The
            // check covers the whole entry before the first key is written, so a refusal never
            // leaves some keys reverted and others not.
            const auto entry = PolicyHistory::LastToUndo(store);
            // With no entry to undo, asking for the one most recent change tells an empty history
            // from one in which every change is already undone.
            if (!entry)
                throw Refusal(PolicyHistory::Recent(store, 1).empty()
                                  ? "nothing to undo: the store's history holds no change"
                                  : "nothing to undo: every change the store's history holds is undone (`codec-policy "
                                    "log` lists them)");
            // Another program's change since would be lost; it is the user's to look at first.
            if (const std::string changed = ChangedSince(store, *entry); !changed.empty())
                throw Refusal("cannot undo change " + std::to_string(entry->id) + ": the policy of " + changed +
                              " has changed since (`codec-policy log` lists the changes); nothing changed");
            // A key that had a value before the change gets it back; one that the change created
            // has no earlier value and is removed, not set to empty. A change from "a" to "b" thus
            // ends at "a", and one from nothing to "b" ends with no key.
            for (const PolicyKeyChange& change : entry->changes) {
                if (change.before)
                    recording.SetValue(change.key, *change.before);
                else
                    recording.Remove(change.key);
            }
            // The id names the recorded change that this one reverts, where RunResetAll returns
            // nullopt.
            return entry->id;
        });
    ReportStoreChange(changes, "nothing written", std::cout, std::cerr);
    return 0;
}

} // namespace

const Command& UndoCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "undo";
        made.usages = {""};
        made.summary = "Revert the last change recorded in the store's history";
        made.details =
            "Reverts the newest change that an edit, a reset or an import made and no undo has reverted yet, "
            "so that each further undo goes one change further back. Refused, with nothing changed, when a "
            "key of that change "
            "holds another value now (another program changed it since): the codecs are named.";
        made.refused = {{"--encoders", "undo reverts the last change of either policy; --encoders does not apply",
                         "not taken: the change reverted may be of either policy"}};
        made.kind = CommandKind::Edits;
        made.check = CheckNone;
        // Undo compares and restores keys exactly as the history recorded them, without checking
        // codec ids, so it needs no catalogue.
        made.catalogue = [](const Invocation&) { return CatalogueNeed::None; };
        made.run = RunUndo;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
