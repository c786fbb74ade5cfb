#pragma once

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <string>
#include <vector>

struct AVCodec;
struct AVFrame;

namespace Dravik::Host {

// The frames of one stream as a source gives them to an encoder: a picture
// format for video, a sound format for audio.
struct FrameFormat {
    bool audio = false;
    // Video.
    int width = 0;
    int height = 0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    AVRational sampleAspect{0, 1}; // 0/1 when unknown
    // How the pictures' values are to be read: told to the encoder, never converted.
    AVColorRange colorRange = AVCOL_RANGE_UNSPECIFIED;
    AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries colorPrimaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic colorTransfer = AVCOL_TRC_UNSPECIFIED;
    AVChromaLocation chromaLocation = AVCHROMA_LOC_UNSPECIFIED;
    // Audio.
    int sampleRate = 0;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    int channels = 0;
    std::uint64_t channelMask = 0; // FFmpeg's AV_CH_* bits; 0 when the channels have no known order
};

// The format of a decoded frame.
FrameFormat FrameFormatOf(const AVFrame& frame);

// What an encoder is given: the format it takes that is closest to a source's.
struct EncoderInput {
    FrameFormat format; // the frames sent to the encoder, in system memory
    // An encoder that takes only frames in device memory: the device type
    // (AV_HWDEVICE_TYPE_NONE otherwise) and its pixel format there. Its frames
    // are uploaded after conversion to format.pixelFormat, the device's
    // software format closest to the source's.
    AVHWDeviceType device = AV_HWDEVICE_TYPE_NONE;
    AVPixelFormat devicePixelFormat = AV_PIX_FMT_NONE;
    int frameSize = 0;          // audio: the samples of every frame but the last; 0 for any number
    bool smallLastFrame = true; // audio: the last frame may be shorter than frameSize (else it is padded with silence)
};

// The input closest to source among those encoder takes: the same format
// where it takes it, else FFmpeg's least lossy pixel format, the nearest
// sample format, rate and channel layout. For an encoder that takes only
// device frames, format.pixelFormat is left AV_PIX_FMT_NONE: the device's
// software formats are known once it exists (see ClosestOf).
EncoderInput ClosestInputOf(const AVCodec& encoder, const FrameFormat& source);

// The pixel format among offered (ended by AV_PIX_FMT_NONE) that loses least of source's.
AVPixelFormat ClosestOf(const AVPixelFormat* offered, AVPixelFormat source);

// Whether frames of source must be converted to be given as input: false when they pass untouched.
bool NeedsConversion(const FrameFormat& source, const FrameFormat& input);

// "yuv420p 320x240", "s16p 44100 Hz stereo": a format as the tool shows it.
std::string FormatText(const FrameFormat& format);

// Every input an encoder declares, for showing why one was passed over; an
// empty list means the encoder declares none (it takes any).
struct DeclaredInputs {
    std::vector<std::string> pixelFormats;   // FFmpeg's names, device formats included ("vaapi")
    std::vector<std::string> sampleFormats;  // "s16p", "fltp"
    std::vector<int> sampleRates;            // in Hz
    std::vector<std::string> channelLayouts; // FFmpeg's names ("stereo", "5.1")
    int frameSize = 0;                       // samples per frame when fixed before opening; 0 otherwise
    std::vector<std::string> devices;        // device types it can be given ("vaapi", "cuda")
};

DeclaredInputs DeclaredInputsOf(const AVCodec& encoder);

} // namespace Dravik::Host
