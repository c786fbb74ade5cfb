#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

namespace Dravik::Host {

// Whether an error a decoder gives on a packet says the decoder itself cannot
// go on (no memory, a lost device, a library that gave up, a feature it lacks),
// rather than that the packet was damaged. Decoders conceal damaged packets
// with codes of every kind, even undefined ones, so only these count as hard.
inline bool IsHardDecoderError(int error)
{
    switch (error) {
    case AVERROR(ENOMEM):
    case AVERROR(EIO):
    case AVERROR(ENODEV):
    case AVERROR(ENXIO):
    case AVERROR(ENOSYS):
    case AVERROR(EPERM):
    case AVERROR(EACCES):
    case AVERROR(EBUSY):
    case AVERROR(ETIMEDOUT):
    case AVERROR_BUG:
    case AVERROR_BUG2:
    case AVERROR_EXTERNAL:
    case AVERROR_PATCHWELCOME:
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_UNKNOWN:
        return true;
    default:
        return false;
    }
}

} // namespace Dravik::Host
