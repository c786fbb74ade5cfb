/*
 * Reads a stream's bit depth and chroma sampling from the first structure of its caps. For raw
 * video both come from GStreamer's description of the pixel format. For coded video a table of
 * profiles gives a first answer, and the explicit depth and chroma fields then override it where
 * they are present. What neither source tells stays at the defaults of StreamProperties.
 */
#include <Dravik/Host/GStreamerStreamProperties.h>

#include <gst/video/video-format.h>

#include <algorithm>
#include <cstring>

namespace Dravik::Host {
namespace {

// A row is found by media type and profile together, since names repeat: "main" means 8 bits for
// H.264 but leaves the depth open for AV1.
struct ProfileProperties {
    const char* mediaType;
    const char* profile;
    int bitDepth; // 0: the profile holds streams of more than one depth
    ChromaSampling chroma;
};

constexpr ChromaSampling YUV420 = ChromaSampling::Yuv420;
constexpr ChromaSampling YUV422 = ChromaSampling::Yuv422;
constexpr ChromaSampling YUV444 = ChromaSampling::Yuv444;
// In the table this stands both for gray profiles and for profiles that allow more than one
// sampling.
constexpr ChromaSampling UNKNOWN = ChromaSampling::Unknown;

// What every stream of a profile needs beyond the smaller profiles, as encoders label a stream by the smallest
// profile that holds it; the profile names of GStreamer 1.22's parsers.
constexpr ProfileProperties PROFILES[] = {
    {"video/x-h264", "constrained-baseline", 8, YUV420},
    {"video/x-h264", "baseline", 8, YUV420},
    {"video/x-h264", "main", 8, YUV420},
    {"video/x-h264", "extended", 8, YUV420},
    {"video/x-h264", "high", 8, YUV420},
    {"video/x-h264", "constrained-high", 8, YUV420},
    {"video/x-h264", "progressive-high", 8, YUV420},
    {"video/x-h264", "high-10", 10, YUV420},
    {"video/x-h264", "high-10-intra", 10, YUV420},
    {"video/x-h264", "progressive-high-10", 10, YUV420},
    {"video/x-h264", "high-4:2:2", 0, YUV422}, // 8 or 10 bits
    {"video/x-h264", "high-4:2:2-intra", 0, YUV422},
    {"video/x-h264", "high-4:4:4", 0, YUV444},
    {"video/x-h264", "high-4:4:4-intra", 0, YUV444},
    {"video/x-h264", "cavlc-4:4:4-intra", 0, YUV444},
    {"video/x-h265", "main", 8, YUV420},
    {"video/x-h265", "main-still-picture", 8, YUV420},
    {"video/x-h265", "main-intra", 8, YUV420},
    {"video/x-h265", "main-10", 10, YUV420},
    {"video/x-h265", "main-10-intra", 10, YUV420},
    {"video/x-h265", "main-12", 12, YUV420},
    {"video/x-h265", "main-12-intra", 12, YUV420},
    {"video/x-h265", "main-422-10", 0, YUV422}, // no 8-bit 4:2:2 profile: 8 or 10 bits
    {"video/x-h265", "main-422-10-intra", 0, YUV422},
    {"video/x-h265", "main-422-12", 12, YUV422},
    {"video/x-h265", "main-422-12-intra", 12, YUV422},
    {"video/x-h265", "main-444", 8, YUV444},
    {"video/x-h265", "main-444-intra", 8, YUV444},
    {"video/x-h265", "main-444-still-picture", 8, YUV444},
    {"video/x-h265", "main-444-10", 10, YUV444},
    {"video/x-h265", "main-444-10-intra", 10, YUV444},
    {"video/x-h265", "main-444-12", 12, YUV444},
    {"video/x-h265", "main-444-12-intra", 12, YUV444},
    {"video/x-h265", "main-444-16-intra", 16, YUV444},
    {"video/x-h265", "monochrome", 8, UNKNOWN},
    {"video/x-h265", "monochrome-10", 10, UNKNOWN},
    {"video/x-h265", "monochrome-12", 12, UNKNOWN},
    {"video/x-h265", "monochrome-16", 16, UNKNOWN},
    {"video/x-vp9", "0", 8, YUV420},
    {"video/x-vp9", "1", 8, UNKNOWN}, // 4:2:2, 4:4:0 or 4:4:4
    {"video/x-vp9", "2", 10, YUV420}, // 10 or 12 bits: at least the 10-bit variant's
    {"video/x-vp9", "3", 10, UNKNOWN},
    {"video/x-av1", "main", 0, YUV420}, // 8 or 10 bits
    {"video/mpeg", "4:2:2", 8, YUV422}, // MPEG-2's 4:2:2 profile: mpegvideoparse says no chroma-format
    {"video/x-av1", "high", 0, YUV444},
};

// A field parsers write as int or as unsigned; 0 when it is absent or of another type.
int IntegerField(const GstStructure* structure, const char* name)
{
    const GValue* value = gst_structure_get_value(structure, name);
    if (value == nullptr)
        return 0;
    // A negative value counts as absent, so callers need only test for more than 0.
    if (G_VALUE_HOLDS_INT(value))
        return std::max(0, g_value_get_int(value));
    // Capped before the cast, as a large unsigned value could turn negative as an int: 4294967295
    // becomes 64.
    if (G_VALUE_HOLDS_UINT(value))
        return static_cast<int>(std::min<guint>(g_value_get_uint(value), 64));
    return 0;
}

ChromaSampling ChromaOfFormat(const char* chromaFormat)
{
    // An absent field arrives here as null, which strcmp cannot take.
    if (chromaFormat == nullptr)
        return UNKNOWN;
    if (std::strcmp(chromaFormat, "4:2:0") == 0)
        return YUV420;
    if (std::strcmp(chromaFormat, "4:2:2") == 0)
        return YUV422;
    if (std::strcmp(chromaFormat, "4:4:4") == 0)
        return YUV444;
    return UNKNOWN;
}

// The first matching row wins: "video/x-h264" with "high-10" gives 10 bits and 4:2:0. A missing or
// unlisted profile gives the defaults, so that only the explicit fields decide.
StreamProperties OfProfile(const GstStructure* structure)
{
    const char* profile = gst_structure_get_string(structure, "profile");
    if (profile == nullptr)
        return {};
    for (const ProfileProperties& row : PROFILES)
        if (gst_structure_has_name(structure, row.mediaType) && std::strcmp(row.profile, profile) == 0)
            return {row.bitDepth, row.chroma};
    return {};
}

StreamProperties OfRawFormat(const GstStructure* structure)
{
    const char* name = gst_structure_get_string(structure, "format");
    // A missing name is kept away from the lookup. An unrecognised one yields the entry of the
    // UNKNOWN format and not null, so both are tested below.
    const GstVideoFormatInfo* info =
        name != nullptr ? gst_video_format_get_info(gst_video_format_from_string(name)) : nullptr;
    if (info == nullptr || GST_VIDEO_FORMAT_INFO_FORMAT(info) == GST_VIDEO_FORMAT_UNKNOWN)
        return {};
    StreamProperties properties;
    // The deepest component counts: RGB16 with 5, 6 and 5 bits gives 6.
    for (guint component = 0; component < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(info); ++component)
        properties.bitDepth =
            std::max(properties.bitDepth, static_cast<int>(GST_VIDEO_FORMAT_INFO_DEPTH(info, component)));
    // RGB carries full colour for each pixel, so it ranks with 4:4:4. A format that is neither RGB
    // nor YUV, such as GRAY8, keeps the default sampling.
    if (GST_VIDEO_FORMAT_INFO_IS_RGB(info)) {
        properties.chroma = YUV444;
    } else if (GST_VIDEO_FORMAT_INFO_IS_YUV(info)) {
        // The subsampling of the first chroma component, as a power of two across and down.
        const guint across = GST_VIDEO_FORMAT_INFO_W_SUB(info, 1);
        const guint down = GST_VIDEO_FORMAT_INFO_H_SUB(info, 1);
        // The values are shifts, so 1 halves and 0 keeps the size: NV12 has 1 and 1 and is 4:2:0,
        // YUY2 has 1 and 0 and is 4:2:2. Y41B has 2 across, a quarter of the width, and falls to
        // UNKNOWN.
        properties.chroma = across == 1 && down == 1   ? YUV420
                            : across == 1 && down == 0 ? YUV422
                            : across == 0 && down == 0 ? YUV444
                                                       : UNKNOWN;
    }
    return properties;
}

} // namespace

StreamProperties StreamPropertiesOfCaps(const GstCaps* caps)
{
    // ANY and empty caps have no structure at index 0 to read.
    if (caps == nullptr || gst_caps_is_any(caps) || gst_caps_is_empty(caps))
        return {};
    // Further structures are not looked at, so the answer fits caps that describe one stream and
    // not a list of alternatives.
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    if (gst_structure_has_name(structure, "video/x-raw"))
        return OfRawFormat(structure);
    // The profile goes first, because the fields below are to replace its values and not the other
    // way round.
    StreamProperties properties = OfProfile(structure);
    // The larger of the two, as a decoder has to handle both: luma 8 with chroma 10 gives 10.
    const int depth = std::max(IntegerField(structure, "bit-depth-luma"), IntegerField(structure, "bit-depth-chroma"));
    // 0 means that neither field is usable, and the profile's depth stands. Where the profile
    // leaves it open, as "high-4:2:2" does, a field of 10 fills it in.
    if (depth > 0)
        properties.bitDepth = depth;
    const ChromaSampling chroma = ChromaOfFormat(gst_structure_get_string(structure, "chroma-format"));
    // A chroma-format field always tells: "4:0:0" (gray) is none of the variants' samplings.
    if (gst_structure_has_field(structure, "chroma-format"))
        properties.chroma = chroma;
    return properties;
}

} // namespace Dravik::Host
