// The tool's command table against everything made or written from it: the
// help texts, the parser, the manual page and the bash completion. A command
// or an option that one of them lacks, or that only one of them has, fails here.

#include "commands/CommandTable.h"
#include "commands/CommandLine.h"
#include "commands/HelpText.h"
#include "text/TextWidth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace CodecPolicyTool;
using Names = std::set<std::string>;

// Splits at newlines and keeps blank lines, which the search for the end of the "Commands:" block
// relies on. A final newline adds no extra entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A file that cannot be opened gives an empty string, not an error. A manual page read that way
// simply has no entries, so the usage test asserts that it found some before it compares.
std::string ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Lower(std::string text)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char outside ASCII may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Splits at any run of white space. Blank text gives an empty list, so callers that take front()
// or back() need text with at least one word.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::vector<std::string> HelpTopics()
{
    std::vector<std::string> topics{""};
    for (const Command* command : CommandTable())
        topics.push_back(command->name);
    return topics;
}

// A usage as the help prints it after "codec-policy ".
std::string UsageLine(const Command& command, const std::string& usage)
{
    return command.name + (usage.empty() ? "" : " " + usage);
}

// The option names of a help row such as "-h, --help" or "--store PATH".
std::vector<std::string> OptionNames(const std::string& row)
{
    std::vector<std::string> names;
    // The word is a copy because its comma is cut off. "-h, --help" gives "-h" and "--help";
    // "--store PATH" gives "--store" alone, as PATH does not start with a hyphen.
    for (std::string word : Words(row)) {
        if (!word.empty() && word.back() == ',')
            word.pop_back();
        if (word.rfind("-", 0) == 0)
            names.push_back(word);
    }
    return names;
}

// The options that completing "-" after command should offer: every long option it takes.
Names LongOptionsOf(const Command* command)
{
    Names names;
    for (const OptionHelp& option : GlobalOptionTable())
        for (const std::string& name : OptionNames(option.name))
            if (name.size() > 2 && name.rfind("--", 0) == 0)
                names.insert(name);
    if (command == nullptr)
        return names;
    // Refused options go out before the command's own flags come in, so a flag that shares its
    // name with a refused global option is still expected.
    for (const RefusedOption& refused : command->refused)
        names.erase(refused.name);
    for (const OptionHelp& flag : command->flags)
        names.insert(flag.name);
    return names;
}

TEST(CommandTable, EveryLineOfEveryHelpFitsEightyColumns)
{
    for (const std::string& topic : HelpTopics())
        for (const std::string& line : LinesOf(HelpText(topic)))
            EXPECT_LE(DisplayWidth(line), 80u) << "help " << topic << ": " << line;
}

TEST(CommandTable, TheProgramsHelpListsEachCommandOnOneLineInTableOrder)
{
    // Scripts and the package check read the block under "Commands:" one command a line.
    const std::vector<std::string> lines = LinesOf(HelpText(""));
    auto line = std::find(lines.begin(), lines.end(), "Commands:");
    // Must stop the test here: the next statement steps past this line, which is not allowed at
    // the end of the list.
    ASSERT_NE(line, lines.end());
    // The block runs from the line after the heading to the first blank line, or to the end of the
    // text if there is none.
    std::vector<std::string> listed(++line, std::find(line, lines.end(), ""));
    // The loop uses an index into the listed rows to reach into the table, so a difference in size
    // has to end the test first.
    ASSERT_EQ(listed.size(), CommandTable().size()) << testing::PrintToString(listed);
    for (std::size_t index = 0; index < listed.size(); ++index) {
        // "  NAME", spaces, then the summary.
        const std::string& row = listed[index];
        const std::string head = "  " + CommandTable()[index]->name + " ";
        const std::string& summary = CommandTable()[index]->summary;
        // The size test comes first so that the subtractions after it cannot wrap below zero. For
        // the name "dump", head is 7 characters long; with a summary of 10 the row needs at least
        // 18, which leaves one or more characters between the two, and these must all be spaces.
        const bool laidOut =
            row.size() > head.size() + summary.size() && row.rfind(head, 0) == 0 &&
            row.compare(row.size() - summary.size(), summary.size(), summary) == 0 &&
            row.substr(head.size(), row.size() - head.size() - summary.size()).find_first_not_of(' ') ==
                std::string::npos;
        EXPECT_TRUE(laidOut) << row;
    }
}

TEST(CommandTable, EachCommandsHelpShowsItsUsagesItsOptionsAndWhatItRefuses)
{
    for (const Command* command : CommandTable()) {
        SCOPED_TRACE(command->name);
        const std::string help = HelpText(command->name);
        // The newline at the end makes the usage reach the end of its line, so a help line that
        // carries on with more arguments does not match.
        for (const std::string& usage : command->usages)
            EXPECT_THAT(help, testing::HasSubstr("codec-policy " + UsageLine(*command, usage) + "\n"));
        // The leading newline and two spaces tie the flag to the start of a row, and the three
        // spaces after it keep a longer name or a different placeholder from matching.
        for (const OptionHelp& flag : command->flags)
            EXPECT_THAT(help,
                        testing::HasSubstr("\n  " + flag.name + (flag.value.empty() ? "" : " " + flag.value) + "   "));
        // Just the first word of the refusal's help is looked for, after one or more spaces, so
        // that help must not be blank.
        for (const RefusedOption& refused : command->refused)
            EXPECT_THAT(help, testing::ContainsRegex("\n  " + refused.name + " +" + Words(refused.help).front()));
        EXPECT_NE(command->check, nullptr);
        EXPECT_NE(command->run, nullptr);
        EXPECT_FALSE(command->summary.empty());
        EXPECT_NE(command->summary.back(), '.') << "the help adds the full stop";
    }
}

TEST(CommandTable, UsagesNameExactlyTheCommandsOwnOptions)
{
    for (const Command* command : CommandTable()) {
        SCOPED_TRACE(command->name);
        Names inUsages;
        for (const std::string& usage : command->usages)
            for (std::string word : Words(usage)) {
                // Brackets mark optional parts and are stripped wherever they stand in the word:
                // "[--json]" counts as "--json".
                word.erase(std::remove_if(word.begin(), word.end(), [](char c) { return c == '[' || c == ']'; }),
                           word.end());
                if (word.rfind("--", 0) == 0)
                    inUsages.insert(word);
            }
        Names flags;
        for (const OptionHelp& flag : command->flags)
            flags.insert(flag.name);
        // Comparing sets catches a difference in either direction: an option in a usage with no
        // flag row, and a flag row no usage mentions. An option that several usages share counts
        // once.
        EXPECT_EQ(inUsages, flags);
    }
}

TEST(CommandTable, TheParserTakesEveryGlobalOptionTheHelpLists)
{
    for (const OptionHelp& option : GlobalOptionTable())
        for (const std::string& name : OptionNames(option.name)) {
            SCOPED_TRACE(name);
            // For "--store PATH" the last word is neither the name nor another option, so a value
            // is added. For "-h, --help" the last word starts with a hyphen, so "-h" is parsed
            // without one.
            std::vector<std::string> args{"dump", name};
            // A placeholder after the name means the option takes a value.
            if (Words(option.name).back() != name && Words(option.name).back().rfind("-", 0) != 0)
                args.push_back("value");
            EXPECT_NO_THROW(ParseCommandLine(args));
        }
}

// The manual page's roff, read as far as the page's own markup goes: the font
// macros and the escapes for a hyphen, a backslash and a font change.
class ManualPage {
public:
    struct Entry {
        std::string section;    // .SH
        std::string subsection; // .SS
        std::string tag;        // the line after .TP, as the page shows it
        std::string body;       // the text under the tag, up to the next entry or heading
    };

    // Reads the page line by line as a small state machine. A .TP makes the next line a tag, which
    // opens an entry under the current headings; later lines add to its body until a heading, .TP
    // or .PP closes it.
    explicit ManualPage(const std::string& roff)
    {
        bool tagNext = false;
        std::string section;
        std::string subsection;
        for (const std::string& line : LinesOf(roff)) {
            const std::string macro = line.substr(0, line.find(' '));
            if (macro == ".SH" || macro == ".SS" || macro == ".TP" || macro == ".PP")
                entry_ = nullptr;
            if (macro == ".SH") {
                section = Rendered(line);
                // A subsection belongs to the section it stands in, so a new section must not
                // inherit the last one.
                subsection.clear();
            } else if (macro == ".SS") {
                subsection = Rendered(line);
            } else if (macro == ".TP") {
                tagNext = true;
            } else if (tagNext) {
                entries.push_back({section, subsection, Rendered(line), ""});
                // push_back may move the entries, so the pointer is taken afresh after it. The .TP
                // before this tag has already cleared the old one.
                entry_ = &entries.back();
                tagNext = false;
            } else if (entry_ != nullptr && line.rfind(".\\\"", 0) != 0) {
                // The space stands for the line break, so a phrase such as "is refused" is found
                // even when the source breaks it over two lines.
                entry_->body += Rendered(line) + " ";
            } else if (section == "SYNOPSIS" && !line.empty() && line[0] == '.') {
                synopsis += Rendered(line) + " ";
            }
        }
    }

    std::vector<Entry> entries;
    std::string synopsis;

private:
    static std::string Unescaped(const std::string& text)
    {
        // Turns "\fB\-\-json\fR" into "--json". A font change is taken to have a one-letter name,
        // and a backslash at the very end is kept as it is.
        std::string plain;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at] != '\\' || at + 1 == text.size()) {
                plain += text[at];
            } else if (text[at + 1] == 'f') {
                at += 2; // \fI, \fB, \fR
            } else {
                plain += text[at + 1] == 'e' ? '\\' : text[at + 1]; // \- and \e
                ++at;
            }
        }
        return plain;
    }

    // A macro line's arguments, each either a word or a "quoted string".
    static std::vector<std::string> Arguments(const std::string& text)
    {
        std::vector<std::string> arguments;
        for (std::size_t at = 0; at < text.size();) {
            if (text[at] == ' ') {
                ++at;
            } else if (text[at] == '"') {
                // Without a closing quote, end is npos: the argument takes the rest of the text,
                // and setting at to npos ends the loop. The last plain word below ends it the same
                // way.
                const std::size_t end = text.find('"', at + 1);
                arguments.push_back(text.substr(at + 1, end - at - 1));
                at = end == std::string::npos ? end : end + 1;
            } else {
                const std::size_t end = text.find(' ', at);
                arguments.push_back(text.substr(at, end - at));
                at = end;
            }
        }
        return arguments;
    }

    static std::string Rendered(const std::string& line)
    {
        if (line.empty() || line[0] != '.')
            return Unescaped(line);
        const std::size_t space = line.find(' ');
        // For ".SH OPTIONS" the space is at 3, so two characters from 1 give "SH". Without a space
        // the count is npos and the rest of the line is the name.
        const std::string macro = line.substr(1, space == std::string::npos ? space : space - 1);
        const std::vector<std::string> arguments =
            Arguments(space == std::string::npos ? std::string() : line.substr(space + 1));
        // Two-letter font macros alternate fonts and join their arguments; the others take them as words.
        const bool alternating = macro.size() == 2 && std::string("BIR").find(macro[0]) != std::string::npos &&
                                 std::string("BIR").find(macro[1]) != std::string::npos;
        std::string text;
        // With .BI, the arguments \-\-store and " PATH" join to "--store PATH", the space coming
        // from inside the quotes; with .B, a space is put between them. Escapes are resolved after
        // joining.
        for (const std::string& argument : arguments)
            text += (text.empty() || alternating ? "" : " ") + argument;
        return Unescaped(text);
    }

    // The entry that body text goes to, or null between entries. It points into entries and is
    // used only while the constructor runs.
    Entry* entry_ = nullptr;
};

ManualPage ReadManualPage() { return ManualPage(ReadFile(CODEC_POLICY_MAN_PAGE)); }

TEST(CommandTable, TheManualPageDescribesEachUsageOfEachCommandUnderItsKind)
{
    std::map<std::string, std::string> expected; // usage, in lower case, and its subsection
    for (const Command* command : CommandTable())
        for (const std::string& usage : command->usages)
            expected[Lower(UsageLine(*command, usage))] = command->kind == CommandKind::Edits ? "Editing" : "Reading";
    std::map<std::string, std::string> described;
    // Looping over a data member of the temporary keeps the whole page alive until the loop ends.
    // An accessor that returned a reference would not.
    for (const ManualPage::Entry& entry : ReadManualPage().entries)
        if (entry.section == "COMMANDS")
            described[Lower(entry.tag)] = entry.subsection;
    ASSERT_FALSE(described.empty()) << "no entries under COMMANDS in " << CODEC_POLICY_MAN_PAGE;
    EXPECT_EQ(described, expected);
}

TEST(CommandTable, TheManualPageSaysWhichGlobalOptionsACommandRefuses)
{
    const ManualPage page = ReadManualPage();
    for (const Command* command : CommandTable())
        for (const RefusedOption& refused : command->refused) {
            std::string body;
            // A command with several usages has several entries, so their bodies are joined and
            // the refusal may stand in any of them.
            for (const ManualPage::Entry& entry : page.entries)
                if (entry.section == "COMMANDS" && Words(entry.tag).front() == command->name)
                    body += entry.body;
            EXPECT_THAT(body, testing::HasSubstr(refused.name + " is refused")) << command->name;
        }
}

TEST(CommandTable, TheManualPageDescribesEachGlobalOptionAndNoOther)
{
    Names expected;
    for (const OptionHelp& option : GlobalOptionTable())
        expected.insert(Lower(option.name));
    Names described;
    const ManualPage page = ReadManualPage();
    for (const ManualPage::Entry& entry : page.entries)
        if (entry.section == "OPTIONS")
            described.insert(Lower(entry.tag));
    EXPECT_EQ(described, expected);

    // The synopsis names only global options and commands of the table.
    ASSERT_FALSE(page.synopsis.empty());
    Names globals;
    for (const OptionHelp& option : GlobalOptionTable())
        for (const std::string& name : OptionNames(option.name))
            globals.insert(name);
    for (const std::string& word : Words(page.synopsis)) {
        if (word.rfind("-", 0) == 0) {
            EXPECT_EQ(globals.count(word), 1u) << word;
        }
    }
    const Command& help = *FindCommand("help");
    // Only the expected text is put in lower case here, so the synopsis itself has to show this
    // usage in lower case.
    EXPECT_THAT(page.synopsis, testing::HasSubstr(Lower("codec-policy " + UsageLine(help, help.usages.front()))));
}

// What the bash completion offers for words, the last one being completed.
// bash-completion's own helpers are stood in for: the line is split at spaces only, and, as
// bash-completion does, '@' is no word break (hostcomplete off).
Names Completions(const std::vector<std::string>& words)
{
    // The script sits in single quotes, so the shell popen starts leaves its variables to bash.
    // "completion" becomes $0 and the path $1, which shift drops. For the words "help" and "",
    // three arguments remain with the program's name, and COMP_CWORD is 2, the empty word.
    std::string command =
        "bash -c '"
        "_init_completion() { words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; "
        "cur=${words[cword]}; prev=${words[cword - 1]}; split=false; }; "
        "_filedir() { :; }; compopt() { :; }; shopt -u hostcomplete; "
        "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
        "_codec_policy; printf \"%s\\n\" \"${COMPREPLY[@]}\"' completion '" CODEC_POLICY_COMPLETION "' codec-policy";
    // Quoting keeps an empty word as an argument of its own. The words must not contain a single
    // quote themselves.
    for (const std::string& word : words)
        command += " '" + word + "'";
    Names offered;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return offered;
    std::string output;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, read);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    // With nothing to offer, printf still prints one empty line. Dropping it makes that result
    // equal to an empty set.
    for (const std::string& line : LinesOf(output))
        if (!line.empty())
            offered.insert(line);
    return offered;
}

TEST(CommandTable, TheCompletionOffersEachCommandAndNoOther)
{
    Names names;
    for (const Command* command : CommandTable())
        names.insert(command->name);
    EXPECT_EQ(Completions({""}), names);
    EXPECT_EQ(Completions({"help", ""}), names);
    // A global option before the command must not stop the commands from being offered.
    EXPECT_EQ(Completions({"--encoders", ""}), names);
}

TEST(CommandTable, TheCompletionOffersTheOptionsEachCommandTakes)
{
    EXPECT_EQ(Completions({"-"}), LongOptionsOf(nullptr));
    for (const Command* command : CommandTable()) {
        SCOPED_TRACE(command->name);
        EXPECT_EQ(Completions({command->name, "-"}), LongOptionsOf(command));
    }
}

// Where a coder name goes, order, disable and enable offer the classes too; exclusive, one coder, does not.
TEST(CommandTable, TheCompletionOffersTheClassesOfCodersWhereAClassMayGo)
{
    const Names classes{"@hardware", "@native", "@software", "@wrapper"};
    for (const char* command : {"order", "disable", "enable"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Completions({command, "hevc", "@"}), classes);
        // A class can also follow a coder already named, and the letters typed so far narrow the
        // offer.
        EXPECT_EQ(Completions({command, "hevc", "hevc", "@s"}), Names{"@software"});
    }
    EXPECT_EQ(Completions({"exclusive", "hevc", "@"}), Names{});
}

} // namespace
