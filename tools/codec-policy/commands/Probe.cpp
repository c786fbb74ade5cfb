// codec-policy probe: which decoder the stored policy gives each stream of media files.

#include "Command.h"
#include "ExitStatus.h"
#include "Framework.h"
#include "UsageRefusals.h"

#include <iostream>

namespace CodecPolicyTool {
namespace {

void CheckProbe(const Invocation& invocation) { CheckSome(invocation, "FILE"); }

int RunProbe(const Invocation& invocation, const Target& target)
{
    return ProbeFiles(target, invocation.operands, invocation.Has("--json"), std::cout, std::cerr) ? 0 : EXIT_REFUSED;
}

} // namespace

const Command& ProbeCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "probe";
        made.usages = {"FILE... [--json]"};
        made.summary = "Show which decoder the policy gives each stream of media files";
        made.details =
            "Decodes the first frame of each stream under the stored decoder policy and shows "
            "the stream's codec, the candidate decoders, the decoder that produced the first frame, and each "
            "candidate passed over with FFmpeg's reason. A file that cannot be probed gets one line on standard error, "
            "the others are still reported, and the exit status is 2.";
        made.flags = {{"--json", "a JSON document instead of text"}};
        made.refused = {{"--encoders", "probe decodes, so it follows the decoder policy; --encoders does not apply",
                         "not taken: probe decodes, so it follows the decoder policy"}};
        made.kind = CommandKind::Reads;
        made.check = CheckProbe;
        made.run = RunProbe;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
