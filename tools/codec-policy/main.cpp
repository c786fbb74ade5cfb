// codec-policy: shows and edits the codec policy that an application keeps in
// its settings store, through the same library calls the application makes.

#include "CodecList.h"
#include "CommandLine.h"
#include "Commands.h"
#include "EditCommand.h"
#include "Escaping.h"
#include "Framework.h"
#include "Refusal.h"
#include "StoreLocation.h"

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/StandInCatalogue.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace CodecPolicyTool;

constexpr int EXIT_FAILED = 1;  // nothing was saved: the store could not be read or written after it was opened
constexpr int EXIT_REFUSED = 2; // bad arguments or a store that cannot be opened; nothing changed

int Fail(int status, const std::string& message)
{
    // Every message is one line, whatever bytes a path or a name brought into it.
    std::cerr << "codec-policy: error: " << ForTerminalText(message) << '\n';
    return status;
}

// Sets the catalogue the options ask for and says which store and policy the command works on.
Target PrepareTarget(const GlobalOptions& options)
{
    if (options.codecList)
        Dravik::Conf::SetAllCodecIds(SplitCodecIds(*options.codecList));
    else if (options.codecFile)
        Dravik::Conf::SetAllCodecIds(ReadCodecFile(*options.codecFile));
    else
        UseFrameworkCatalogue();
    const bool ownCatalogue = options.codecList || options.codecFile;
    return {options.storePath ? *options.storePath : DefaultStorePath(), !options.storePath,
            options.encoders ? Dravik::App::CodecPolicyController::PREFIX_ENCODER
                             : Dravik::App::CodecPolicyController::PREFIX_DECODER,
            options.encoders, HasFramework() && !ownCatalogue};
}

Edit EditOf(const Invocation& invocation)
{
    const std::string& command = invocation.command;
    const std::string& codecId = invocation.operands.front();
    const std::vector<std::string> coders(invocation.operands.begin() + 1, invocation.operands.end());
    if (command == "order")
        return {invocation.Has("--clear") ? Edit::Kind::ClearOrder : Edit::Kind::Order, codecId, coders};
    if (command == "disable")
        return {Edit::Kind::Disable, codecId, coders};
    if (command == "enable")
        return {Edit::Kind::Enable, codecId, coders};
    if (command == "exclusive") {
        if (invocation.Has("--none"))
            return {Edit::Kind::ClearExclusive, codecId, {}};
        if (coders.front().empty())
            throw Refusal("the exclusive coder name cannot be empty; use --none to clear the choice");
        return {Edit::Kind::Exclusive, codecId, coders};
    }
    return {Edit::Kind::Reset, codecId, {}};
}

// Runs a command that only reads and prints; returns the exit status.
int RunReading(const Invocation& invocation, const Target& target)
{
    const std::string& command = invocation.command;
    const bool json = invocation.Has("--json");
    int status = 0;
    if (command == "codecs") {
        if (target.checkCoders && !invocation.Has("--names"))
            ListCodecsWithCoders(std::cout);
        else
            ListCodecs(std::cout);
    } else if (command == "dump") {
        DumpStore(target, std::cout, std::cerr);
    } else if (command == "show" || command == "coders") {
        // coders checks its own: it also shows a codec FFmpeg knows that the catalogue in use leaves out.
        for (const std::string& codecId : invocation.operands)
            if (command == "show")
                RequireKnownCodec(codecId);
        if (command == "show")
            ShowPolicy(target, invocation.operands, invocation.Has("--all"), json, std::cout, std::cerr);
        else
            ShowCoders(target, invocation.operands, json, std::cout);
    } else {
        if (target.encoders)
            throw Refusal("probe decodes, so it follows the decoder policy; --encoders does not apply");
        if (!ProbeFiles(target, invocation.operands, json, std::cout, std::cerr))
            status = EXIT_REFUSED;
    }
    std::cout.flush();
    return std::cout ? status : Fail(EXIT_FAILED, "cannot write the output");
}

bool IsEdit(const std::string& command)
{
    for (const char* edit : {"order", "disable", "enable", "exclusive", "reset"})
        if (command == edit)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    Invocation invocation;
    try {
        invocation = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Refusal& refusal) {
        return Fail(EXIT_REFUSED, refusal.what());
    }
    if (invocation.help || invocation.command == "help" || invocation.version) {
        std::string topic = invocation.command;
        if (topic == "help" && !invocation.help)
            topic = invocation.operands.empty() ? std::string() : invocation.operands.front();
        if (invocation.help || invocation.command == "help")
            std::cout << HelpText(topic);
        else
            std::cout << "codec-policy " CODEC_POLICY_VERSION "\n";
        std::cout.flush();
        return std::cout ? 0 : Fail(EXIT_FAILED, "cannot write the output");
    }

    try {
        const Target target = PrepareTarget(invocation.options);
        if (!IsEdit(invocation.command))
            return RunReading(invocation, target);
        const EditResult result = RunEdit(target, EditOf(invocation), invocation.options.strict);
        // Saved: whatever happens to the report, the status says so.
        ReportEdit(result, std::cout, std::cerr);
        return 0;
    } catch (const Refusal& refusal) {
        return Fail(EXIT_REFUSED, refusal.what());
    } catch (const std::exception& error) {
        return Fail(EXIT_FAILED, error.what());
    }
}
