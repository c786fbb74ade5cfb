/*
 * Turns the codec ids given on the command line or in a catalogue file into a list, in the order
 * given and with duplicates kept. Each id passes through RequireStorableId, and the first bad one
 * ends the work with a Refusal, so a caller never gets a partial list. ReadCodecFile only chooses
 * the stream; ReadCodecIdLines does the reading for files and standard input alike.
 */
#include "text/CodecList.h"

#include "process/Refusal.h"
#include "text/Escaping.h"
#include "text/InputLimits.h"
#include "text/Shortening.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include <sys/stat.h>

namespace CodecPolicyTool {
namespace {

// Refuses codecId, saying where it came from, unless the store can key it.
void RequireStorableId(const std::string& codecId, const std::string& where)
{
    // The fault is a clause that starts with "it", so it reads on after the colon in this message.
    if (const std::optional<std::string> fault = CodecIdFault(codecId))
        throw Refusal(where + ": the codec id " + QuotedForMessage(codecId) + " cannot be used: " + *fault +
                      "; nothing changed");
}

} // namespace

std::vector<std::string> SplitCodecIds(const std::string& list)
{
    std::vector<std::string> codecIds;
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        // Without a further comma the count is huge and substr stops at the end of the list. "a,b"
        // gives "a" from 0 and "b" from 2; "a," starts its second id at the list's end, which
        // yields an empty id and a Refusal.
        codecIds.push_back(list.substr(start, comma - start));
        if (codecIds.back().empty())
            throw Refusal("--codecs holds an empty codec id");
        RequireStorableId(codecIds.back(), "--codecs");
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return codecIds;
}

std::vector<std::string> ReadCodecIdLines(std::istream& in, const std::string& source)
{
    std::vector<std::string> codecIds;
    std::string line;
    // Carried from call to call, since ReadBoundedLine measures the size of the whole input with
    // it.
    std::size_t consumed = 0;
    LineFault fault = LineFault::None;
    const std::string file = "--codecs-file " + ForTerminal(source);
    for (std::size_t number = 1; ReadBoundedLine(in, line, consumed, fault); ++number) {
        const std::string where = file + ": line " + std::to_string(number);
        if (fault == LineFault::PastFileLimit)
            throw Refusal(file + " is larger than " + std::to_string(MAX_CODEC_FILE_BYTES >> 20) +
                          " MiB, the most a catalogue file may hold; stopped reading at line " +
                          std::to_string(number));
        if (fault == LineFault::TooLong)
            throw Refusal(where + " is longer than " + std::to_string(MAX_CODEC_ID_BYTES) +
                          " bytes, the most a codec id may take; stopped reading there");
        if (line.empty())
            throw Refusal(where + " is empty; give one codec id per line");
        // A file with CRLF line ends is refused here: the '\r' stays in the line and counts as a
        // control character.
        RequireStorableId(line, where);
        codecIds.push_back(line);
    }
    // Checked before the empty list, so that an unreadable stream is not reported as one that
    // holds no codec id.
    if (in.bad())
        throw Refusal("--codecs-file " + ForTerminal(source) + ": cannot read it");
    if (codecIds.empty())
        throw Refusal("--codecs-file " + ForTerminal(source) + " holds no codec id");
    return codecIds;
}

std::vector<std::string> ReadCodecFile(const std::string& path)
{
    if (path == "-")
        return ReadCodecIdLines(std::cin, "- (standard input)");
    // Opening a folder for reading can succeed on POSIX systems, so it is caught here for a clear
    // message. If stat itself fails, the open below reports why.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw Refusal("--codecs-file " + ForTerminal(path) + " is a folder, not a file");
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw Refusal("--codecs-file " + ForTerminal(path) + ": cannot open it: " + std::strerror(errno));
    return ReadCodecIdLines(file, path);
}

} // namespace CodecPolicyTool
