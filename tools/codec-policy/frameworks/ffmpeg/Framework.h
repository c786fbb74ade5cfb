#pragma once

#include "store/Target.h"

#include <cstddef>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

// What the tool knows of the machine's media framework. A build with FFmpeg
// answers from FFmpeg's coder registry; a build without it has no framework:
// the catalogue stays the built-in one and the framework's commands refuse.
namespace CodecPolicyTool {

// Whether this build of the tool has FFmpeg's coder registry.
bool HasFramework();

// Makes the framework's codec ids the catalogue. Without a framework it leaves the built-in catalogue.
void UseFrameworkCatalogue();

// The framework's decoders of codecId, or its encoders; none without a framework.
std::vector<std::string> CoderNamesOf(const std::string& codecId, bool encoders);

// Every coder name the framework lists in that direction, for any codec it has coders of; none without a framework.
std::set<std::string, std::less<>> FFmpegCoderNames(bool encoders);

// Each of codecIds that the framework describes, with its long name ("hevc", "H.265 / HEVC"), for suggestions.
std::vector<std::pair<std::string, std::string>> CodecLongNames(const std::vector<std::string>& codecIds);

// A table of the catalogue's codec ids with how many decoders and encoders the framework has for each.
void ListCodecsWithCoders(std::ostream& out);

// For each codec id: its coders with their flags and their state under the
// stored policy, the candidates in the order they would be tried, and the notes.
// Reads only those codecs' keys. A codec FFmpeg knows that the catalogue in use
// leaves out gets FFmpeg's defaults and a note saying its policy is not applied.
void ShowCoders(const Target& target, const std::vector<std::string>& codecIds, bool json, std::ostream& out);

// What probe prints on standard output.
enum class ProbeOutput { Text, Json, FFmpegArgs };

// Decodes the first frame of every stream of every file under the stored
// decoder policy and reports which decoder did it, or the ffmpeg program's
// options that choose the same decoders. A file that cannot be probed gets
// one line on err (and its error in the JSON document), as does a missing
// store; a stream whose codec the catalogue in use leaves out is noted.
// Returns the exit status: 0, EXIT_NOT_DECODED when a stream that has media
// was not decoded, EXIT_REFUSED when a file could not be probed.
int ProbeFiles(const Target& target, const std::vector<std::string>& paths, ProbeOutput output, std::ostream& out,
               std::ostream& err);

// How export --mpv writes mpv's options.
enum class MpvOptionsForm {
    ConfigLines, // one "name=value" line each, for mpv.conf
    Arguments,   // one line of "--name=value" arguments, for mpv's command line
};

// The stored decoder policy as the mpv options that make mpv choose the same
// decoders (vd, ad, hwdec, hwdec-codecs) on out, and a note on err for each
// choice mpv's global lists cannot express. A missing store is noted.
void PrintMpvOptions(const Target& target, MpvOptionsForm form, std::ostream& out, std::ostream& err);

// What `decode` is asked to do.
struct DecodeRequest {
    std::vector<std::string> paths;
    std::vector<int> streams; // the stream indexes to decode; empty for every audio, video and subtitle stream
    bool json = false;
    bool frameMd5 = false;    // a checksum line per frame on out, as FFmpeg's framemd5 muxer writes; the report on err
    bool progress = false;    // a progress line on err, rewritten in place, while a file decodes
    std::string failingCoder; // with failAtPacket: the decoder made to fail hard at that packet of its own
    long long failAtPacket = 0;
    std::size_t keptBytes = 0; // bound on the packets kept for a decoder switch; 0 for the kit's own
};

// How a decode ended, from the best to the worst.
enum class DecodeOutcome {
    Decoded,      // every stream of every file
    StreamFailed, // a stream was not decoded whole: it ended in error, or a switch lost frames
    FileFailed,   // a file could not be read (missing, not media, damaged, nothing in it) or lacks a stream asked for
};

// Decodes whole streams of each file under the stored decoder policy, each
// stream by a PolicyDecoder with its fallbacks, and reports each stream's
// decoders, switches, candidates passed over, frames, damaged packets and
// time. A file that cannot be read gets one line on err and the others are
// still decoded; with json every file is in the one document, with its error.
// Throws Refusal, before anything is decoded, for a failingCoder that is no
// decoder of the framework.
DecodeOutcome DecodeFiles(const Target& target, const DecodeRequest& request, std::ostream& out, std::ostream& err);

// What `transcode` is asked to do.
struct TranscodeRequest {
    std::string input;
    std::string output;
    std::string videoCodec; // a codec id; empty for the output format's default
    std::string audioCodec;
    bool json = false;
    bool overwrite = false; // an existing output is replaced
    bool progress = false;  // a progress line on err, rewritten in place
    // With failAtFrame: the coder made to fail, "decoder:" or "encoder:" before its name when it is both; an
    // encoder at that frame of its own (0: at its opening), a decoder at that packet of its own (from 1).
    std::string failingCoder;
    long long failAtFrame = 0;
};

// How a transcode ended.
enum class TranscodeOutcome {
    Written,      // the output is in place, whole
    InputFailed,  // the input could not be read to its end: nothing written
    StreamFailed, // a stream could not be decoded or encoded: nothing written
    WriteFailed,  // the output could not be written or put in place: nothing left of it
};

// Transcodes request.input into request.output, whose format follows its
// name: audio and video decoded under the stored decoder policy and encoded
// under the stored encoder policy, each with its fallbacks; subtitles and
// attachments copied where the format holds them. The output is written
// beside its name and put there only whole. Reports each stream on out (text
// or JSON) and a failure in one line on err. Throws Refusal before any work
// for bad arguments, an unreadable input, an output that exists (without
// overwrite) or is the input, or a folder that is missing; with json it
// writes the document with the refusal first. A SIGINT, SIGTERM or SIGHUP
// before the output is in place stops the work, leaves nothing of the output
// and ends the process by that signal; one after it changes nothing.
TranscodeOutcome TranscodeFile(const Target& target, const TranscodeRequest& request, std::ostream& out,
                               std::ostream& err);

} // namespace CodecPolicyTool
