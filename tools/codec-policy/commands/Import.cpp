// codec-policy import: a policy that export --json wrote, put in place of the stored one.

#include "commands/Command.h"
#include "commands/UsageRefusals.h"
#include "frameworks/CodecIdCheck.h"
#include "process/Refusal.h"
#include "store/PolicyDocument.h"
#include "store/PolicyKeys.h"
#include "store/StoreAccess.h"
#include "text/InputLimits.h"

#include <fstream>
#include <iostream>
#include <map>
#include <optional>

namespace CodecPolicyTool {
namespace {

using Dravik::Host::PolicyKeyChange;
using Dravik::Host::SqliteSettings;

// "-" counts as a FILE like any other operand; its meaning is settled when the document is read.
void CheckImport(const Invocation& invocation)
{
    if (invocation.operands.empty())
        throw Refusal("import needs a FILE, or - for standard input " + UsageHint("import"));
    if (invocation.operands.size() > 1)
        Unexpected(invocation, 1, "one FILE");
}

// The whole of the file at path (standard input for "-"), at most MAX_CODEC_FILE_BYTES of it.
std::string ReadDocument(const std::string& path)
{
    // Declared outside the branch because the stream pointer may refer to it until the function
    // ends.
    std::ifstream file;
    std::istream* in = &std::cin;
    if (path != "-") {
        // Binary mode keeps line ends and other bytes as they are in the file.
        file.open(path, std::ios::binary);
        if (!file)
            throw Refusal("cannot read " + Quoted(path) + "; nothing changed");
        in = &file;
    }
    std::string text;
    char chunk[65536];
    // A short last read sets the fail state but still delivers bytes, hence the test of gcount.
    // For 70000 bytes the first read gives 65536 and succeeds, the second fails with 4464 bytes
    // that are kept, and the third gives 0 and ends the loop.
    while (in->read(chunk, sizeof chunk) || in->gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in->gcount()));
        // Tested after each chunk, so an endless input is stopped no more than one chunk past the
        // limit.
        if (text.size() > MAX_CODEC_FILE_BYTES)
            throw Refusal(Quoted(path) + " is longer than " + std::to_string(MAX_CODEC_FILE_BYTES) +
                          " bytes; nothing changed");
    }
    // Reaching the end sets only the end and fail states. The bad state means that reading broke
    // off, and the part read so far must not pass for the whole document.
    if (in->bad())
        throw Refusal("cannot read " + Quoted(path) + "; nothing changed");
    return text;
}

// Every codec id of the document must be one the catalogue lists, as an edit's must.
void RequireKnownCodecs(const std::string& source, const PolicyDocument& document)
{
    // A policy that the document does not hold is skipped, which is not the same as one it holds
    // with no codecs.
    for (const auto* direction : {&document.decoders, &document.encoders}) {
        if (!*direction)
            continue;
        for (const auto& [codecId, values] : **direction) {
            // Both refusals are caught and thrown again with the source and the codec's line,
            // which the checks themselves do not know.
            try {
                if (const auto fault = CodecIdFault(codecId))
                    throw Refusal("codec id " + Quoted(codecId) + " cannot be stored: " + *fault);
                RequireKnownCodec(codecId);
            } catch (const Refusal& refusal) {
                throw Refusal(source + ": line " + std::to_string(values.line) + ": " + refusal.what() +
                              "; nothing changed");
            }
        }
    }
}

// The value each policy key is to have once the document is in place; none to remove it. A key of no policy the
// document replaces stays out.
std::map<std::string, std::optional<std::string>> PlannedValues(const SqliteSettings& store,
                                                                const PolicyDocument& document, bool merge)
{
    // Starts by planning the removal of the stored keys to be replaced, then puts the document's
    // values over them. Say the store has an order and a disabled list for h264 and an order for
    // hevc, and the document gives only an order for h264: the other two keys are removed, but
    // with merge the one for hevc is left alone.
    std::map<std::string, std::optional<std::string>> planned;
    // Returns a reference so that the loops below walk the document's own map; a returned copy
    // would be destroyed before the loop over it began.
    const auto given = [&](bool encoders) -> const std::optional<DirectionValues>& {
        return encoders ? document.encoders : document.decoders;
    };
    for (const auto& [key, value] : store.Entries()) {
        // Keys that do not parse as policy keys are left out of the plan, so other settings in the
        // store are not touched.
        const auto parsed = ParsePolicyKey(key);
        if (!parsed || !given(parsed->encoders))
            continue;
        // Merging replaces only the codecs named; the rest of a named direction stays.
        if (!merge || given(parsed->encoders)->count(parsed->codecId) != 0)
            planned.emplace(key, std::nullopt);
    }
    for (const bool encoders : {false, true})
        if (given(encoders))
            for (const auto& [codecId, values] : *given(encoders))
                for (const auto& [aspect, value] : values.aspects)
                    planned[PolicyKeyName(encoders, aspect, codecId)] = value;
    return planned;
}

// The planned values that differ from the store's, as changes, in key order.
std::vector<PolicyKeyChange> Differences(const SqliteSettings& store,
                                         const std::map<std::string, std::optional<std::string>>& planned)
{
    // Missing and empty are kept apart: GetValue alone would give an empty string for both, so
    // Contains is asked first. A key planned for removal that is not stored compares equal and
    // makes no change.
    std::vector<PolicyKeyChange> changes;
    for (const auto& [key, after] : planned) {
        std::optional<std::string> before;
        if (store.Contains(key))
            before = store.GetValue(key, std::string());
        if (before != after)
            changes.push_back({key, before, after});
    }
    return changes;
}

// Reads and checks the whole document before opening the store, so that a refusal of the document
// cannot leave a half-made change.
int RunImport(const Invocation& invocation, const Target& target)
{
    const std::string& path = invocation.operands.front();
    const std::string source = path == "-" ? std::string("standard input") : Quoted(path);
    const std::string text = ReadDocument(path);
    PolicyDocument document;
    try {
        document = ReadPolicyDocument(text);
    } catch (const Refusal& refusal) {
        throw Refusal(source + ": " + refusal.what() + "; nothing changed");
    }
    // Without this a document with neither policy would give an empty plan and be reported as
    // already in place. A policy held with no codecs passes, and without --merge it clears the
    // stored one.
    if (!document.decoders && !document.encoders)
        throw Refusal(source + ": the document holds neither \"decoders\" nor \"encoders\"; nothing changed");
    RequireKnownCodecs(source, document);
    const bool merge = invocation.Has("--merge");

    // Uses the same plan and comparison as the real import, but on a store opened read-only.
    if (invocation.Has("--dry-run")) {
        NoteMissingStore(target, std::cerr);
        const auto store = OpenStore(target, SqliteSettings::Access::ReadOnly);
        const SqliteSettings::ReadSnapshot snapshot(*store);
        const auto changes = Differences(*store, PlannedValues(*store, document, merge));
        PrintKeyChanges(changes, std::cout);
        std::cout << (changes.empty() ? "dry run: the store already holds this policy; nothing written\n"
                                      : "dry run: nothing written\n");
        // The printed changes are all that a dry run yields, so a failure to write them is an
        // error. The flush brings it out before the test.
        std::cout.flush();
        if (!std::cout)
            throw std::runtime_error("cannot write the output");
        return 0;
    }
    // The differences are worked out inside the callback, from the store it is given, so they rest
    // on the state being changed and not on an earlier read. The list is complete before the first
    // write, and writes go through the recording object.
    const auto changes = ChangeWholeStore(
        target, invocation.arguments,
        [&](SqliteSettings& store, RecordingSettings& recording) -> std::optional<std::int64_t> {
            for (const PolicyKeyChange& change : Differences(store, PlannedValues(store, document, merge))) {
                // An empty string is still a value and is stored; only a change with no value
                // after it removes the key.
                if (change.after)
                    recording.SetValue(change.key, *change.after);
                else
                    recording.Remove(change.key);
            }
            return std::nullopt;
        });
    ReportStoreChange(changes, "nothing written: the store already holds this policy", std::cout, std::cerr);
    return 0;
}

} // namespace

const Command& ImportCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "import";
        made.usages = {"FILE [--merge] [--dry-run]"};
        made.summary = "Put a policy that export --json wrote in place of the stored one";
        made.details =
            "FILE - reads standard input. Each policy the document holds (decoders, encoders) replaces the stored one "
            "whole, in one transaction: "
            "a stored codec the document leaves out is cleared. With --merge only the codecs the document names are "
            "replaced. Every codec id must be in the catalogue (--codecs or --codecs-file give another). A document "
            "that is not valid JSON, of another format or version, or with a value that is not a string, is refused "
            "with its line, and nothing changes. Prints each key it changed, old -> new; the change is recorded in "
            "the store's history (log, undo).";
        made.flags = {{"--merge", "replace only the codecs the document names"},
                      {"--dry-run", "print what would change and write nothing"}};
        // The direction comes from the document, so the global option that picks one is refused
        // and its help text replaced.
        made.refused = {{"--encoders", "import takes the policies its document holds; --encoders does not apply",
                         "not taken: the document says which policies it holds"}};
        made.kind = CommandKind::Edits;
        made.check = CheckImport;
        made.run = RunImport;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
