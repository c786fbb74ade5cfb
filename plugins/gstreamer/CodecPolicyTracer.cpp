// The tracer "codecpolicy": GStreamer creates it at gst_init when GST_TRACERS names it, before the application makes
// any element, so the stored decoder policy becomes the ranks that playbin, playbin3 and decodebin3 plug by.

#include "StoredRanks.h"
#include "TracerCatalogue.h"

#include <Dravik/Host/SettingsStoreLocation.h>

#include <gst/gst.h>

#include <exception>
#include <string>

GST_DEBUG_CATEGORY_STATIC(codec_policy_debug);
#define GST_CAT_DEFAULT codec_policy_debug

namespace {

struct CodecPolicyTracer {
    GstTracer parent;
};

struct CodecPolicyTracerClass {
    GstTracerClass parentClass;
};

GType codec_policy_tracer_get_type();

G_DEFINE_TYPE(CodecPolicyTracer, codec_policy_tracer, GST_TYPE_TRACER)

void codec_policy_tracer_class_init(CodecPolicyTracerClass*) {}

// Nothing here may stop the application: whatever fails leaves GStreamer's own ranks and says so once.
void codec_policy_tracer_init(CodecPolicyTracer* tracer)
{
    if (CodecPolicyPlugin::ProgramHasItsOwnCatalogue()) {
        GST_INFO_OBJECT(tracer, "the program hosts the codec policy itself; GStreamer's own ranks stay");
        return;
    }
    std::string storePath;
    try {
        storePath = Dravik::Host::DefaultSettingsStorePath();
        const Dravik::Host::PolicyRanks ranks = CodecPolicyPlugin::RanksOfStore(storePath);
        Dravik::Host::ApplyRanks(ranks);
        GST_INFO_OBJECT(tracer, "the decoder policy of %s as ranks: %s", storePath.c_str(),
                        Dravik::Host::RankString(ranks).c_str());
        for (const std::string& note : ranks.notes)
            GST_INFO_OBJECT(tracer, "note: %s", note.c_str());
    } catch (const std::exception& error) {
        GST_WARNING_OBJECT(tracer, "the decoder policy is not applied, GStreamer's own ranks stay: %s", error.what());
    } catch (...) {
        GST_WARNING_OBJECT(tracer, "the decoder policy is not applied, GStreamer's own ranks stay: unknown error");
    }
}

gboolean PluginInit(GstPlugin* plugin)
{
    GST_DEBUG_CATEGORY_INIT(codec_policy_debug, "codecpolicy", 0, "the stored decoder policy as element ranks");
    return gst_tracer_register(plugin, "codecpolicy", codec_policy_tracer_get_type());
}

} // namespace

#define PACKAGE "codec-policy"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, codecpolicy,
                  "Applies the stored decoder policy of codec-policy as element ranks", PluginInit, CODECPOLICY_VERSION,
                  "MIT/X11", PACKAGE, "codec-policy")
