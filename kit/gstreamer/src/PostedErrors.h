#pragma once

#include <gst/gst.h>

#include <functional>
#include <string>

namespace Dravik::Host {

// Hears every error and warning an element posts, as it posts it, before any
// bin sees it: decodebin keeps a failing decoder's messages to itself, and a
// probe still wants GStreamer's own words for why the decoder failed.
using PostedErrorListener = std::function<void(GstElement* element, const std::string& text)>;

// Returns the listener's number for StopListening; the first call installs a
// tracer hook for the whole process. Listeners are called from the posting thread.
unsigned ListenForPostedErrors(PostedErrorListener listener);
void StopListening(unsigned listener);

// "error: TEXT (DEBUG)" or "warning: TEXT (DEBUG)".
std::string PostedMessageText(GstMessage* message);

} // namespace Dravik::Host
