/*
 * Passes the text of posted GStreamer errors and warnings to numbered listeners. The first
 * registration installs a tracer hook that stays in place; the hook formats a message once and
 * calls the listeners in turn. One mutex guards the list and is held during those calls, so
 * posting threads take turns.
 */
#include "PostedErrors.h"

#include <map>
#include <mutex>
#include <utility>

namespace Dravik::Host {
namespace {

struct Listeners {
    std::mutex mutex;
    unsigned next = 1;
    std::map<unsigned, PostedErrorListener> byNumber;
};

Listeners& TheListeners()
{
    static Listeners listeners;
    return listeners;
}

void OnPostMessage(GObject*, GstClockTime, GstElement* element, GstMessage* message)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR && GST_MESSAGE_TYPE(message) != GST_MESSAGE_WARNING)
        return;
    Listeners& listeners = TheListeners();
    // Held while listeners run, so once StopListening returns, the removed listener is neither
    // running nor called again. A listener must therefore not add or remove listeners itself: the
    // mutex is not recursive.
    const std::lock_guard<std::mutex> lock(listeners.mutex);
    if (listeners.byNumber.empty())
        return;
    const std::string text = PostedMessageText(message);
    for (const auto& [number, listener] : listeners.byNumber)
        listener(element, text);
}

// A tracer of the kit's own, the one way to see a message before the bins above its element do.
void InstallHook()
{
    const GType type = g_type_register_static_simple(GST_TYPE_TRACER, "DravikPostedErrors", sizeof(GstTracerClass),
                                                     nullptr, sizeof(GstTracer), nullptr, GTypeFlags(0));
    // GStreamer's tracing keeps the tracer for the rest of the process.
    auto* tracer = static_cast<GstTracer*>(g_object_new(type, nullptr));
    gst_tracing_register_hook(tracer, "element-post-message-pre", G_CALLBACK(OnPostMessage));
}

} // namespace

unsigned ListenForPostedErrors(PostedErrorListener listener)
{
    // The initializer of a function-local static runs once even when threads race here, which
    // keeps the type from being registered twice.
    static const bool installed = (InstallHook(), true);
    (void)installed;
    Listeners& listeners = TheListeners();
    const std::lock_guard<std::mutex> lock(listeners.mutex);
    const unsigned number = listeners.next++;
    listeners.byNumber.emplace(number, std::move(listener));
    return number;
}

void StopListening(unsigned listener)
{
    Listeners& listeners = TheListeners();
    const std::lock_guard<std::mutex> lock(listeners.mutex);
    listeners.byNumber.erase(listener);
}

std::string PostedMessageText(GstMessage* message)
{
    // Parsing hands out copies that belong to the caller, hence the two frees below; both accept
    // null.
    GError* error = nullptr;
    gchar* debug = nullptr;
    const bool isError = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (isError)
        gst_message_parse_error(message, &error, &debug);
    else
        gst_message_parse_warning(message, &error, &debug);
    std::string text = isError ? "error: " : "warning: ";
    text += error != nullptr ? error->message : "(no message)";
    if (debug != nullptr)
        text += std::string(" (") + debug + ")";
    g_clear_error(&error);
    g_free(debug);
    return text;
}

} // namespace Dravik::Host
