#pragma once

#include <Dravik/Host/CodecPolicy.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace CodecPolicyTool {

// Which store and which of its two policies a command works on.
struct Target {
    std::string storePath;
    bool defaultStore = false; // the folders above a default store are made when it is first written
    std::string prefix;
    bool encoders = false;    // the encoder policy, under prefix; else the decoder policy
    bool checkCoders = false; // the framework's registry is the catalogue, so coder names can be checked
};

// Throws Refusal unless the catalogue lists codecId.
void RequireKnownCodec(const std::string& codecId);

// Throws Refusal for a coder name that a name list cannot hold: empty, or with a comma or a space.
void RequireListableCoder(const std::string& coderName);

void ListCodecs(std::ostream& out);

// Loads the policy from the store and prints codecIds; without any, the
// catalogue's codecs that have a stored value, or all of them with all.
void ShowPolicy(const Target& target, const std::vector<std::string>& codecIds, bool all, bool json, std::ostream& out);

// Prints every stored key and value, in key order.
void DumpStore(const Target& target, std::ostream& out);

// Loads the policy, applies change, saves it, all in one store transaction, then prints each write.
void EditPolicy(const Target& target, const std::function<void(Dravik::Host::CodecPolicy&)>& change, std::ostream& out);

} // namespace CodecPolicyTool
