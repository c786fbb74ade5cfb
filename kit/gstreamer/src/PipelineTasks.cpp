/*
 * Collects the tasks a pipeline announces in its stream-status messages, together with the
 * elements that own them, so that Stop can wait for their threads before the references go. The
 * bus's sync handler fills both lists under the mutex, and Release empties them.
 */
#include <Dravik/Host/PipelineTasks.h>

namespace Dravik::Host {

PipelineTasks::PipelineTasks(GstElement* pipeline) : pipeline_(pipeline), bus_(gst_element_get_bus(pipeline))
{
    // Stored before the handler is installed, since OnMessage reads it and may run in another
    // thread at once.
    self_.store(this);
    gst_bus_set_sync_handler(bus_, OnMessage, this, nullptr);
}

PipelineTasks::~PipelineTasks()
{
    // The handler goes first, so that no later message adds references after Release.
    gst_bus_set_sync_handler(bus_, nullptr, nullptr, nullptr);
    Release();
    gst_object_unref(bus_);
}

void PipelineTasks::Stop()
{
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    // A task being joined may start another before it ends; join until none is new.
    for (std::size_t joined = 0;;) {
        GstTask* task = nullptr;
        {
            // Held only to read the list: a task being joined may itself be waiting for this mutex
            // in OnMessage.
            const std::lock_guard<std::mutex> lock(mutex_);
            if (joined == tasks_.size())
                break;
            task = tasks_[joined++];
        }
        gst_task_join(task);
    }
    Release();
}

void PipelineTasks::Release()
{
    // Swapped out so that the unrefs, which may destroy objects, run without the lock. A second
    // call finds empty lists.
    std::vector<GstTask*> tasks;
    std::vector<GstObject*> elements;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        tasks.swap(tasks_);
        elements.swap(elements_);
    }
    for (GstTask* task : tasks)
        gst_object_unref(task);
    for (GstObject* element : elements)
        gst_object_unref(element);
}

// Called in the thread that starts the task, before the task runs.
GstBusSyncReply PipelineTasks::OnMessage(GstBus*, GstMessage* message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STREAM_STATUS)
        return GST_BUS_PASS;
    GstStreamStatusType type = GST_STREAM_STATUS_TYPE_CREATE;
    GstElement* owner = nullptr;
    gst_message_parse_stream_status(message, &type, &owner);
    const GValue* object = gst_message_get_stream_status_object(message);
    if (type != GST_STREAM_STATUS_TYPE_CREATE || object == nullptr || !G_VALUE_HOLDS(object, GST_TYPE_TASK))
        return GST_BUS_PASS;
    PipelineTasks* self = static_cast<PipelineTasks*>(data)->self_.load();
    const std::lock_guard<std::mutex> lock(self->mutex_);
    self->tasks_.push_back(static_cast<GstTask*>(g_value_dup_object(object)));
    // Holds the owner and each of its parents up to the top; every entry carries its own
    // reference.
    for (GstObject* held = owner != nullptr ? GST_OBJECT(gst_object_ref(owner)) : nullptr; held != nullptr;
         held = gst_object_get_parent(held))
        self->elements_.push_back(held);
    return GST_BUS_PASS;
}

} // namespace Dravik::Host
