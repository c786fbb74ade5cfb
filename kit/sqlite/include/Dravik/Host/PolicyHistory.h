#pragma once

#include <Dravik/Host/SqliteSettings.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Dravik::Host {

// One key that a change touched: its value before and after, none where the key was absent.
struct PolicyKeyChange {
    std::string key;
    std::optional<std::string> before;
    std::optional<std::string> after;
};

// One recorded change of a store: when (UTC, "YYYY-MM-DDTHH:MM:SSZ"), the
// command line that made it, and every key it touched, in key order.
struct PolicyHistoryEntry {
    std::int64_t id = 0; // grows with every entry
    std::string time;
    std::vector<std::string> commandLine;
    std::optional<std::int64_t> undoes; // the entry this one reverted
    bool undone = false;                // a later entry reverted this one
    std::vector<PolicyKeyChange> changes;
};

// The history of a SqliteSettings store, kept in the same file in tables of
// its own (history, history_changes) that the settings keys never show, so
// that an entry commits in the same transaction as the change it records:
// a crash leaves both or neither. A store made before the history, or one
// that no change has been recorded in, has no such tables; they are added by
// the first Record.
class PolicyHistory {
public:
    static constexpr std::size_t KEPT_ENTRIES = 100;

    // Records a change inside store's open Transaction, then drops the oldest
    // entries beyond kept, in the same transaction. Throws SettingsStoreError
    // (std::logic_error outside a Transaction); the transaction then commits nothing.
    static std::int64_t Record(SqliteSettings& store, const std::vector<std::string>& commandLine,
                               const std::vector<PolicyKeyChange>& changes,
                               std::optional<std::int64_t> undoes = std::nullopt, std::size_t kept = KEPT_ENTRIES);

    // The entries, newest first, at most count of them; none for a store without a history.
    static std::vector<PolicyHistoryEntry> Recent(const SqliteSettings& store, std::size_t count = KEPT_ENTRIES);

    // What an undo reverts: the newest entry that is no undo itself and that no later entry reverted, so
    // that undo after undo goes one change further back each time.
    static std::optional<PolicyHistoryEntry> LastToUndo(const SqliteSettings& store);
};

} // namespace Dravik::Host
