// PipelineTasks against a task no state change stops: one started on a sink's pad, which going to NULL
// deactivates without stopping, and left paused by its own function, as a demuxer's task restarted during
// teardown is when it finds its pad flushing; and a task that starts another while it is being joined.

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

// Two tasks of an element, each announced on the bus as a pad's task is: the first, once asked to stop,
// starts the second before it ends (its one call lasts until then); the second's first call lasts a while.
struct Chain {
    static void Announce(GstElement* owner, GstTask* task)
    {
        GstMessage* message = gst_message_new_stream_status(GST_OBJECT(owner), GST_STREAM_STATUS_TYPE_CREATE, owner);
        GValue value = G_VALUE_INIT;
        g_value_init(&value, GST_TYPE_TASK);
        g_value_set_object(&value, task);
        gst_message_set_stream_status_object(message, &value);
        g_value_unset(&value);
        gst_element_post_message(owner, message);
    }
    static void RunFirst(gpointer data)
    {
        auto* self = static_cast<Chain*>(data);
        self->firstRan.store(true);
        while (gst_task_get_state(self->first) != GST_TASK_STOPPED)
            g_usleep(1000);
        if (!self->secondStarted.exchange(true)) {
            Announce(self->owner, self->second);
            gst_task_start(self->second);
        }
    }
    static void RunSecond(gpointer data)
    {
        auto* self = static_cast<Chain*>(data);
        self->secondRunning.store(true);
        g_usleep(self->secondRan.exchange(true) ? 1000 : 100 * 1000);
        self->secondRunning.store(false);
    }
    GstElement* owner = nullptr;
    GstTask* first = nullptr;
    GstTask* second = nullptr;
    GRecMutex firstLock;
    GRecMutex secondLock;
    std::atomic<bool> firstRan{false};
    std::atomic<bool> secondStarted{false};
    std::atomic<bool> secondRan{false};
    std::atomic<bool> secondRunning{false};
};

TEST(PipelineTasks, StopJoinsATaskStartedWhileAnotherWasJoined)
{
    GstElement* pipeline = gst_pipeline_new(nullptr);
    Chain chain;
    chain.owner = gst_element_factory_make("fakesink", nullptr);
    ASSERT_NE(chain.owner, nullptr);
    gst_bin_add(GST_BIN(pipeline), chain.owner);
    g_rec_mutex_init(&chain.firstLock);
    g_rec_mutex_init(&chain.secondLock);
    chain.first = gst_task_new(Chain::RunFirst, &chain, nullptr);
    chain.second = gst_task_new(Chain::RunSecond, &chain, nullptr);
    gst_task_set_lock(chain.first, &chain.firstLock);
    gst_task_set_lock(chain.second, &chain.secondLock);
    {
        Dravik::Host::PipelineTasks tasks(pipeline);
        Chain::Announce(chain.owner, chain.first);
        ASSERT_TRUE(gst_task_start(chain.first));
        while (!chain.firstRan.load())
            g_usleep(1000);
        tasks.Stop();
        EXPECT_TRUE(chain.secondStarted.load()) << "the first task was not joined; the case is not made";
        // Joined, it is stopped, whether or not its function had begun.
        EXPECT_EQ(gst_task_get_state(chain.second), GST_TASK_STOPPED) << "Stop() did not stop the second task";
        EXPECT_FALSE(chain.secondRunning.load()) << "Stop() returned while the task started during its join still ran";
    }
    gst_task_join(chain.first);
    gst_task_join(chain.second);
    gst_object_unref(chain.first);
    gst_object_unref(chain.second);
    g_rec_mutex_clear(&chain.firstLock);
    g_rec_mutex_clear(&chain.secondLock);
    gst_object_unref(pipeline);
}

} // namespace
