// codec-policy: shows and edits the codec policy that an application keeps in
// its settings store, through the same library calls the application makes.

#include "Commands.h"
#include "EditCommand.h"
#include "Escaping.h"
#include "Framework.h"
#include "Refusal.h"
#include "StoreLocation.h"

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/CodecCatalogue.h>

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace CodecPolicyTool;

constexpr int EXIT_FAILED = 1;  // the store could not be read or written after it was opened
constexpr int EXIT_REFUSED = 2; // bad arguments or a store that cannot be opened; nothing changed

std::vector<std::string> SplitCodecIds(const std::string& list)
{
    std::vector<std::string> codecIds;
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        codecIds.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    for (const std::string& codecId : codecIds)
        if (codecId.empty())
            throw Refusal("--codecs holds an empty codec id");
    return codecIds;
}

int Fail(int status, const std::string& message)
{
    std::cerr << "codec-policy: error: " << message << '\n';
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Shows and edits the codec policy that an application keeps in its settings store.", "codec-policy");
    app.require_subcommand(1);
    app.fallthrough();

    std::string storePath;
    std::string codecList;
    bool encoders = false;
    app.add_option("--store", storePath,
                   "the settings file (default: $XDG_CONFIG_HOME/codec-policy/settings.db, "
                   "else ~/.config/codec-policy/settings.db)");
    app.add_flag("--encoders", encoders, "work on the encoder policy (default: the decoder policy)");
    const CLI::Option* codecsOption = app.add_option(
        "--codecs", codecList,
        HasFramework() ? "replace FFmpeg's codec catalogue with ID,ID... (coder names are then not checked)"
                       : "replace the built-in codec catalogue with ID,ID...");
    bool strict = false;
    app.add_flag("--strict", strict, "refuse an edit that names a coder FFmpeg does not list for the codec");

    std::string codecId;
    std::vector<std::string> codecIds;
    std::vector<std::string> coders;
    std::string coder;
    std::vector<std::string> files;
    bool json = false;
    bool none = false;
    bool all = false;

    CLI::App* codecs = app.add_subcommand(
        "codecs", HasFramework() ? "List the codec catalogue with each codec's number of decoders and encoders"
                                 : "List the codec catalogue");
    CLI::App* show = app.add_subcommand("show", "Print the stored policy, one row per codec");
    CLI::Option* shownCodecs =
        show->add_option("CODEC", codecIds, "codecs to show (default: those with a stored policy)");
    show->add_flag("--all", all, "show every codec of the catalogue")->excludes(shownCodecs);
    show->add_flag("--json", json, "print a JSON document instead of a table");
    CLI::App* codersCommand = app.add_subcommand(
        "coders", "Show each coder FFmpeg has for a codec, its flags and its state under the stored policy");
    codersCommand->add_option("CODEC", codecIds, "the codec ids")->required();
    codersCommand->add_flag("--json", json, "print a JSON document instead of text");
    CLI::App* probe = app.add_subcommand(
        "probe", "Decode the first frame of each stream of media files under the stored decoder policy");
    probe->add_option("FILE", files, "the media files")->required();
    probe->add_flag("--json", json, "print a JSON document instead of text");
    CLI::App* order = app.add_subcommand("order", "Set a codec's preference order of coders");
    CLI::App* disable = app.add_subcommand("disable", "Disable coders of a codec");
    CLI::App* enable = app.add_subcommand("enable", "Enable disabled coders of a codec again");
    for (CLI::App* command : {order, disable, enable}) {
        command->add_option("CODEC", codecId, "the codec id")->required();
        command->add_option("CODER", coders, "coder names")->required();
    }
    CLI::App* exclusive = app.add_subcommand("exclusive", "Make one coder the exclusive choice of a codec, or none");
    exclusive->add_option("CODEC", codecId, "the codec id")->required();
    CLI::Option* exclusiveCoder = exclusive->add_option("CODER", coder, "the coder name");
    exclusive->add_flag("--none", none, "clear the exclusive choice")->excludes(exclusiveCoder);
    CLI::App* reset = app.add_subcommand("reset", "Clear a codec's order, disabled coders and exclusive choice");
    reset->add_option("CODEC", codecId, "the codec id")->required();
    CLI::App* dump = app.add_subcommand("dump", "Print every stored key and value, escaping unprintable bytes");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        // CLI11 says "A subcommand is required" both when none is given and when an unknown one is.
        const std::vector<std::string> rest = app.remaining();
        if (app.get_subcommands().empty() && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
            if (rest.empty())
                return Fail(EXIT_REFUSED, "a command is required (codec-policy --help lists them)");
            return Fail(EXIT_REFUSED,
                        std::string(rest.front().rfind('-', 0) == 0 ? "unknown option" : "unknown command") + " \"" +
                            ForTerminal(rest.front()) + "\" (codec-policy --help lists them)");
        }
        return Fail(EXIT_REFUSED, error.what());
    }

    int status = 0;
    try {
        const bool ownCatalogue = codecsOption->count() != 0;
        if (ownCatalogue)
            Dravik::Conf::SetAllCodecIds(SplitCodecIds(codecList));
        else
            UseFrameworkCatalogue();
        const bool defaultStore = storePath.empty();
        const Target target{defaultStore ? DefaultStorePath() : storePath, defaultStore,
                            encoders ? Dravik::App::CodecPolicyController::PREFIX_ENCODER
                                     : Dravik::App::CodecPolicyController::PREFIX_DECODER,
                            encoders, HasFramework() && !ownCatalogue};

        if (codecs->parsed()) {
            if (target.checkCoders)
                ListCodecsWithCoders(std::cout);
            else
                ListCodecs(std::cout);
        } else if (dump->parsed()) {
            DumpStore(target, std::cout);
        } else if (show->parsed() || codersCommand->parsed()) {
            for (const std::string& shown : codecIds)
                RequireKnownCodec(shown);
            if (show->parsed())
                ShowPolicy(target, codecIds, all, json, std::cout);
            else
                ShowCoders(target, codecIds, json, std::cout);
        } else if (probe->parsed()) {
            if (encoders)
                throw Refusal("probe decodes, so it follows the decoder policy; --encoders does not apply");
            if (!ProbeFiles(target, files, json, std::cout, std::cerr))
                status = EXIT_REFUSED;
        } else {
            if (exclusive->parsed() && !none && exclusiveCoder->count() == 0)
                throw Refusal("exclusive needs a CODER or --none");
            if (exclusive->parsed() && !none && coder.empty())
                throw Refusal("the exclusive coder name cannot be empty; use --none to clear the choice");
            Edit edit{Edit::Kind::Reset, codecId, coders};
            if (order->parsed())
                edit.kind = Edit::Kind::Order;
            else if (disable->parsed())
                edit.kind = Edit::Kind::Disable;
            else if (enable->parsed())
                edit.kind = Edit::Kind::Enable;
            else if (exclusive->parsed() && none)
                edit.kind = Edit::Kind::ClearExclusive;
            else if (exclusive->parsed())
                edit = {Edit::Kind::Exclusive, codecId, {coder}};
            RunEdit(target, edit, strict, std::cout, std::cerr);
        }
    } catch (const Refusal& refusal) {
        return Fail(EXIT_REFUSED, refusal.what());
    } catch (const std::exception& error) {
        return Fail(EXIT_FAILED, error.what());
    }
    std::cout.flush();
    return std::cout ? status : Fail(EXIT_FAILED, "cannot write the output");
}
