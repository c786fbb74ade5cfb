// The mpv options export --mpv makes of codecs' decoder policies, and the notes on what mpv's global lists lose.

#include "reports/MpvOptions.h"

#include <Dravik/Host/CoderSelection.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using CodecPolicyTool::MpvCodecPolicy;
using CodecPolicyTool::MpvMediaKind;
using Dravik::Host::CodecPolicyEntry;
using Dravik::Host::CoderInfo;

// Decoders as FFmpeg's registry lists them here: each decoder followed by its hardware paths.
const std::map<std::string, std::vector<CoderInfo>>& Listed()
{
    // The order within each codec matters: the expected lists leave out whatever already follows
    // from it. A name with a plus is a decoder on a hardware API. The mp3 entry puts mp3float
    // first, so asking for mp3 needs a list, while h264 before h264_v4l2m2m needs none. The last
    // flag is set for sonic alone, the experimental decoder of the cases below.
    static const std::map<std::string, std::vector<CoderInfo>> listed = {
        {"h264",
         {{"h264"},
          {"h264+cuda", true},
          {"h264+vaapi", true},
          {"h264_v4l2m2m", true, false, true},
          {"h264_cuvid", true, false, true}}},
        {"hevc", {{"hevc"}, {"hevc+cuda", true}, {"hevc+vaapi", true}, {"hevc_cuvid", true, false, true}}},
        {"vp9", {{"vp9"}, {"vp9+vaapi", true}, {"libvpx-vp9", false, false, true}}},
        {"mp3", {{"mp3float"}, {"mp3"}}},
        {"sonic", {{"sonic", false, false, false, true}}},
        {"opus", {{"opus"}, {"libopus", false, false, true}}},
    };
    return listed;
}

// One stored policy; the id may carry a variant after a dot, as in hevc.10bit.
struct Stored {
    std::string codecId;
    CodecPolicyEntry entry;
};

// Builds the input of MpvOptionsOf from a stored policy, with the real SelectCoders making the
// selection, so the cases below test the two together.
MpvCodecPolicy Policy(const Stored& stored)
{
    // For hevc.10bit the dot is at 4, which leaves hevc. Without a dot, find gives npos and substr
    // returns the whole id.
    const std::string base = stored.codecId.substr(0, stored.codecId.find('.'));
    const auto found = Listed().find(base);
    MpvCodecPolicy codec;
    codec.codecId = stored.codecId;
    // Whatever is not one of these audio codecs counts as video, the unknown foo included. A codec
    // of another kind has to be built by hand.
    codec.kind = base == "mp3" || base == "opus" || base == "sonic" ? MpvMediaKind::Audio : MpvMediaKind::Video;
    // For a codec that is not in the list, listed stays empty, which is how foo comes to be
    // reported as having no decoder.
    if (found != Listed().end())
        codec.listed = found->second;
    // The selection is made from the listed decoders, so they have to be filled in first.
    codec.selection = Dravik::Host::SelectCoders(stored.entry, codec.listed);
    return codec;
}

// This helper and the two after it each fill one part of an entry, in the order Order, Disabled,
// Exclusive, and leave the others empty.
CodecPolicyEntry Order(std::vector<std::string> names) { return {std::move(names), {}, {}}; }
CodecPolicyEntry Disabled(std::set<std::string> names) { return {{}, std::move(names), {}}; }
CodecPolicyEntry Exclusive(std::string name) { return {{}, {}, std::move(name)}; }

TEST(MpvOptions, EachPolicyBecomesTheListsThatMakeMpvTryItsCandidatesInOrder)
{
    // The policies are given in store order, which matters: it decides a tie between hardware APIs
    // and the order of the joined lists and notes.
    struct Case {
        const char* what;
        std::vector<Stored> stored;
        std::vector<std::string> lines; // mpv.conf's
        std::vector<std::string> notes;
    };
    // The hardware API is chosen by counting the codecs that put it first. In the per-codec case
    // vaapi has h264 and vp9 against cuda's hevc, so vaapi-copy wins 2 to 1, and hevc still joins
    // hwdec-codecs through its second path. With one codec each, h264's cuda wins as the earlier.
    // With no API chosen, hwdec is no and the hwdec-codecs line is absent. A path that is dropped
    // gets a note when the policy's Order names it: disabling h264 drops h264+vaapi without one.
    const Case cases[] = {
        {"nothing stored", {}, {"vd=", "ad=", "hwdec=no"}, {}},
        {"mpv's own order already is the policy's",
         {{"h264", Order({"h264", "h264_v4l2m2m"})}},
         {"vd=", "ad=", "hwdec=no"},
         {}},
        // mpv tries the rest of the codec's decoders after the list in its own order, which is the policy's.
        {"a wrapper first", {{"vp9", Order({"libvpx-vp9"})}}, {"vd=libvpx-vp9", "ad=", "hwdec=no"}, {}},
        {"audio goes to ad",
         {{"mp3", Order({"mp3"})}, {"opus", Order({"libopus"})}},
         {"vd=", "ad=mp3,libopus", "hwdec=no"},
         {}},
        // The candidates now begin with hardware paths; a disabled decoder goes last, where mpv still opens it.
        {"the native decoder disabled",
         {{"h264", Disabled({"h264"})}},
         {"vd=h264_v4l2m2m,h264_cuvid", "ad=", "hwdec=nvdec-copy", "hwdec-codecs=h264"},
         {"h264: mpv still opens h264 after the decoders listed before fail to open: its lists cannot leave a "
          "decoder out"}},
        {"a disabled decoder that mpv's order puts last needs no list",
         {{"h264", Disabled({"h264_cuvid"})}},
         {"vd=", "ad=", "hwdec=no"},
         {"h264: mpv still opens h264_cuvid after the decoders listed before fail to open: its lists cannot leave a "
          "decoder out"}},
        {"an exclusive decoder passes over the others, which mpv still opens",
         {{"vp9", Exclusive("libvpx-vp9")}},
         {"vd=libvpx-vp9", "ad=", "hwdec=no"},
         {"vp9: mpv still opens vp9 after the decoders listed before fail to open: its lists cannot leave a decoder "
          "out"}},
        {"hardware paths first, on one API",
         {{"h264", Order({"h264+vaapi"})}, {"hevc", Order({"hevc+vaapi", "hevc"})}},
         {"vd=", "ad=", "hwdec=vaapi-copy", "hwdec-codecs=h264,hevc"},
         {}},
        {"the API most codecs put first wins",
         {{"h264", Order({"h264+vaapi"})}, {"hevc", Order({"hevc+cuda"})}, {"vp9", Order({"vp9+vaapi"})}},
         {"vd=", "ad=", "hwdec=vaapi-copy", "hwdec-codecs=h264,vp9"},
         {"hevc: hevc+cuda is left out: mpv takes one hardware API for every codec, here vaapi-copy"}},
        {"of APIs as many codecs put first, the earlier codec's",
         {{"h264", Order({"h264+cuda"})}, {"hevc", Order({"hevc+vaapi"})}},
         {"vd=", "ad=", "hwdec=nvdec-copy", "hwdec-codecs=h264"},
         {"hevc: hevc+vaapi is left out: mpv takes one hardware API for every codec, here nvdec-copy"}},
        // A codec whose second path is the chosen API still gets it, before its decoders.
        {"a per-codec order of APIs",
         {{"h264", Order({"h264+vaapi", "h264+cuda"})},
          {"hevc", Order({"hevc+cuda", "hevc+vaapi"})},
          {"vp9", Order({"vp9+vaapi"})}},
         {"vd=", "ad=", "hwdec=vaapi-copy", "hwdec-codecs=h264,hevc,vp9"},
         {"h264: h264+cuda is left out: mpv tries one hardware API, vaapi-copy, then the decoders",
          "hevc: hevc+cuda is left out: mpv tries one hardware API, vaapi-copy, then the decoders"}},
        {"a hardware path after a decoder",
         {{"h264", Order({"h264_cuvid", "h264+vaapi"})}},
         {"vd=h264_cuvid", "ad=", "hwdec=no"},
         {"h264: h264+vaapi, after h264_cuvid, is left out: mpv tries hardware decoding only before all of a "
          "codec's decoders"}},
        // The exported API, but mpv would try it before hevc_cuvid.
        {"a hardware path on the exported API after a decoder",
         {{"h264", Order({"h264+vaapi"})}, {"hevc", Order({"hevc_cuvid", "hevc+vaapi"})}},
         {"vd=hevc_cuvid", "ad=", "hwdec=vaapi-copy", "hwdec-codecs=h264"},
         {"hevc: hevc+vaapi, after hevc_cuvid, is left out: mpv tries hardware decoding only before all of a "
          "codec's decoders"}},
        {"the codecs' lists joined into one",
         {{"h264", Order({"h264_cuvid"})}, {"hevc", Order({"hevc_cuvid", "hevc"})}},
         {"vd=h264_cuvid,hevc_cuvid", "ad=", "hwdec=no"},
         {}},
        // Its decoder opens only with experimental decoding allowed, which only the kit allows for one decoder.
        {"an experimental decoder ordered",
         {{"sonic", Order({"sonic"})}},
         {"vd=", "ad=", "hwdec=no"},
         {"sonic: sonic is experimental: mpv opens it only with ad-lavc-o=strict=-2, which allows it to every "
          "decoder and which the options leave out"}},
        {"a variant's policy, which mpv cannot give its streams",
         {{"hevc.10bit", Order({"hevc+cuda"})}},
         {"vd=", "ad=", "hwdec=no"},
         {"hevc.10bit: not exported: mpv keeps one decoder list for every hevc stream, whatever its bit depth or "
          "chroma sampling, so such streams get hevc's"}},
        {"a codec FFmpeg has no decoder of",
         {{"foo", Order({"foo"})}},
         {"vd=", "ad=", "hwdec=no"},
         {"foo: not exported: FFmpeg lists no decoder of it"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MpvCodecPolicy> codecs;
        // The selections are collected for all codecs before any option is made, because one
        // codec's choice can change another's: the shared API depends on every first path.
        for (const Stored& stored : c.stored)
            codecs.push_back(Policy(stored));
        const CodecPolicyTool::MpvOptions options = CodecPolicyTool::MpvOptionsOf(codecs);
        // The whole list of lines is compared, so a line too many fails as much as a missing one.
        EXPECT_EQ(CodecPolicyTool::MpvConfigLines(options), c.lines);
        // Compared in order and in full; an empty list asserts that the export loses nothing worth
        // telling.
        EXPECT_EQ(options.notes, c.notes);
    }
}

TEST(MpvOptions, NotesWhatTheSelectionSaysAndTheClassesItExpanded)
{
    // No decoder is called h246, so the selection itself has something to say about the name, and
    // the export has to pass that on.
    MpvCodecPolicy h264 = Policy({"h264", Order({"h264_cuvid", "h246"})});
    // Added by hand, since the entry names no class for SelectCoders to expand: the field, the
    // class and the members it stood for.
    h264.selection.classes.push_back({"Disabled", "@hardware", {"h264+cuda", "h264+vaapi"}});
    // Policy only makes audio and video codecs, so this one is filled in directly, with its listed
    // decoders and selection left empty.
    MpvCodecPolicy subtitles;
    subtitles.codecId = "dvd_subtitle";
    subtitles.kind = MpvMediaKind::Other;
    const CodecPolicyTool::MpvOptions options = CodecPolicyTool::MpvOptionsOf({subtitles, h264});
    // Notes follow the codecs' order, and within h264 the selection's own come before the classes.
    // Only the start of the selection's note is fixed here, as the rest is SelectCoders' wording.
    EXPECT_THAT(options.notes,
                testing::ElementsAre("dvd_subtitle: not exported: no option of mpv's chooses its decoders",
                                     testing::StartsWith("h264: Order \"h246\": "),
                                     "h264: Disabled names @hardware: mpv has no classes, so the options name its "
                                     "members on this machine: h264+cuda h264+vaapi"));
    // The unknown name is left out of the list, and the other h264 decoders need no mention, as
    // mpv tries them afterwards in its own order.
    EXPECT_EQ(options.videoDecoders, std::vector<std::string>{"h264_cuvid"});
}

TEST(MpvOptions, ArgumentsAreTheConfigLinesAsOptions)
{
    // The hardware path comes before h264_cuvid, so both can be exported: mpv tries the API first
    // and then the list. This fills the video list and both hardware options in one go.
    const CodecPolicyTool::MpvOptions options =
        CodecPolicyTool::MpvOptionsOf({Policy({"h264", Order({"h264+vaapi", "h264_cuvid"})})});
    // The same names and values in the same order as the config lines, each behind two dashes. The
    // empty audio list is still written, as it is in mpv.conf.
    EXPECT_EQ(CodecPolicyTool::MpvArguments(options),
              (std::vector<std::string>{"--vd=h264_cuvid", "--ad=", "--hwdec=vaapi-copy", "--hwdec-codecs=h264"}));
}

} // namespace
