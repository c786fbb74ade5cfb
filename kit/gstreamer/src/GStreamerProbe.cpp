#include <Dravik/Host/GStreamerProbe.h>

#include "PostedErrors.h"

#include <Dravik/Host/GLibMessages.h>
#include <Dravik/Host/PipelineTasks.h>

#include <gst/gst.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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

// A codec's decoder, not decodebin itself ("Generic/Bin/Decoder"), whose errors are about the file.
bool FromDecoder(GstMessage* message)
{
    if (GST_MESSAGE_SRC(message) == nullptr || !GST_IS_ELEMENT(GST_MESSAGE_SRC(message)))
        return false;
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(GST_MESSAGE_SRC(message)));
    if (factory == nullptr || !gst_element_factory_list_is_type(factory, GST_ELEMENT_FACTORY_TYPE_DECODER))
        return false;
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    return klass == nullptr || std::string_view(klass).find("Generic") == std::string_view::npos;
}

// An error that says the file could not be read as media, rather than that a stream went undecoded.
// The decoders that stopped the pipeline with an error of their own, by factory name, with their words.
using DecoderErrors = std::vector<std::pair<std::string, std::string>>;

void NoteDecoderError(DecoderErrors& errors, GstMessage* message, const std::string& text)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR || !FromDecoder(message))
        return;
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(GST_MESSAGE_SRC(message)));
    errors.emplace_back(GST_OBJECT_NAME(factory), text);
}

void NoteRefusal(GStreamerProbe& probe, GstMessage* message)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR || !probe.refusedAs.empty() || FromDecoder(message))
        return;
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    // No decoder for a stream, and the demuxer stopping because that stream's pad was left unlinked
    // (GStreamer's flow errors have no code of their own): the stream's entry says why.
    const bool undecodedStream =
        (error != nullptr && error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN) ||
        (debug != nullptr && std::string_view(debug).find("reason not-linked") != std::string_view::npos);
    g_free(debug);
    if (undecodedStream) {
        g_clear_error(&error);
        return;
    }
    const bool notMedia =
        error != nullptr && error->domain == GST_STREAM_ERROR &&
        (error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND || error->code == GST_STREAM_ERROR_WRONG_TYPE);
    probe.refusedAs = error != nullptr && error->domain == GST_RESOURCE_ERROR ? "unreadable"
                      : notMedia                                              ? "not-media"
                                                                              : "damaged";
    probe.refusal = (probe.refusedAs == "unreadable" ? "cannot be read: "
                     : notMedia                      ? "not media: "
                                                     : "damaged: ") +
                    std::string(error != nullptr ? error->message : "GStreamer gave no reason");
    g_clear_error(&error);
}

} // namespace

GStreamerProbe ProbeUri(const std::string& uri, Proc::IPolicyEx* policy, const GStreamerRegistry& registry,
                        const OtherFrameworkCoders* other, int timeoutSeconds)
{
    GStreamerProbe probe;
    const GLibMessageCapture glib;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* decodebin = gst_element_factory_make("uridecodebin", nullptr);
    if (decodebin == nullptr) {
        gst_object_unref(pipeline);
        probe.messages.emplace_back("error: this GStreamer has no uridecodebin (gstreamer1.0-plugins-base)");
        return probe;
    }
    g_object_set(decodebin, "uri", uri.c_str(), nullptr);
    gst_bin_add(GST_BIN(pipeline), decodebin);
    PipelineTasks tasks(pipeline);
    std::optional<DecodebinRecord> record;
    if (policy != nullptr)
        record.emplace(ApplyDecoderPolicy(decodebin, *policy, registry, other));
    else
        record.emplace(WatchDecodebin(decodebin));
    g_signal_connect(decodebin, "pad-added", G_CALLBACK(OnPadAdded), pipeline);

    GstBus* bus = gst_element_get_bus(pipeline);
    DecoderErrors decoderErrors;
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
        const GstClockTime timeout = static_cast<GstClockTime>(timeoutSeconds) * GST_SECOND;
        for (bool waiting = true; waiting;) {
            GstMessage* message = gst_bus_timed_pop_filtered(
                bus, timeout,
                static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING | GST_MESSAGE_ASYNC_DONE));
            if (message == nullptr) {
                probe.messages.push_back("error: the pipeline did not preroll within " +
                                         std::to_string(timeoutSeconds) + " s");
                if (probe.refusedAs.empty()) {
                    probe.refusedAs = "damaged";
                    probe.refusal =
                        "damaged: the pipeline did not preroll within " + std::to_string(timeoutSeconds) + " s";
                }
                break;
            }
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE) {
                probe.prerolled = true;
                waiting = false;
            } else {
                probe.messages.push_back(PostedMessageText(message));
                NoteRefusal(probe, message);
                NoteDecoderError(decoderErrors, message, probe.messages.back());
                waiting = GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR;
            }
            gst_message_unref(message);
        }
    }
    // Errors posted while the state change failed outright are still on the bus.
    while (GstMessage* message =
               gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING))) {
        probe.messages.push_back(PostedMessageText(message));
        NoteRefusal(probe, message);
        NoteDecoderError(decoderErrors, message, probe.messages.back());
        gst_message_unref(message);
    }
    // Read before teardown, which removes the decoders.
    probe.streams = record->Streams();
    // A decoder that stayed but failed on the data before the pipeline prerolled did not decode its stream.
    for (PluggedStream& stream : probe.streams)
        for (const auto& [decoder, text] : decoderErrors)
            if (!probe.prerolled && stream.decoder == decoder) {
                stream.failed.push_back({decoder, "failed on the stream's data before its first frame", {text}});
                stream.decoder.clear();
                break;
            }
    // Every stream's decoder met data it could not decode: the file is damaged, as FFmpeg's side says of it.
    const bool dataFailedEverywhere =
        !probe.streams.empty() && std::all_of(probe.streams.begin(), probe.streams.end(), [](const PluggedStream& s) {
            return s.decoder.empty() && !s.failed.empty() &&
                   s.failed.back().reason.rfind("failed on the stream's data", 0) == 0;
        });
    if (dataFailedEverywhere && probe.refusedAs.empty()) {
        probe.refusedAs = "damaged";
        probe.refusal = "damaged: no stream's decoder could decode what it was given";
    }
    if (probe.streams.empty() && probe.refusedAs.empty()) {
        probe.refusedAs = "not-media";
        probe.refusal = "not media: GStreamer found no stream in it";
    }
    tasks.Stop();
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    for (std::string& message : glib.Messages())
        probe.messages.push_back(std::move(message));
    return probe;
}

} // namespace Dravik::Host
