/*
 * Makes the transcode suites' clip while the object is constructed. When coders are lacking it
 * returns early with Error() empty and no file at Path(), so a caller must ask MissingCoders() as
 * well as Error().
 */
#include "support/TranscodeClip.h"

#include "support/NeededCoders.h"

#include <ClipWriter.h>

#include <exception>

namespace CodecPolicyTest {

std::string TranscodeClip::MissingCoders()
{
    return TestSupport::MissingCoders({"h264", "opus"}, {"libx264", "libopus"});
}

TranscodeClip::TranscodeClip() : path_(folder_.File("h264-opus.mkv"))
{
    if (!MissingCoders().empty())
        return;
    try {
        ClipWriter::ClipShape shape;
        shape.videoFrames = FRAMES;
        shape.audioSeconds = 1.0;
        ClipWriter::WriteClip(path_, {"libx264", "libopus"}, shape);
    } catch (const std::exception& error) {
        error_ = error.what();
    }
}

} // namespace CodecPolicyTest
