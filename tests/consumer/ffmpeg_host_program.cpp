// A host on the FFmpeg host kit: FFmpeg's codec ids as its own catalogue, the
// decoders of a codec that has several, listed in FFmpeg's order, and a stored
// policy that disables the first of them. Exits non-zero when the installed kit
// lists other decoders or another order than libavcodec itself, or does not
// keep the disabled decoder out of the candidates.

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/CodecCatalogue.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/MemorySettings.h>
#include <Dravik/Host/PolicyDecoder.h>
#include <Dravik/Host/PolicyEncoder.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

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

namespace {

// libavcodec's own answer, without the kit: the decoders of codecId in the order it offers them.
std::vector<std::string> LibavcodecDecoders(const std::string& codecId)
{
    std::vector<std::string> names;
    void* iteration = nullptr;
    while (const AVCodec* coder = av_codec_iterate(&iteration)) {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(coder->id);
        if (av_codec_is_decoder(coder) != 0 && descriptor != nullptr && codecId == descriptor->name)
            names.emplace_back(coder->name);
    }
    return names;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string line;
    for (const auto& name : names)
        line += (line.empty() ? "" : " ") + name;
    return line;
}

} // namespace

int main()
{
    using Dravik::App::CodecPolicyController;
    using Dravik::Host::CoderDirection;

    const auto& registry = Dravik::Host::FFmpegRegistry::Shared();
    // An experimental decoder is a candidate only when the policy names it: none here, to keep the rest plain.
    const auto found = std::find_if(registry.CodecIds().begin(), registry.CodecIds().end(), [&](const auto& id) {
        const auto coders = registry.Coders(id, CoderDirection::Decoder);
        return coders.size() >= 2 &&
               std::none_of(coders.begin(), coders.end(), [](const auto& coder) { return coder.experimental; });
    });
    if (found == registry.CodecIds().end()) {
        std::cout << "FFmpeg host program: FAILED, FFmpeg lists no codec with two decoders that are not experimental\n";
        return 1;
    }
    // The registry's ids and names are views of FFmpeg's own strings; the policy keeps strings.
    const std::string codec(*found);
    std::vector<std::string> listed;
    for (const auto& coder : registry.Coders(codec, CoderDirection::Decoder))
        listed.emplace_back(coder.name);
    if (listed != LibavcodecDecoders(codec)) {
        std::cout << "FFmpeg host program: FAILED, the kit lists the decoders of " << codec << " as " << Joined(listed)
                  << ", libavcodec as " << Joined(LibavcodecDecoders(codec)) << "\n";
        return 1;
    }
    const std::string disabled = listed.front();

    Dravik::Host::MemorySettings settings;
    settings.SetValue("Decoders/Disabled/" + codec, disabled);
    const auto decoders = Dravik::Host::CodecPolicy::Create();
    Dravik::Host::RegisterCoders(*decoders, registry, CoderDirection::Decoder);
    CodecPolicyController::LoadFromSettings(decoders, CodecPolicyController::PREFIX_DECODER, settings);
    const auto selection = Dravik::Host::SelectCoders(Dravik::Host::ReadPolicyEntry(*decoders, codec),
                                                      registry.Coders(codec, CoderDirection::Decoder));
    std::vector<std::string> candidates;
    for (const auto& candidate : selection.candidates)
        candidates.push_back(candidate.name);
    // Disabling one decoder takes it out and leaves the others in FFmpeg's order.
    const std::vector<std::string> rest(listed.begin() + 1, listed.end());
    if (candidates != rest || !decoders->IsDisabled(codec, disabled)) {
        std::cout << "FFmpeg host program: FAILED, with " << disabled << " disabled the candidates are "
                  << Joined(candidates) << ", not " << Joined(rest) << "\n";
        return 1;
    }
    // The whole-stream decoder takes the same policy: an empty stream drains at once, without a failure.
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (parameters == nullptr)
        return 1;
    parameters->codec_type = avcodec_find_decoder_by_name(rest.front().c_str())->type;
    parameters->codec_id = avcodec_find_decoder_by_name(rest.front().c_str())->id;
    Dravik::Host::PolicyDecoder decoder(*parameters, AVRational{1, 1000}, *decoders, registry);
    avcodec_parameters_free(&parameters);
    AVFrame* frame = av_frame_alloc();
    const bool drained = decoder.SendPacket(nullptr) == 0 && decoder.ReceiveFrame(frame) == AVERROR_EOF;
    av_frame_free(&frame);
    if (decoder.Selection().candidates.size() != candidates.size() || !drained || !decoder.Failure().empty()) {
        std::cout << "FFmpeg host program: FAILED, the policy decoder of " << codec << " has "
                  << decoder.Selection().candidates.size() << " candidates, drained: " << drained << "\n";
        return 1;
    }
    // The encoder side converts what its encoder does not take, through swresample: floats into 16-bit sound.
    const auto encoders = Dravik::Host::CodecPolicy::Create();
    Dravik::Host::RegisterCoders(*encoders, registry, CoderDirection::Encoder);
    Dravik::Host::PolicyEncoder encoder("pcm_s16le", AVRational{1, 48000}, *encoders, registry);
    AVFrame* sound = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool encoded = sound != nullptr && packet != nullptr;
    if (encoded) {
        sound->format = AV_SAMPLE_FMT_FLTP;
        sound->sample_rate = 48000;
        av_channel_layout_default(&sound->ch_layout, 2);
        sound->nb_samples = 480;
        sound->pts = 0;
        encoded = av_frame_get_buffer(sound, 0) >= 0 &&
                  av_samples_set_silence(sound->extended_data, 0, 480, 2, AV_SAMPLE_FMT_FLTP) >= 0;
    }
    encoded = encoded && encoder.SendFrame(sound) == 0 && encoder.SendFrame(nullptr) == 0 &&
              encoder.ReceivePacket(packet) == 0 && packet->size == 480 * 2 * 2;
    av_packet_free(&packet);
    av_frame_free(&sound);
    if (!encoded || encoder.Current() != "pcm_s16le" || !encoder.Converts()) {
        std::cout << "FFmpeg host program: FAILED, the policy encoder of pcm_s16le ran " << encoder.Current()
                  << ", converting: " << encoder.Converts() << ", failure: " << encoder.Failure() << "\n";
        return 1;
    }
    std::cout << "FFmpeg host program: " << registry.CodecIds().size() << " codec ids; the decoders of " << codec
              << " in FFmpeg's order: " << Joined(listed) << "; with " << disabled
              << " disabled the candidates are: " << Joined(candidates) << "\n";
    return 0;
}
