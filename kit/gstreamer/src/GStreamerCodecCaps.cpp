// The one table from GStreamer's caps to codec ids, written from the caps the
// elements of GStreamer 1.22 declare (gst-inspect-1.0 shows them).

#include <Dravik/Host/GStreamerCodecCaps.h>

#include <algorithm>
#include <iterator>
#include <utility>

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

// The table's caps, parsed once and kept for the whole process, as GStreamer keeps its own static caps.
const std::vector<std::pair<std::string, GstCaps*>>& ParsedTable()
{
    // The first caller parses the table, and C++ makes other threads that arrive meanwhile wait
    // for it. Nothing unrefs these caps, so the pointers stay good for later callers on any
    // thread.
    static const std::vector<std::pair<std::string, GstCaps*>> parsed = [] {
        std::vector<std::pair<std::string, GstCaps*>> rows;
        for (const CodecCaps& row : TABLE)
            rows.emplace_back(row.codecId, gst_caps_from_string(row.caps));
        return rows;
    }();
    return parsed;
}

} // namespace

// Tests for intersection, not equality, so fields a row does not name, such as width or rate, do
// not stop a match.
std::string CodecIdOfCaps(const GstCaps* caps)
{
    // ANY intersects every row and would otherwise come out as the first one, h264. EMPTY can meet
    // no row.
    if (caps == nullptr || gst_caps_is_any(caps) || gst_caps_is_empty(caps))
        return {};
    for (const auto& [codecId, rowCaps] : ParsedTable())
        if (gst_caps_can_intersect(caps, rowCaps))
            return codecId;
    return {};
}

// Goes on through the whole table where CodecIdOfCaps stops at the first match, because a pad
// template may cover several codecs.
std::vector<std::string> CodecIdsOfCaps(const GstCaps* caps)
{
    std::vector<std::string> codecIds;
    if (caps == nullptr || gst_caps_is_any(caps) || gst_caps_is_empty(caps))
        return codecIds;
    // Several rows can share an id, so an id already found is skipped before its caps are
    // compared. For example, audio/mpeg with mpegversion 4 and no stream-format meets the aac_latm
    // row and both aac rows, since a field absent on one side does not prevent an intersection;
    // the result is aac_latm, aac.
    for (const auto& [codecId, rowCaps] : ParsedTable())
        if (std::find(codecIds.begin(), codecIds.end(), codecId) == codecIds.end() &&
            gst_caps_can_intersect(caps, rowCaps))
            codecIds.push_back(codecId);
    return codecIds;
}

} // namespace Dravik::Host
