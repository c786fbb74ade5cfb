// A host on the FFmpeg host kit: FFmpeg's codec ids as the catalogue, a stored
// policy that disables one of a codec's decoders, and the candidates that leaves. Exits
// non-zero when the installed kit does not keep the disabled decoder out.

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/CodecCatalogue.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/MemorySettings.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

// This program is the host: its codec catalogue is FFmpeg's list of codec ids.
const std::vector<std::string>& Dravik::Conf::GetAllCodecIds()
{
    static const std::vector<std::string> codecIds = Dravik::Host::CatalogueOf(Dravik::Host::FFmpegRegistry::Shared());
    return codecIds;
}

int main()
{
    using Dravik::App::CodecPolicyController;
    using Dravik::Host::CoderDirection;

    const auto& registry = Dravik::Host::FFmpegRegistry::Shared();
    const auto found = std::find_if(registry.CodecIds().begin(), registry.CodecIds().end(), [&](const auto& id) {
        return registry.Coders(id, CoderDirection::Decoder).size() >= 2;
    });
    if (found == registry.CodecIds().end()) {
        std::cout << "FFmpeg host program: FAILED, FFmpeg lists no codec with two decoders\n";
        return 1;
    }
    // The registry's ids and names are views of FFmpeg's own strings; the policy keeps strings.
    const std::string codec(*found);
    const std::string disabled(registry.Coders(codec, CoderDirection::Decoder).front().name);

    Dravik::Host::MemorySettings settings;
    settings.SetValue("Decoders/Disabled/" + codec, disabled);
    const auto decoders = Dravik::Host::CodecPolicy::Create();
    Dravik::Host::RegisterCoders(*decoders, registry, CoderDirection::Decoder);
    CodecPolicyController::LoadFromSettings(decoders, CodecPolicyController::PREFIX_DECODER, settings);
    const auto selection = Dravik::Host::SelectCoders(Dravik::Host::ReadPolicyEntry(*decoders, codec),
                                                      registry.Coders(codec, CoderDirection::Decoder));
    const bool kept = std::any_of(selection.candidates.begin(), selection.candidates.end(),
                                  [&](const auto& candidate) { return candidate.name == disabled; });
    if (kept || !decoders->IsDisabled(codec, disabled)) {
        std::cout << "FFmpeg host program: FAILED, the disabled decoder " << disabled << " is still a candidate\n";
        return 1;
    }
    std::cout << "FFmpeg host program: " << registry.CodecIds().size() << " codec ids; " << codec
              << " without its disabled decoder " << disabled << " has " << selection.candidates.size()
              << " candidates\n";
    return 0;
}
