// A host on the GStreamer host kit: the codecs of GStreamer's registry as its
// own catalogue, the decoders of the first codec that has several, in
// GStreamer's order, and a stored policy that disables the first of them,
// turned into ranks and applied. Exits non-zero when the installed kit lists
// the decoders in another order than their ranks give, or the ranks do not
// take the disabled decoder out of what decodebin plugs.

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/CodecCatalogue.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/GStreamerRegistry.h>
#include <Dravik/Host/MemorySettings.h>
#include <Dravik/Host/PolicyRanks.h>

#include <gst/gst.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

const Dravik::Host::GStreamerRegistry* registry = nullptr;

unsigned RankOf(const std::string& element)
{
    GstElementFactory* factory = gst_element_factory_find(element.c_str());
    if (factory == nullptr)
        return GST_RANK_NONE;
    const unsigned rank = gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory));
    gst_object_unref(factory);
    return rank;
}

} // namespace

// This program is the host: its codec catalogue is the codecs of GStreamer's registry.
const std::vector<std::string>& Dravik::Conf::GetAllCodecIds() { return registry->CodecIds(); }

int main()
{
    gst_init(nullptr, nullptr);
    int status = 0;
    {
        const Dravik::Host::GStreamerRegistry elements;
        registry = &elements;
        std::string codecId;
        std::vector<std::string> decoders;
        for (const std::string& id : elements.CodecIds()) {
            decoders.clear();
            for (const Dravik::Host::CoderInfo& coder : elements.Coders(id, Dravik::Host::CoderDirection::Decoder))
                if (!coder.experimental)
                    decoders.emplace_back(coder.name);
            if (decoders.size() >= 2) {
                codecId = id;
                break;
            }
        }
        if (codecId.empty()) {
            std::cerr << "no codec has two decoders of a rank decodebin plugs\n";
            return 1;
        }
        for (std::size_t i = 1; i < decoders.size(); ++i)
            if (RankOf(decoders[i - 1]) < RankOf(decoders[i])) {
                std::cerr << decoders[i - 1] << " is listed before " << decoders[i] << ", of a higher rank\n";
                status = 1;
            }

        Dravik::Host::MemorySettings settings;
        settings.SetValue("Decoders/Disabled/" + codecId, decoders.front());
        const auto policy = Dravik::Host::CodecPolicy::Create();
        Dravik::Host::RegisterCoders(*policy, elements, Dravik::Host::CoderDirection::Decoder);
        Dravik::App::CodecPolicyController::LoadFromSettings(policy, Dravik::App::CodecPolicyController::PREFIX_DECODER,
                                                             settings);
        const Dravik::Host::PolicyRanks ranks = Dravik::Host::RanksOfPolicy(*policy, elements);
        Dravik::Host::ApplyRanks(ranks);
        if (RankOf(decoders.front()) >= GST_RANK_MARGINAL) {
            std::cerr << "disabled " << decoders.front() << " keeps rank " << RankOf(decoders.front()) << '\n';
            status = 1;
        }
        std::cout << "GStreamer host kit: " << codecId << " decoders " << decoders.size() << ", disabled "
                  << decoders.front() << " as " << Dravik::Host::RankString(ranks) << '\n';
        registry = nullptr;
    }
    gst_deinit();
    return status;
}
