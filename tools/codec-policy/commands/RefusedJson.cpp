/*
 * Writes the JSON documents that stand in for a command's normal report when it is refused before
 * its work. Text goes through ForJson, and what is not known is written as null, so the keys stay
 * the same however early the refusal came.
 */
#include "commands/RefusedJson.h"

#include "text/Escaping.h"

#include <ostream>

namespace CodecPolicyTool {

namespace {

std::string JsonTextOrNull(const std::string& text) { return text.empty() ? "null" : ForJson(text); }

// A refused invocation may have too few operands, so the index is tested first: `transcode in.mkv`
// gives "in.mkv" as input and null as output.
std::string OperandOrNull(const Invocation& invocation, std::size_t index)
{
    return index < invocation.operands.size() ? JsonTextOrNull(invocation.operands[index]) : "null";
}

} // namespace

void PrintFilesRefusedJson(const Invocation&, const std::string&, const std::string& message, std::ostream& out)
{
    out << "{\n  \"error\": " << ForJson(message) << ",\n  \"files\": []\n}\n";
}

void PrintRefusedTranscodeJson(const Invocation& invocation, const std::string& storePath, const std::string& message,
                               std::ostream& out)
{
    out << "{\n  \"store\": " << JsonTextOrNull(storePath) << ",\n  \"input\": " << OperandOrNull(invocation, 0)
        << ",\n  \"output\": " << OperandOrNull(invocation, 1)
        << ",\n  \"format\": null,\n  \"written\": false,\n  \"error\": " << ForJson(message)
        << ",\n  \"streams\": []\n}\n";
}

} // namespace CodecPolicyTool
