/*
 * Settles which codec an output's video or audio streams are encoded to, either from the name the
 * user gave or from the output format's default. Both ways look the codec up among FFmpeg's
 * descriptors and then ask the registry for an encoder. A given name that fails a check ends in a
 * Refusal at once, while a default reports its trouble through its result or the refusal string
 * and leaves the decision to the caller. The helpers build the hints for these messages from the
 * codecs that this FFmpeg can encode and, where a format matters, that it holds.
 */
#include "frameworks/ffmpeg/OutputCodecs.h"

#include "frameworks/ffmpeg/Framework.h"
#include "process/Refusal.h"
#include "text/Shortening.h"
#include "text/Suggestions.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <vector>

namespace CodecPolicyTool {
namespace {

// The most codec names one message spells out; Some counts the rest, so eleven names read as eight
// and "and 3 more".
constexpr std::size_t CODECS_NAMED = 8;

std::string TypeName(AVMediaType type)
{
    // FFmpeg returns null for a type it has no name for, and a std::string must not be built from
    // null.
    const char* name = av_get_media_type_string(type);
    return name != nullptr ? name : "unknown";
}

// "an audio", "a video".
std::string WithArticle(const std::string& word)
{
    // Goes by the first letter alone, so the word must not be empty: front() on an empty string is
    // undefined. TypeName's "unknown" fallback gets "an".
    return (std::string("aeiou").find(word.front()) != std::string::npos ? "an " : "a ") + word;
}

// The codec ids of a media type that this FFmpeg can encode and, when format is given, that it holds.
std::vector<std::string> EncodableCodecs(AVMediaType type, const AVOutputFormat* format,
                                         const Dravik::Host::FFmpegRegistry& registry)
{
    std::vector<std::string> ids;
    for (const std::string_view id : registry.CodecIds()) {
        // The id is a string_view, which need not end in a null character, so it is copied into a
        // string for the C call. The temporary lives until the lookup has returned.
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(std::string(id).c_str());
        if (descriptor == nullptr || descriptor->type != type ||
            registry.Coders(id, Dravik::Host::CoderDirection::Encoder).empty())
            continue;
        if (format == nullptr || HoldsCodec(*format, descriptor->id))
            ids.emplace_back(id);
    }
    return ids;
}

std::string Some(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t at = 0; at < names.size() && at < CODECS_NAMED; ++at)
        text += (at == 0 ? "" : ", ") + names[at];
    if (names.size() > CODECS_NAMED)
        text += " and " + std::to_string(names.size() - CODECS_NAMED) + " more";
    return text;
}

// Ends the refusals about a format with what would work instead. The empty case has its own
// wording because Some would give no text at all.
std::string HoldsHint(AVMediaType type, const AVOutputFormat& format, const Dravik::Host::FFmpegRegistry& registry)
{
    const std::vector<std::string> held = EncodableCodecs(type, &format, registry);
    return held.empty() ? "; it holds no " + TypeName(type) + " codec this FFmpeg can encode"
                        : "; it holds " + Some(held);
}

} // namespace

std::string GivenOutputCodec(const std::string& name, AVMediaType type, const char* option,
                             const AVOutputFormat& format, const Dravik::Host::FFmpegRegistry& registry)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(name.c_str());
    if (descriptor == nullptr || descriptor->type != type) {
        // Without a format, so the suggestion may be a codec that this output cannot hold; a run
        // with that name then meets the format check below.
        const std::vector<std::string> known = EncodableCodecs(type, nullptr, registry);
        std::string message =
            std::string(option) + ": " + QuotedForMessage(name) + " is no " + TypeName(type) + " codec FFmpeg knows";
        // The name is a real codec of another type, which is more useful to say than that it is
        // unknown: aac given for video is reported as an audio codec, not a video one.
        if (descriptor != nullptr)
            message = std::string(option) + ": " + QuotedForMessage(name) + " is " +
                      WithArticle(TypeName(descriptor->type)) + " codec, not " + WithArticle(TypeName(type)) + " one";
        const std::optional<std::string> suggestion = SuggestCodec(name, known, CodecLongNames(known));
        throw Refusal(message + (suggestion ? DidYouMean(suggestion) : " (`codec-policy codecs` lists the codec ids)"));
    }
    // From here on the descriptor's own name is used, and the encoder is checked before the
    // format, so a codec that fails both is refused for its missing encoder.
    if (registry.Coders(descriptor->name, Dravik::Host::CoderDirection::Encoder).empty())
        throw Refusal(std::string(option) + ": this FFmpeg has no encoder for " + descriptor->name +
                      " (`codec-policy codecs` shows which codecs have encoders)");
    // FFmpeg cannot tell for some formats: their muxer judges the stream when the header is written.
    if (avformat_query_codec(&format, descriptor->id, FF_COMPLIANCE_NORMAL) == 0)
        throw Refusal(std::string(option) + ": the " + FormatNameOf(format) + " format cannot hold " +
                      descriptor->name + HoldsHint(type, format, registry));
    return descriptor->name;
}

OutputCodec DefaultOutputCodec(AVMediaType type, const char* option, const AVOutputFormat& format,
                               const Dravik::Host::FFmpegRegistry& registry, std::string& refusal)
{
    // Any type other than video gets the audio default, so call this for video and audio only.
    const AVCodecID id = type == AVMEDIA_TYPE_VIDEO ? format.video_codec : format.audio_codec;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
    // No default is not an error: the empty codec id leaves the streams out, the second member
    // says why, and refusal stays untouched. WAV, for example, has no default video codec.
    if (id == AV_CODEC_ID_NONE || descriptor == nullptr)
        return {{},
                "the " + FormatNameOf(format) + " format has no default " + TypeName(type) + " codec; " + option +
                    " CODEC gives one"};
    // The codec is still returned below, so the caller has to look at refusal before using it. It
    // is only written here, never cleared, and must therefore be empty on entry.
    if (registry.Coders(descriptor->name, Dravik::Host::CoderDirection::Encoder).empty())
        refusal = "the " + FormatNameOf(format) + " format's default " + TypeName(type) + " codec, " +
                  descriptor->name + ", has no encoder in this FFmpeg; give " + option + " CODEC" +
                  HoldsHint(type, format, registry);
    return {descriptor->name, {}};
}

} // namespace CodecPolicyTool
