// codec-policy dump: every stored key and value.

#include "commands/Command.h"
#include "commands/UsageRefusals.h"

#include <iostream>

namespace CodecPolicyTool {
namespace {

int RunDump(const Invocation& invocation, const Target& target)
{
    // The dump goes to standard output and the error stream is passed apart from it, so that
    // output sent to a file or another program need not mix with messages.
    DumpStore(target, invocation.Has("--json"), std::cout, std::cerr);
    return 0;
}

} // namespace

const Command& DumpCommand()
{
    static const Command command = [] {
        Command made;
        made.name = "dump";
        made.usages = {"[--json]"};
        made.summary = "Print every stored key and value, escaping unprintable bytes";
        made.flags = {{"--json", "a JSON document instead of lines"}};
        made.kind = CommandKind::Reads;
        made.check = CheckNone;
        // The dump shows keys as they are stored and checks no codec id, so it asks for no
        // catalogue.
        made.catalogue = [](const Invocation&) { return CatalogueNeed::None; };
        made.run = RunDump;
        return made;
    }();
    return command;
}

} // namespace CodecPolicyTool
