/*
 * Tells whether a container takes a codec, and gives a format's first name.
 */
#include <Dravik/Host/OutputFormats.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace Dravik::Host {

bool HoldsCodec(const AVOutputFormat& format, int codecId)
{
    // FFmpeg's negative answer, when it cannot tell, counts as no.
    return avformat_query_codec(&format, static_cast<AVCodecID>(codecId), FF_COMPLIANCE_NORMAL) == 1;
}

std::string FormatNameOf(const AVOutputFormat& format)
{
    const std::string names = format.name != nullptr ? format.name : "";
    return names.substr(0, names.find(','));
}

} // namespace Dravik::Host
