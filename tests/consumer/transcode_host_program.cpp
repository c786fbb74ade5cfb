// A host that transcodes through the FFmpeg host kit's PolicyTranscoder alone:
// a short picture file it writes itself becomes h264 in Matroska under an
// encoder policy, with the first candidate encoder made to fail at its third
// frame. Exits non-zero unless that encoder is passed over with its reason,
// the next candidate encodes every frame, and the output is in place.

#include <Dravik/App/CodecPolicyController.h>
#include <Dravik/Conf/CodecCatalogue.h>
#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/FFmpegEncoderOpener.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/MediaInput.h>
#include <Dravik/Host/MemorySettings.h>
#include <Dravik/Host/PolicyTranscoder.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <vector>

// This program is the host: its codec catalogue is FFmpeg's list of codec ids.
const std::vector<std::string>& Dravik::Conf::GetAllCodecIds()
{
    static const std::vector<std::string> codecIds = Dravik::Host::CatalogueOf(Dravik::Host::FFmpegRegistry::Shared());
    return codecIds;
}

namespace {

constexpr int FRAMES = 10;

// YUV4MPEG2 needs no encoder: a text header, then each picture's planes after a FRAME line.
bool WritePictures(const std::string& path)
{
    constexpr int WIDTH = 64;
    constexpr int HEIGHT = 48;
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W" << WIDTH << " H" << HEIGHT << " F25:1 Ip A1:1 C420jpeg\n";
    for (int frame = 0; frame < FRAMES; ++frame) {
        out << "FRAME\n";
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                out.put(static_cast<char>((x + y + frame * 8) & 0xff));
        out << std::string(2 * (WIDTH / 2) * (HEIGHT / 2), '\x80');
    }
    return static_cast<bool>(out.flush());
}

boost::intrusive_ptr<Dravik::Host::CodecPolicy> Policy(Dravik::Host::CoderDirection direction,
                                                       const std::string& prefix)
{
    Dravik::Host::MemorySettings settings;
    auto policy = Dravik::Host::CodecPolicy::Create();
    Dravik::Host::RegisterCoders(*policy, Dravik::Host::FFmpegRegistry::Shared(), direction);
    Dravik::App::CodecPolicyController::LoadFromSettings(policy, prefix, settings);
    return policy;
}

int Fail(const std::string& why)
{
    std::cout << "transcode host program: FAILED, " << why << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    using Dravik::App::CodecPolicyController;
    using Dravik::Host::CoderDirection;
    // The encoders' own banners say nothing this check needs.
    av_log_set_level(AV_LOG_WARNING);
    const std::string folder = argc > 1 ? argv[1] : ".";
    const std::string source = folder + "/pictures.y4m";
    const std::string target = folder + "/transcoded.mkv";
    if (!WritePictures(source))
        return Fail("cannot write " + source);

    const auto& registry = Dravik::Host::FFmpegRegistry::Shared();
    const auto decoders = Policy(CoderDirection::Decoder, CodecPolicyController::PREFIX_DECODER);
    const auto encoders = Policy(CoderDirection::Encoder, CodecPolicyController::PREFIX_ENCODER);
    const auto selection = Dravik::Host::SelectCoders(Dravik::Host::ReadPolicyEntry(*encoders, "h264"),
                                                      registry.Coders("h264", CoderDirection::Encoder));
    if (selection.candidates.size() < 2)
        return Fail("FFmpeg lists fewer than two h264 encoders");
    const std::string failing = selection.candidates.front().name;

    const Dravik::Host::MediaInput input(source);
    Dravik::Host::TranscodeOutput output;
    output.path = target;
    output.video = {"h264", ""};
    output.audio = {"", "no sound in the input"};
    Dravik::Host::PolicyTranscoderSettings settings;
    settings.inputName = source;
    settings.openEncoder = Dravik::Host::WithSimulatedEncoderFailure(Dravik::Host::OpenFFmpegEncoder, failing, 3);
    Dravik::Host::PolicyTranscoder transcoder(input, output, *decoders, *encoders, registry, settings);
    const Dravik::Host::TranscodeRecord record = transcoder.Run();

    if (!record.written)
        return Fail("not written: " + record.failure + record.readError + record.writeError);
    if (record.streams.size() != 1 || !record.streams[0].encoded)
        return Fail("the picture stream was not encoded");
    const Dravik::Host::EncodingRecord& encoding = record.streams[0].encoding;
    if (encoding.passedOver.empty() || encoding.passedOver.front().name != failing ||
        encoding.passedOver.front().reason.empty())
        return Fail(failing + " was not passed over with its reason");
    if (encoding.encoder == failing || encoding.framesIn != FRAMES || encoding.packetsOut == 0)
        return Fail("the encoder in use is " + encoding.encoder + ", which took " + std::to_string(encoding.framesIn) +
                    " frames and gave " + std::to_string(encoding.packetsOut) + " packets");
    struct stat written {};
    if (stat(target.c_str(), &written) != 0 || written.st_size == 0)
        return Fail(target + " is not there");
    std::cout << "transcode host program: " << failing << " passed over (" << encoding.passedOver.front().reason
              << "); " << encoding.encoder << " encoded " << encoding.framesIn << " frames into " << target << "\n";
    return 0;
}
