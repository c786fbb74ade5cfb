/*
 * Splits and builds the settings keys of the two policies, decoder and encoder, which differ in
 * the controller's prefix. ParsePolicyKey and PolicyKeyName are inverses for keys with a known
 * aspect and a non-empty codec id, so a change to the layout has to be made in both.
 */
#include "store/PolicyKeys.h"

#include <Dravik/App/CodecPolicyController.h>

#include <algorithm>

namespace CodecPolicyTool {

using Dravik::App::CodecPolicyController;

const std::vector<std::string>& PolicyAspects()
{
    static const std::vector<std::string> aspects{"Order", "Disabled", "Exclusive"};
    return aspects;
}

std::optional<PolicyKey> ParsePolicyKey(std::string_view key)
{
    for (const bool encoders : {false, true}) {
        const std::string& prefix =
            encoders ? CodecPolicyController::PREFIX_ENCODER : CodecPolicyController::PREFIX_DECODER;
        if (key.substr(0, prefix.size()) != prefix)
            continue;
        const std::string_view section = key.substr(prefix.size());
        // The extra 1 is the '/', and the strict comparison demands at least one byte of codec id.
        // A section "Order/aac" has 9 bytes against 6 and gives "aac", while "Order/" is no policy
        // key.
        for (const std::string& aspect : PolicyAspects())
            if (section.size() > aspect.size() + 1 && section.substr(0, aspect.size()) == aspect &&
                section[aspect.size()] == '/')
                return PolicyKey{encoders, aspect, std::string(section.substr(aspect.size() + 1))};
    }
    return std::nullopt;
}

std::string PolicyKeyName(bool encoders, const std::string& aspect, const std::string& codecId)
{
    return (encoders ? CodecPolicyController::PREFIX_ENCODER : CodecPolicyController::PREFIX_DECODER) + aspect + "/" +
           codecId;
}

} // namespace CodecPolicyTool
