#pragma once

#include "commands/CommandLine.h"

#include <iosfwd>
#include <string>

namespace CodecPolicyTool {

// The document of a probe or a decode refused or failed before it read a file: its error and no files.
void PrintFilesRefusedJson(const Invocation& invocation, const std::string& storePath, const std::string& message,
                           std::ostream& out);

// The document of a transcode turned down before its work, with why; the store is null when it was not known yet.
void PrintRefusedTranscodeJson(const Invocation& invocation, const std::string& storePath, const std::string& message,
                               std::ostream& out);

} // namespace CodecPolicyTool
