#pragma once

#include <string>

namespace CodecPolicyTool {

// Which store and which of its two policies a command works on.
struct Target {
    std::string storePath;
    bool defaultStore = false; // the folders above a default store are made when it is first written
    std::string prefix;
    bool encoders = false;    // the encoder policy, under prefix; else the decoder policy
    bool checkCoders = false; // the framework's registry is the catalogue, so coder names can be checked
    bool gstreamer = false;   // --framework gstreamer: coder names are GStreamer's elements
    // The catalogue is to be the codec ids the store holds keys for, set where the store is read.
    bool storedCatalogue = false;
};

} // namespace CodecPolicyTool
