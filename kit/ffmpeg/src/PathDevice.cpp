/*
 * Makes a hardware device through the caller's creator or else FFmpeg's own, and words a failure
 * with the device type and any name tried.
 */
#include "PathDevice.h"

#include <Dravik/Host/FFmpegErrorText.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cstdlib>

namespace Dravik::Host {

Buffer CreatePathDevice(AVHWDeviceType type, const DeviceCreator& create, const std::string& setting,
                        std::string& reason)
{
    const std::string variable = DeviceVariableOf(type);
    const char* fromEnvironment = std::getenv(variable.c_str());
    // A variable set to the empty string counts as unset, so the creator gets null, not an empty
    // name.
    const char* deviceName = !setting.empty()                                         ? setting.c_str()
                             : fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment
                                                                                      : nullptr;
    AVBufferRef* made = nullptr;
    const int created = create ? create(&made, type, deviceName) : CreateFFmpegDevice(&made, type, deviceName);
    Buffer device(made);
    if (created >= 0 && device)
        return device;
    // Success with no device also ends here: created is then no error code, so AVERROR_UNKNOWN
    // gives the text.
    reason = std::string("cannot create the ") + av_hwdevice_get_type_name(type) + " device" +
             (deviceName != nullptr ? std::string(" ") + deviceName : "") + ": " +
             FFmpegErrorText(created < 0 ? created : AVERROR_UNKNOWN);
    return nullptr;
}

} // namespace Dravik::Host
