/*
 * Carries a codec policy between the settings store and a JSON document. One path parses the
 * store's keys into a PolicyDocument and prints it; the other parses JSON text, checks its format
 * and version, and then reads each direction into the same structure. Both paths take the aspect
 * names from PolicyAspects, so what is printed can be read back. Reading stops at the first
 * problem with a Refusal that names the line.
 */
#include "store/PolicyDocument.h"

#include "process/Refusal.h"
#include "store/PolicyKeys.h"
#include "text/Escaping.h"
#include "text/JsonReader.h"

#include <algorithm>

namespace CodecPolicyTool {
namespace {

void PrintDirection(const char* name, const std::optional<DirectionValues>& direction, std::ostream& out)
{
    out << "  \"" << name << "\": {";
    // A direction that is absent and one that is empty print alike, as {}. Read back, that gives a
    // direction that is present and empty.
    if (!direction || direction->empty()) {
        out << "}";
        return;
    }
    const char* codecSeparator = "\n";
    for (const auto& [codecId, values] : *direction) {
        out << codecSeparator << "    " << ForJson(codecId) << ": {";
        const char* aspectSeparator = "\n";
        // Follows the order of PolicyAspects, not the alphabetical order of the map, and an aspect
        // outside that list is not written.
        for (const std::string& aspect : PolicyAspects()) {
            const auto found = values.aspects.find(aspect);
            if (found == values.aspects.end())
                continue;
            out << aspectSeparator << "      " << ForJson(aspect) << ": " << ForJson(found->second);
            aspectSeparator = ",\n";
        }
        out << "\n    }";
        codecSeparator = ",\n";
    }
    out << "\n  }";
}

// Never returns, so callers can use a value right after the check that would have refused it.
[[noreturn]] void Refuse(std::size_t line, const std::string& reason)
{
    throw Refusal("line " + std::to_string(line) + ": " + reason);
}

DirectionValues ReadDirection(const std::string& name, const JsonValue& value)
{
    if (value.kind != JsonValue::Kind::Object)
        Refuse(value.line, "\"" + name + "\" must be an object of codecs, not " + JsonKindName(value.kind));
    DirectionValues direction;
    for (const auto& [codecId, codec] : value.members) {
        if (codec.kind != JsonValue::Kind::Object)
            Refuse(codec.line,
                   "the codec " + ForJson(codecId) + " must be an object of aspects, not " + JsonKindName(codec.kind));
        CodecValues values;
        // Kept so that a later complaint about this codec can still name its place in the
        // document.
        values.line = codec.line;
        for (const auto& [aspect, stored] : codec.members) {
            const auto& aspects = PolicyAspects();
            if (std::find(aspects.begin(), aspects.end(), aspect) == aspects.end())
                Refuse(stored.line, "unknown aspect " + ForJson(aspect) + " of the codec " + ForJson(codecId) +
                                        " (an aspect is Order, Disabled or Exclusive)");
            if (stored.kind != JsonValue::Kind::String)
                Refuse(stored.line, "the value of " + ForJson(aspect) + " of the codec " + ForJson(codecId) +
                                        " must be a string, not " + JsonKindName(stored.kind));
            values.aspects.emplace(aspect, stored.text);
        }
        direction.emplace(codecId, std::move(values));
    }
    return direction;
}

} // namespace

PolicyDocument StoredPolicyDocument(const Dravik::Host::SqliteSettings& store)
{
    PolicyDocument document;
    // Both directions are created up front: the loop below dereferences them, and a store without
    // a policy gives two empty directions, not absent ones.
    document.decoders.emplace();
    document.encoders.emplace();
    for (const auto& [key, value] : store.Entries())
        if (const auto parsed = ParsePolicyKey(key))
            (parsed->encoders ? *document.encoders : *document.decoders)[parsed->codecId].aspects[parsed->aspect] =
                value;
    return document;
}

void PrintPolicyDocument(const PolicyDocument& document, std::ostream& out)
{
    out << "{\n  \"format\": " << ForJson(POLICY_DOCUMENT_FORMAT) << ",\n  \"version\": " << POLICY_DOCUMENT_VERSION
        << ",\n";
    PrintDirection("decoders", document.decoders, out);
    out << ",\n";
    PrintDirection("encoders", document.encoders, out);
    out << "\n}\n";
}

PolicyDocument ReadPolicyDocument(std::string_view text)
{
    JsonValue root;
    try {
        root = ReadJson(text);
    } catch (const JsonSyntaxError& error) {
        // Turns the parser's error into the same "line N" form as the other refusals.
        Refuse(error.Line(), "not a JSON document: " + error.Reason());
    }
    if (root.kind != JsonValue::Kind::Object)
        Refuse(root.line, std::string("the document must be an object, not ") + JsonKindName(root.kind));
    const JsonValue* format = root.Member("format");
    // Checked before the version and the members, so that some other JSON file is refused as not
    // being a policy at all. A missing member has no line of its own, so the document's line is
    // named.
    if (format == nullptr || format->kind != JsonValue::Kind::String || format->text != POLICY_DOCUMENT_FORMAT)
        Refuse(format == nullptr ? root.line : format->line,
               std::string("not a codec policy: its \"format\" must be \"") + POLICY_DOCUMENT_FORMAT + "\"");
    const JsonValue* version = root.Member("version");
    // The number is compared as text with "1", so one whose text is "1.0" is refused. A missing
    // version is reported as "none".
    if (version == nullptr || version->kind != JsonValue::Kind::Number ||
        version->text != std::to_string(POLICY_DOCUMENT_VERSION))
        Refuse(version == nullptr ? root.line : version->line,
               "a document of version " + (version == nullptr ? std::string("none") : ForJson(version->text)) +
                   ", and this codec-policy reads version " + std::to_string(POLICY_DOCUMENT_VERSION));
    PolicyDocument document;
    // A direction that the document does not mention stays unset, which differs from one given as
    // {}.
    for (const auto& [name, value] : root.members) {
        if (name == "decoders")
            document.decoders = ReadDirection(name, value);
        else if (name == "encoders")
            document.encoders = ReadDirection(name, value);
        else if (name != "format" && name != "version")
            Refuse(value.line, "unknown member " + ForJson(name) +
                                   " (a document holds format, version, decoders and "
                                   "encoders)");
    }
    return document;
}

} // namespace CodecPolicyTool
