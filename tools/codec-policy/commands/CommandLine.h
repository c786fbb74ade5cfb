#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace CodecPolicyTool {

// The options that every command takes, before or after the command's name.
struct GlobalOptions {
    std::optional<std::string> storePath; // --store; never empty
    bool encoders = false;
    std::optional<std::string> codecList; // --codecs ID,ID...
    std::optional<std::string> codecFile; // --codecs-file FILE, "-" for standard input
    bool strict = false;
    std::optional<std::string> framework; // --framework: "ffmpeg" or "gstreamer"
    bool Gstreamer() const { return framework && *framework == "gstreamer"; }
};

// A command line as the user meant it, checked against the command's usage.
struct Invocation {
    GlobalOptions options;
    std::string command;                // empty when only --help or --version was asked for
    bool help = false;                  // print the help of command (of the program when command is empty)
    bool version = false;               // print the version
    std::vector<std::string> operands;  // the command's arguments, in order
    std::vector<std::string> arguments; // the whole command line after the program's name, as given
    std::set<std::string> flags;        // the command's own flags that were given, e.g. "--json"
    std::map<std::string, std::vector<std::string>> values; // each own option that takes a value, its values in order

    bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
    // The values given to the command's own option name, in order; none when it was not given.
    std::vector<std::string> Values(const std::string& name) const
    {
        const auto found = values.find(name);
        return found == values.end() ? std::vector<std::string>{} : found->second;
    }
};

// Parses the arguments after the program's name. Throws Refusal, in the tool's
// own words and naming the argument at fault, for anything the usage does not allow.
Invocation ParseCommandLine(const std::vector<std::string>& args);

// The same into invocation, which, when a Refusal is thrown, holds what was
// read up to it: the command's name and the flags given to it, so that a
// refusal can be answered in the form the command line asked for (--json).
void ParseCommandLine(const std::vector<std::string>& args, Invocation& invocation);

} // namespace CodecPolicyTool
