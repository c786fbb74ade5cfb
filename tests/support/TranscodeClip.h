#pragma once

#include "support/TempFolder.h"

#include <string>

namespace CodecPolicyTest {

// The input of the transcode suites: FRAMES h264 pictures (libx264) and a
// second of opus (libopus) in Matroska, made with the machine's own encoders
// in a folder of its own that more clips may share.
class TranscodeClip {
public:
    static constexpr int FRAMES = 25;

    // The coders the clip needs that this FFmpeg lacks, as MissingCoders says; empty when it has them all.
    static std::string MissingCoders();

    // Makes the clip unless a coder is missing; Error() says what went wrong.
    TranscodeClip();

    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }
    const TempFolder& Folder() const { return folder_; }

private:
    TempFolder folder_;
    std::string path_;
    std::string error_;
};

} // namespace CodecPolicyTest
