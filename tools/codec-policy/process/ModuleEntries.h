#pragma once

// What every module's entry table begins with, so that the program refuses a
// module built for another version before it calls anything in it.
namespace CodecPolicyTool {

struct ModuleStamp {
    const char* version; // CODEC_POLICY_VERSION of the build that made the module
};

} // namespace CodecPolicyTool

// A module's entry table is one object with C linkage, looked up by this name.
#define CODEC_POLICY_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
