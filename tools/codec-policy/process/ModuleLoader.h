#pragma once

#include <string>

// The tool's FFmpeg and GStreamer sides are shared modules that the program
// loads only for a command that uses one, so that every other command starts
// without binding either framework's libraries.
namespace CodecPolicyTool {

// Where a module is looked for: $CODEC_POLICY_MODULE_DIR when set, else the
// folder that the install places beside the program's own (the build tree
// mirrors it).
std::string ModuleFolder();

// The address of the module's entry table `symbol`, from `fileName` in
// ModuleFolder(), loaded on the first call and kept for the process. Throws
// Refusal when the file is missing (naming the package that ships it), when
// it cannot be loaded (with the loader's words) or when it was built for
// another version of the program.
const void* LoadModuleEntries(const std::string& fileName, const char* symbol, const std::string& framework);

} // namespace CodecPolicyTool
