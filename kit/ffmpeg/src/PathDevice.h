#pragma once

#include <Dravik/Host/FFmpegDecoderOpener.h>
#include <Dravik/Host/FFmpegHandles.h>

extern "C" {
#include <libavutil/hwcontext.h>
}

#include <memory>
#include <string>

namespace Dravik::Host {

// Creates the device of type that a hardware coder runs on: the one named by
// the setting, else by DeviceVariableOf's variable, else the type's default.
// Returns the device, or nullptr with reason in FFmpeg's words.
Buffer CreatePathDevice(AVHWDeviceType type, const DeviceCreator& create, const std::string& setting,
                        std::string& reason);

} // namespace Dravik::Host
