// The one table from GStreamer's caps to codec ids, written from the caps the
// elements of GStreamer 1.22 declare (gst-inspect-1.0 shows them).

#include <Dravik/Host/GStreamerCodecCaps.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace Dravik::Host {
namespace {

// One row: a codec id and caps in the syntax gst_caps_from_string reads. Narrow rows must stand
// before wider ones: caps with wmvversion 3 and format WVC1 meet both the vc1 and the wmv3 row,
// and come out as vc1 because that row is first.
struct CodecCaps {
    const char* codecId;
    const char* caps;
};

// A codec may take several rows; the first row a stream's caps meet names its codec.
constexpr CodecCaps TABLE[] = {
    {"h264", "video/x-h264"},
    {"hevc", "video/x-h265"},
    {"vp8", "video/x-vp8"},
    {"vp9", "video/x-vp9"},
    {"av1", "video/x-av1"},
    {"theora", "video/x-theora"},
    {"mpeg1video", "video/mpeg, mpegversion=(int)1, systemstream=(boolean)false"},
    {"mpeg2video", "video/mpeg, mpegversion=(int)2, systemstream=(boolean)false"},
    {"mpeg4", "video/mpeg, mpegversion=(int)4, systemstream=(boolean)false"},
    {"mpeg4", "video/x-divx, divxversion=(int)[ 4, 5 ]"},
    {"msmpeg4v3", "video/x-divx, divxversion=(int)3"},
    {"h263", "video/x-h263"},
    {"vc1", "video/x-wmv, wmvversion=(int)3, format=(string)WVC1"},
    {"wmv3", "video/x-wmv, wmvversion=(int)3"},
    {"wmv2", "video/x-wmv, wmvversion=(int)2"},
    {"wmv1", "video/x-wmv, wmvversion=(int)1"},
    {"dvvideo", "video/x-dv, systemstream=(boolean)false"},
    {"mjpeg", "image/jpeg"},
    {"png", "image/png"},
    {"webp", "image/webp"},
    {"jpeg2000", "image/x-j2c"},
    {"jpeg2000", "image/x-jpc"},
    {"jpeg2000", "image/jp2"},
    {"prores", "video/x-prores"},
    {"opus", "audio/x-opus"},
    {"vorbis", "audio/x-vorbis"},
    {"flac", "audio/x-flac"},
    {"mp1", "audio/mpeg, mpegversion=(int)1, layer=(int)1"},
    {"mp2", "audio/mpeg, mpegversion=(int)1, layer=(int)2"},
    {"mp3", "audio/mpeg, mpegversion=(int)1, layer=(int)3"},
    {"aac_latm", "audio/mpeg, mpegversion=(int)4, stream-format=(string)loas"},
    {"aac", "audio/mpeg, mpegversion=(int){ 2, 4 }, stream-format=(string){ raw, adts, adif }"},
    {"aac", "audio/mpeg, mpegversion=(int){ 2, 4 }"},
    {"ac3", "audio/x-ac3"},
    {"ac3", "audio/ac3"},
    {"ac3", "audio/x-private1-ac3"},
    {"eac3", "audio/x-eac3"},
    {"dts", "audio/x-dts"},
    {"dts", "audio/x-private1-dts"},
    {"alac", "audio/x-alac"},
    {"wavpack", "audio/x-wavpack"},
    {"speex", "audio/x-speex"},
    {"amr_nb", "audio/AMR"},
    {"amr_wb", "audio/AMR-WB"},
    {"gsm", "audio/x-gsm"},
    {"gsm_ms", "audio/ms-gsm"},
    {"pcm_alaw", "audio/x-alaw"},
    {"pcm_mulaw", "audio/x-mulaw"},
    {"wmav1", "audio/x-wma, wmaversion=(int)1"},
    {"wmav2", "audio/x-wma, wmaversion=(int)2"},
    {"sbc", "audio/x-sbc"},
    {"dvd_subtitle", "subpicture/x-dvd"},
};

struct ParsedRow {
    std::string codecId;
    GstCaps* caps;
    std::vector<GQuark> names; // the media types of its structures
};

// The media types of caps' structures: caps meet only where two structures have the same one.
std::vector<GQuark> MediaTypesOf(const GstCaps* caps)
{
    std::vector<GQuark> names;
    for (guint at = 0; at < gst_caps_get_size(caps); ++at)
        names.push_back(gst_structure_get_name_id(gst_caps_get_structure(caps, at)));
    return names;
}

// The table's caps, parsed once and kept for the whole process, as GStreamer keeps its own static caps.
const std::vector<ParsedRow>& ParsedTable()
{
    static const std::vector<ParsedRow> parsed = [] {
        std::vector<ParsedRow> rows;
        for (const CodecCaps& row : TABLE) {
            GstCaps* caps = gst_caps_from_string(row.caps);
            rows.push_back({row.codecId, caps, MediaTypesOf(caps)});
        }
        return rows;
    }();
    return parsed;
}

// Whether caps can meet the row's: the media types first, so that most rows cost no intersection.
bool Meets(const GstCaps* caps, const std::vector<GQuark>& mediaTypes, const ParsedRow& row)
{
    return std::find_first_of(mediaTypes.begin(), mediaTypes.end(), row.names.begin(), row.names.end()) !=
               mediaTypes.end() &&
           gst_caps_can_intersect(caps, row.caps);
}

} // namespace

std::string CodecIdOfCaps(const GstCaps* caps)
{
    if (caps == nullptr || gst_caps_is_any(caps) || gst_caps_is_empty(caps))
        return {};
    const std::vector<GQuark> mediaTypes = MediaTypesOf(caps);
    for (const ParsedRow& row : ParsedTable())
        if (Meets(caps, mediaTypes, row))
            return row.codecId;
    return {};
}

std::vector<std::string> CodecIdsOfCaps(const GstCaps* caps)
{
    std::vector<std::string> codecIds;
    if (caps == nullptr || gst_caps_is_any(caps) || gst_caps_is_empty(caps))
        return codecIds;
    const std::vector<GQuark> mediaTypes = MediaTypesOf(caps);
    for (const ParsedRow& row : ParsedTable())
        if (std::find(codecIds.begin(), codecIds.end(), row.codecId) == codecIds.end() && Meets(caps, mediaTypes, row))
            codecIds.push_back(row.codecId);
    return codecIds;
}

std::vector<std::string> TableCodecIds()
{
    std::vector<std::string> codecIds;
    for (const CodecCaps& row : TABLE)
        if (std::find(codecIds.begin(), codecIds.end(), row.codecId) == codecIds.end())
            codecIds.emplace_back(row.codecId);
    return codecIds;
}

std::vector<std::string> MediaTypesOfCodec(std::string_view codecId)
{
    std::vector<std::string> mediaTypes;
    for (const CodecCaps& row : TABLE) {
        // Each row is one structure, whose name runs to the first comma.
        const std::string_view caps(row.caps);
        const std::string mediaType(caps.substr(0, caps.find(',')));
        if (row.codecId == codecId && std::find(mediaTypes.begin(), mediaTypes.end(), mediaType) == mediaTypes.end())
            mediaTypes.push_back(mediaType);
    }
    return mediaTypes;
}

} // namespace Dravik::Host
