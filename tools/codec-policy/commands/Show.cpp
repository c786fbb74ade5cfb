// codec-policy show: the stored policy, one row per codec.

#include "commands/Command.h"
#include "commands/UsageRefusals.h"
#include "frameworks/CodecIdCheck.h"
#include "process/Refusal.h"

#include <iostream>

namespace CodecPolicyTool {
namespace {

void CheckShow(const Invocation& invocation)
{
    // Only the clash of --all with a CODEC is refused here. Whether a named codec exists is left
    // to RunShow, which looks it up in the catalogue.
    if (invocation.Has("--all") && !invocation.operands.empty())
        throw Refusal("show --all lists every codec and takes no CODEC, yet " + Quoted(invocation.operands.front()) +
                      " was given");
}

int RunShow(const Invocation& invocation, const Target& target)
{
    // Every name is checked before anything is printed, so `show h264 nosuch` is refused as a
    // whole instead of after half a table. Without operands the loop does nothing, and no codec id
    // is looked up here.
    for (const std::string& codecId : invocation.operands)
        RequireKnownCodec(codecId);
    ShowPolicy(target, invocation.operands, invocation.Has("--all"), invocation.Has("--json"), std::cout, std::cerr);
    return 0;
}

} // namespace

const Command& ShowCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "show";
        made.usages = {"[CODEC...] [--all] [--json]"};
        made.summary = "Print the stored policy, one row per codec";
        made.details =
            "Without CODEC: each codec with a stored policy. A coder named - is shown in quotes, so that it cannot be "
            "taken for none.";
        made.flags = {{"--all", "every codec of the catalogue"}, {"--json", "a JSON document instead of a table"}};
        made.kind = CommandKind::Reads;
        made.check = CheckShow;
        // Named codecs are checked against FFmpeg's catalogue, and --all lists it; the rest is what is stored.
        made.catalogue = [](const Invocation& invocation) {
            // The && binds tighter than the ?:, so both conditions must hold for StoredCodecs:
            // plain `show` gets it, while `show h264` and `show --all` get Framework.
            return invocation.operands.empty() && !invocation.Has("--all") ? CatalogueNeed::StoredCodecs
                                                                           : CatalogueNeed::Framework;
        };
        made.run = RunShow;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
