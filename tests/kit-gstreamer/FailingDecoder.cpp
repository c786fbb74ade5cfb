/*
 * Builds a GStreamer element that offers VP9 input and raw video output but refuses to go from
 * READY to PAUSED, so an autoplugger can pick it and then has to cope with the failure.
 * Registration hands ClassInit and InstanceInit to GObject. The class step saves the parent class
 * and installs ChangeState, which passes the other transitions on through that saved pointer.
 */
#include "FailingDecoder.h"

#include <gst/gst.h>

namespace GStreamerTest {
namespace {

GstElementClass* parentClass = nullptr;

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition)
{
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        // Posted before the failure is returned, so that the bus carries a reason beside the bare
        // state change result.
        GST_ELEMENT_ERROR(element, LIBRARY, INIT, ("the test's decoder fails to start"), (nullptr));
        return GST_STATE_CHANGE_FAILURE;
    }
    return parentClass->change_state(element, transition);
}

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-vp9"));
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw"));

void ClassInit(gpointer klass, gpointer)
{
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    parentClass = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
    elementClass->change_state = ChangeState;
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    gst_element_class_set_static_metadata(elementClass, "Failing VP9 decoder", "Codec/Decoder/Video",
                                          "Fails on the way to PAUSED", "codec-policy tests");
}

void InstanceInit(GTypeInstance* instance, gpointer)
{
    auto* element = GST_ELEMENT(instance);
    gst_element_add_pad(element, gst_pad_new_from_static_template(&sinkTemplate, "sink"));
    gst_element_add_pad(element, gst_pad_new_from_static_template(&srcTemplate, "src"));
}

} // namespace

void RegisterFailingDecoder()
{
    // A function-local static runs its initialiser once, so a second call does not register the
    // same type name again, which GObject would refuse.
    static const bool registered = [] {
        const GType type =
            g_type_register_static_simple(GST_TYPE_ELEMENT, "CodecPolicyFailingVp9Dec", sizeof(GstElementClass),
                                          ClassInit, sizeof(GstElement), InstanceInit, GTypeFlags(0));
        return gst_element_register(nullptr, FAILING_DECODER, GST_RANK_NONE, type) != FALSE;
    }();
    (void)registered;
}

} // namespace GStreamerTest
