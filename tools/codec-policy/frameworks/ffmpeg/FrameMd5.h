#pragma once

#include <ostream>
#include <string>

struct AVFrame;
struct AVStream;

// Frame checksums in the layout of FFmpeg's framemd5 muxer, so that the hash
// column compares with `ffmpeg -i FILE -c:v rawvideo -c:a pcm_<format> -f framemd5 -`.
namespace CodecPolicyTool {

// The comment lines that open a file's checksums.
void WriteFrameMd5Header(std::ostream& out);

// The comment lines of one stream: its time base and media type.
void WriteFrameMd5Stream(std::ostream& out, const AVStream& stream);

// The line after them that names the columns.
void WriteFrameMd5Columns(std::ostream& out);

// One frame's line: stream index, dts, pts, duration (in the stream's time
// base), size and MD5 of the frame's data. A picture's data is its planes
// packed one after the other at alignment 1; a sound's is its samples
// interleaved in the frame's own sample format. Writes nothing for a frame
// without data (a subtitle).
void WriteFrameMd5(std::ostream& out, int streamIndex, const AVFrame& frame);

} // namespace CodecPolicyTool
