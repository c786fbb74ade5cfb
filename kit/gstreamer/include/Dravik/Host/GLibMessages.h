#pragma once

#include <glib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace Dravik::Host {

// While it lives, GLib's warnings and criticals of every log domain without a
// handler of its own (GStreamer's elements' failed checks among them) are kept
// here instead of reaching standard error, so that a host reports them in its
// own words. Messages of other levels go on as before. One at a time: it
// replaces GLib's default log handler for the process, and puts the one it
// found back when it goes.
class GLibMessageCapture {
public:
    GLibMessageCapture();
    ~GLibMessageCapture();
    GLibMessageCapture(const GLibMessageCapture&) = delete;
    GLibMessageCapture& operator=(const GLibMessageCapture&) = delete;

    // "warning: DOMAIN critical: TEXT" (or "warning: DOMAIN warning: TEXT"), in the order GLib raised them.
    std::vector<std::string> Messages() const;

private:
    static void OnMessage(const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer data);

    // Stored last in the constructor and read first by the handler: GLib hands the object to its
    // callers' threads through its own lock, which the race detector cannot see.
    std::atomic<GLogFunc> previous_{nullptr};
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

} // namespace Dravik::Host
