#pragma once

#include <gst/gst.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace Dravik::Host {

// Every streaming task a pipeline's elements start, heard as they start it,
// so that the pipeline can be stopped with none left running. Setting a
// pipeline to NULL joins the tasks its pads hold then, but a demuxer that
// restarts its task at the end of its own seek (oggdemux does, right after
// the error that says its only stream has no decoder) can make a new one
// while the state change waits for the old one. That task outlives the state
// change; left alone, it drops its element's last reference from its own
// thread (GStreamer: "Trying to join task ... from its thread") or keeps a
// thread that gst_deinit waits for. So each task's element and the bins above
// it are held from the task's start, and Stop() joins every task from the
// caller's thread before it lets them go.
// Made before the pipeline starts; takes the bus's synchronous handler.
class PipelineTasks {
public:
    explicit PipelineTasks(GstElement* pipeline);
    ~PipelineTasks();
    PipelineTasks(const PipelineTasks&) = delete;
    PipelineTasks& operator=(const PipelineTasks&) = delete;

    // Sets the pipeline to NULL, waits until each task it started has ended, then lets
    // their elements go; called from the application's thread, never from a streaming thread.
    void Stop();

private:
    static GstBusSyncReply OnMessage(GstBus* bus, GstMessage* message, gpointer data);
    void Release();

    GstElement* pipeline_;
    GstBus* bus_;
    std::mutex mutex_;
    std::vector<GstTask*> tasks_;      // held
    std::vector<GstObject*> elements_; // held: each task's element and the bins above it
    // Streaming threads reach this object through GStreamer's own hand-overs, which the
    // race detector cannot see; the atomic makes the hand-over one it can.
    std::atomic<PipelineTasks*> self_{nullptr};
};

} // namespace Dravik::Host
