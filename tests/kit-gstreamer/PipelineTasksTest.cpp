// PipelineTasks against a task no state change stops: one started on a sink's pad, which going to NULL
// deactivates without stopping, and left paused by its own function, as a demuxer's task restarted during
// teardown is when it finds its pad flushing.

#include <Dravik/Host/PipelineTasks.h>

#include <gst/gst.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The task's function: once, then it pauses its own task, which lets go of the pad's stream lock.
struct Loop {
    static void Run(gpointer data)
    {
        auto* self = static_cast<Loop*>(data);
        self->calls.fetch_add(1);
        gst_pad_pause_task(self->pad);
    }
    GstPad* pad = nullptr;
    std::atomic<int> calls{0};
};

TEST(PipelineTasks, StopJoinsATaskTheStateChangeLeftPaused)
{
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    ASSERT_NE(sink, nullptr);
    gst_bin_add(GST_BIN(pipeline), sink);
    Loop loop;
    {
        Dravik::Host::PipelineTasks tasks(pipeline);
        ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        loop.pad = pad;
        ASSERT_TRUE(gst_pad_start_task(pad, Loop::Run, &loop, nullptr));
        while (loop.calls.load() == 0)
            g_usleep(1000);
        tasks.Stop();

        GST_OBJECT_LOCK(pad);
        GstTask* task = GST_PAD_TASK(pad) != nullptr ? GST_TASK(gst_object_ref(GST_PAD_TASK(pad))) : nullptr;
        GST_OBJECT_UNLOCK(pad);
        ASSERT_NE(task, nullptr) << "going to NULL stopped the sink's task itself; the case is not made";
        EXPECT_EQ(gst_task_get_state(task), GST_TASK_STOPPED) << "Stop() left the task paused, its thread held";
        EXPECT_EQ(loop.calls.load(), 1);
        gst_object_unref(task);
        gst_object_unref(pad);
    }
    gst_object_unref(pipeline);
}

} // namespace
