// codec-policy reset: a codec, or the whole policy, back to no stored policy.

#include "commands/Command.h"
#include "commands/EditCommand.h"
#include "commands/UsageRefusals.h"
#include "process/Refusal.h"
#include "store/PolicyKeys.h"

#include <iostream>

namespace CodecPolicyTool {
namespace {

void CheckReset(const Invocation& invocation)
{
    // The two forms of the command exclude each other, so the --all form is checked in full and
    // returns before the rules for a single CODEC apply.
    if (invocation.Has("--all")) {
        if (!invocation.operands.empty())
            throw Refusal("reset --all clears every codec and takes no CODEC, yet " +
                          Quoted(invocation.operands.front()) + " was given");
        // --decoders is a flag of this command while --encoders is a global option, which is why
        // the two are looked up in different places.
        if (invocation.Has("--decoders") && invocation.options.encoders)
            throw Refusal("reset --all takes --decoders or --encoders, not both (neither clears both policies)");
        return;
    }
    // Reached only without --all, where the flag would have no effect on what is cleared; refusing
    // it keeps the user from believing that it had.
    if (invocation.Has("--decoders"))
        throw Refusal("--decoders only narrows reset --all " + UsageHint("reset"));
    RequireCodec(invocation);
    // RequireCodec has already refused an empty list, so exactly one operand passes; index 1 is
    // the first one too many.
    if (invocation.operands.size() > 1)
        Unexpected(invocation, 1, "one CODEC");
}

int RunResetAll(const Invocation& invocation, const Target& target)
{
    // Each option switches off the other policy. With neither, both are true and both policies are
    // cleared; --decoders leaves only decoders true, --encoders only encoders. Both together would
    // make both false and remove nothing, which is why CheckReset refuses that pair.
    const bool decoders = !invocation.options.encoders;
    const bool encoders = !invocation.Has("--decoders");
    const auto changes = ChangeWholeStore(
        target, invocation.arguments,
        [&](Dravik::Host::SqliteSettings& store, RecordingSettings& recording) -> std::optional<std::int64_t> {
            // A key that ParsePolicyKey does not recognise is left alone, so other settings in the
            // same store survive. For the rest, the parsed key says which policy it belongs to,
            // and so which of the two switches decides.
            for (const auto& [key, value] : store.Entries())
                if (const auto parsed = ParsePolicyKey(key); parsed && (parsed->encoders ? encoders : decoders))
                    recording.Remove(key);
            // No id is returned because this change reverts no earlier one; compare RunUndo, which
            // returns the id of the entry it reverted.
            return std::nullopt;
        });
    ReportStoreChange(changes, "nothing removed: no policy is stored", std::cout, std::cerr);
    return 0;
}

int RunReset(const Invocation& invocation, const Target& target)
{
    if (invocation.Has("--all"))
        return RunResetAll(invocation, target);
    // front() relies on CheckReset having required one operand. The empty braces are the list of
    // coders, which a reset does not have.
    ApplyEdit(target, {Edit::Kind::Reset, invocation.operands.front(), {}, invocation.arguments},
              invocation.options.strict);
    return 0;
}

} // namespace

const Command& ResetCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "reset";
        made.usages = {"CODEC", "--all [--decoders]"};
        made.summary = "Clear a codec's stored policy, or with --all every codec's";
        made.details = "CODEC clears its order, disabled coders and exclusive choice. --all removes every key of both "
                       "policies, the decoders' and the encoders' (with --decoders "
                       "or --encoders only that one), in one transaction, and prints each key it removed.";
        made.flags = {{"--all", "every codec of both policies"}, {"--decoders", "with --all, only the decoder policy"}};
        made.kind = CommandKind::Edits;
        made.check = CheckReset;
        // Clearing everything reads no policy through the catalogue.
        made.catalogue = [](const Invocation& invocation) {
            return invocation.Has("--all") ? CatalogueNeed::None : CatalogueNeed::Framework;
        };
        made.run = RunReset;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
