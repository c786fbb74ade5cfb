/*
 * Runs a short-lived pipeline around uridecodebin up to PAUSED and reports the decoders it plugged
 * and the errors and warnings it posted. The record's handlers are connected before the state
 * change, so they see the first stream; sinks are added later, as decodebin exposes its pads. The
 * bus loop waits for preroll, an error or a timeout, and the record is read before the pipeline is
 * shut down and released.
 */
#include <Dravik/Host/GStreamerProbe.h>

#include "PostedErrors.h"

#include <gst/gst.h>

#include <optional>

namespace Dravik::Host {
namespace {

// Each decoded stream ends in a fake sink of its own, so that the pipeline can preroll.
void OnPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    auto* pipeline = static_cast<GstElement*>(data);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (sink == nullptr)
        return;
    // The bin takes over the new element's floating reference, so the sink is not unreffed here.
    // It has to be in the pipeline before the pads are linked, as GStreamer refuses links between
    // elements with no common parent.
    gst_bin_add(GST_BIN(pipeline), sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    // A new element starts in NULL while the pipeline is already on its way to PAUSED. Left there,
    // the sink would accept no data and could not preroll.
    gst_element_sync_state_with_parent(sink);
}

} // namespace

GStreamerProbe ProbeUri(const std::string& uri, Proc::IPolicyEx* policy, const GStreamerRegistry& registry,
                        const OtherFrameworkCoders* other, int timeoutSeconds)
{
    GStreamerProbe probe;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* decodebin = gst_element_factory_make("uridecodebin", nullptr);
    if (decodebin == nullptr) {
        gst_object_unref(pipeline);
        probe.messages.emplace_back("error: this GStreamer has no uridecodebin (gstreamer1.0-plugins-base)");
        return probe;
    }
    g_object_set(decodebin, "uri", uri.c_str(), nullptr);
    // The pipeline owns decodebin from here on, which is why only the pipeline is unreffed at the
    // end.
    gst_bin_add(GST_BIN(pipeline), decodebin);
    std::optional<DecodebinRecord> record;
    if (policy != nullptr)
        record.emplace(ApplyDecoderPolicy(decodebin, *policy, registry, other));
    else
        record.emplace(WatchDecodebin(decodebin));
    g_signal_connect(decodebin, "pad-added", G_CALLBACK(OnPadAdded), pipeline);

    GstBus* bus = gst_element_get_bus(pipeline);
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
        const GstClockTime timeout = static_cast<GstClockTime>(timeoutSeconds) * GST_SECOND;
        for (bool waiting = true; waiting;) {
            GstMessage* message = gst_bus_timed_pop_filtered(
                bus, timeout,
                static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING | GST_MESSAGE_ASYNC_DONE));
            if (message == nullptr) {
                probe.messages.push_back("error: the pipeline did not preroll within " +
                                         std::to_string(timeoutSeconds) + " s");
                break;
            }
            // A pipeline posts ASYNC_DONE once its pending state change is complete, which here
            // means that the sinks have prerolled.
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE) {
                probe.prerolled = true;
                waiting = false;
            } else {
                probe.messages.push_back(PostedMessageText(message));
                // A warning is noted and the wait goes on; an error ends it with prerolled still
                // false.
                waiting = GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR;
            }
            gst_message_unref(message);
        }
    }
    // Errors posted while the state change failed outright are still on the bus.
    while (GstMessage* message =
               gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING))) {
        probe.messages.push_back(PostedMessageText(message));
        gst_message_unref(message);
    }
    // Read before teardown, which removes the decoders.
    probe.streams = record->Streams();
    // Elements must be back in NULL before their last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return probe;
}

} // namespace Dravik::Host
