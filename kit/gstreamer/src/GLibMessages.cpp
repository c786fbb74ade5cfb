#include <Dravik/Host/GLibMessages.h>

namespace Dravik::Host {

GLibMessageCapture::GLibMessageCapture()
{
    // Until GLib names the handler it had, its own default stands in for it.
    previous_.store(g_log_default_handler);
    previous_.store(g_log_set_default_handler(OnMessage, this));
}

// GLib hands back no data of the handler it replaced; its own default needs none.
GLibMessageCapture::~GLibMessageCapture() { g_log_set_default_handler(previous_.load(), nullptr); }

std::vector<std::string> GLibMessageCapture::Messages() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

void GLibMessageCapture::OnMessage(const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer data)
{
    auto* self = static_cast<GLibMessageCapture*>(data);
    const GLogFunc previous = self->previous_.load();
    if ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) == 0) {
        previous(domain, level, text, nullptr);
        return;
    }
    std::string message = "warning: ";
    message += domain != nullptr ? domain : "GLib";
    message += (level & G_LOG_LEVEL_CRITICAL) != 0 ? " critical: " : " warning: ";
    message += text != nullptr ? text : "";
    const std::lock_guard<std::mutex> lock(self->mutex_);
    self->messages_.push_back(std::move(message));
}

} // namespace Dravik::Host
