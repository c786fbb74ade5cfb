// codec-policy: shows and edits the codec policy that an application keeps in
// its settings store, through the same library calls the application makes.
// This file only dispatches: every command is an entry of CommandTable.cpp.

#include "commands/CommandLine.h"
#include "commands/CommandTable.h"
#include "commands/HelpText.h"
#include "commands/TargetOptions.h"
#include "process/ExitStatus.h"
#include "process/Refusal.h"
#include "text/Escaping.h"
#include "text/Shortening.h"

#include <Dravik/Host/SqliteSettings.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace CodecPolicyTool;

// The one document of a command whose --json is a document whatever happens, for a run it refused or that failed.
void FailureDocument(const Invocation& invocation, const std::string& storePath, const std::string& message)
{
    if (invocation.command.empty() || !invocation.Has("--json"))
        return;
    if (const auto document = FindCommand(invocation.command)->refusalDocument) {
        document(invocation, storePath, message, std::cout);
        std::cout.flush();
    }
}

int Fail(int status, const std::string& message)
{
    // Every message is one line, whatever bytes a path or a name brought into it.
    std::cerr << "codec-policy: error: " << ForMessage(message) << '\n';
    return status;
}

// A command whose work is its output has failed when the output is lost.
int OutputWritten(int status)
{
    std::cout.flush();
    return std::cout ? status : Fail(EXIT_FAILED, "cannot write the output");
}

int Run(const Invocation& invocation, std::string& storePath)
{
    if (invocation.help) {
        std::cout << HelpText(invocation.command);
        return OutputWritten(0);
    }
    if (invocation.version) {
        std::cout << "codec-policy " CODEC_POLICY_VERSION "\n";
        return OutputWritten(0);
    }
    const Command& command = *FindCommand(invocation.command);
    if (command.kind == CommandKind::Informs)
        return OutputWritten(command.run(invocation, Target{}));
    const Target target =
        PrepareTarget(invocation.options, command.catalogue ? command.catalogue(invocation) : CatalogueNeed::Framework);
    QuoteShortenedInMessages(target.storePath);
    storePath = target.storePath;
    switch (command.kind) {
    case CommandKind::Informs:
    case CommandKind::Reads:
        return OutputWritten(command.run(invocation, target));
    case CommandKind::Edits:
        // Saved: whatever happened to the report, the status says so.
        return command.run(invocation, target);
    }
    return EXIT_FAILED;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args)
        QuoteShortenedInMessages(arg);
    Invocation invocation;
    std::string storePath; // known once the target is prepared, for a refusal's document
    try {
        ParseCommandLine(args, invocation);
        return Run(invocation, storePath);
    } catch (const Refusal& refusal) {
        FailureDocument(invocation, storePath, refusal.what());
        return Fail(EXIT_REFUSED, refusal.what());
    } catch (const Dravik::Host::DamagedStoreError& damage) {
        // Damage that a read or write meets after the open is refused like damage the open finds.
        FailureDocument(invocation, storePath, damage.what());
        return Fail(EXIT_REFUSED, damage.what());
    } catch (const std::exception& error) {
        FailureDocument(invocation, storePath, error.what());
        return Fail(EXIT_FAILED, error.what());
    }
}
