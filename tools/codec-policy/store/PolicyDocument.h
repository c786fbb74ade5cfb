#pragma once

#include <Dravik/Host/SqliteSettings.h>

#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace CodecPolicyTool {

// The stored policy of one codec: each aspect's value byte for byte as
// stored, and the document line it came from (0 for one read from a store).
struct CodecValues {
    std::size_t line = 0;
    std::map<std::string, std::string> aspects; // "Order", "Disabled", "Exclusive"
};

// Every codec of one direction that has a stored value, by codec id.
using DirectionValues = std::map<std::string, CodecValues>;

// A whole stored policy as export --json writes it and import reads it; a
// direction that a document leaves out is none.
struct PolicyDocument {
    std::optional<DirectionValues> decoders;
    std::optional<DirectionValues> encoders;
};

constexpr const char* POLICY_DOCUMENT_FORMAT = "codec-policy";
constexpr int POLICY_DOCUMENT_VERSION = 1;

// Both directions of store as it holds them, every key of either policy included, whatever its value.
PolicyDocument StoredPolicyDocument(const Dravik::Host::SqliteSettings& store);

// The document as JSON: {"format", "version", "decoders": {CODEC: {ASPECT: VALUE}}, "encoders": {...}}.
void PrintPolicyDocument(const PolicyDocument& document, std::ostream& out);

// Reads a document that PrintPolicyDocument wrote (or a person, in that
// shape). Throws Refusal, "line N: reason", for malformed JSON, another
// format or version, an unknown member or aspect, or a value that is not a
// string; codec ids are the caller's to check.
PolicyDocument ReadPolicyDocument(std::string_view text);

} // namespace CodecPolicyTool
