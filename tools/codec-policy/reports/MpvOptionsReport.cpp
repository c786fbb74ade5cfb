// codec-policy export --mpv: the stored decoder policy as mpv's options, with a note per choice they cannot express.

#include "frameworks/ffmpeg/Framework.h"

#include "reports/MpvOptions.h"
#include "reports/SelectionReport.h"
#include "store/StoreAccess.h"
#include "text/Escaping.h"
#include "text/Shortening.h"

#include <Dravik/Conf/CodecCatalogue.h>
#include <Dravik/Host/CodecVariants.h>
#include <Dravik/Host/FFmpegRegistry.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace CodecPolicyTool {
namespace {

// Expects FFmpeg's own codec name without a variant suffix, because the descriptor lookup matches
// whole names: "hevc" gives Video, while "hevc.10bit" would find no descriptor and fall to Other.
// Subtitle and data codecs are Other too.
MpvMediaKind KindOf(const std::string& codecId)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(codecId.c_str());
    if (descriptor == nullptr)
        return MpvMediaKind::Other;
    if (descriptor->type == AVMEDIA_TYPE_VIDEO)
        return MpvMediaKind::Video;
    return descriptor->type == AVMEDIA_TYPE_AUDIO ? MpvMediaKind::Audio : MpvMediaKind::Other;
}

} // namespace

void PrintMpvOptions(const Target& target, MpvOptionsForm form, std::ostream& out, std::ostream& err)
{
    NoteMissingStore(target, err);
    const Dravik::Host::FFmpegRegistry& registry = Dravik::Host::FFmpegRegistry::Shared();
    const auto policy = Dravik::Host::CodecPolicy::Create();
    Dravik::Host::RegisterCoders(*policy, registry, Dravik::Host::CoderDirection::Decoder);
    LoadStoredPolicy(target, policy);

    std::vector<MpvCodecPolicy> codecs;
    for (const std::string& codecId : Dravik::Conf::GetAllCodecIds()) {
        const Dravik::Host::CodecPolicyEntry entry = Dravik::Host::ReadPolicyEntry(*policy, codecId);
        // A codec with none of the three aspects stored adds nothing, so it never reaches the
        // option building.
        if (entry.order.empty() && entry.disabled.empty() && entry.exclusive.empty())
            continue;
        // The policy is read under the full stored id, but FFmpeg knows the codec only by its base
        // name, so both the decoder list and the media kind are looked up with the suffix cut off.
        const std::string base(Dravik::Host::BaseCodecId(codecId));
        const Dravik::Host::CoderList listed = registry.Coders(base, Dravik::Host::CoderDirection::Decoder);
        codecs.push_back({codecId, KindOf(base), listed, SelectCodersNamingGStreamer(*policy, codecId, listed, false)});
    }
    const MpvOptions options = MpvOptionsOf(codecs);
    if (form == MpvOptionsForm::Arguments) {
        // Each argument is quoted on its own and then joined with a space, so the line can be
        // pasted after a command name in a shell.
        std::string line;
        for (const std::string& argument : MpvArguments(options))
            line += (line.empty() ? "" : " ") + ForShell(argument);
        out << line << '\n';
    } else {
        for (const std::string& line : MpvConfigLines(options))
            out << ForTerminal(line) << '\n';
    }
    // Notes go to err, which leaves out holding nothing but options when it is redirected to a
    // configuration file.
    for (const std::string& note : options.notes)
        err << "codec-policy: note: " << ForMessage(note) << '\n';
}

} // namespace CodecPolicyTool
