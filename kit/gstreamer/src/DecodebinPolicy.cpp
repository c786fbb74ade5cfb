#include <Dravik/Host/CodecPolicy.h>
#include <Dravik/Host/CodecVariants.h>
#include <Dravik/Host/DecodebinPolicy.h>
#include <Dravik/Host/GStreamerCodecCaps.h>
#include <Dravik/Host/GStreamerStreamProperties.h>

#include "PostedErrors.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>

namespace Dravik::Host {

struct DecodebinRecord::State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        if (listener != 0)
            StopListening(listener);
        gst_plugin_feature_list_free(decodable);
        for (const auto& [pad, stream] : streamOfPad)
            gst_object_unref(const_cast<GstPad*>(pad));
    }

    unsigned listener = 0; // hears what the decoders post, which decodebin does not pass on when they fail
    std::map<const GstElement*, std::vector<std::string>> posted; // of each decoder element added
    bool applyPolicy = false;
    GList* decodable = nullptr; // decodebin's own factories: MARGINAL and above, by rank, read once as decodebin does
    const GStreamerRegistry* registry = nullptr;
    // The policy as read when applied: every codec id of the caps table and its variant ids.
    boost::intrusive_ptr<CodecPolicy> policy;
    std::optional<OtherFrameworkCoders> other;
    // Of each codec or variant id whose policy applied so far: its candidates, or none where it has no decoders.
    std::map<std::string, std::optional<CoderSelection>, std::less<>> selections;
    std::mutex mutex;
    std::vector<PluggedStream> streams;
    std::vector<bool> handedOn; // of each stream: a parser or demuxer took it, a later entry follows
    // The latest stream entry of each pad decodebin plugs; held, so that a later pad never takes a freed one's address.
    std::map<const GstPad*, std::size_t> streamOfPad;
    std::map<const GstElement*, std::size_t> streamOfDecoder; // each decoder element added, and its stream
};

namespace {

using State = DecodebinRecord::State;

// A handler's own hold on the state, let go when decodebin drops the handler.
// decodebin's streaming threads get it through GLib's own queues, which the
// race detector cannot see; the atomic makes the hand-over one it can.
struct HeldState {
    explicit HeldState(std::shared_ptr<State> held) : owner(std::move(held)) { state.store(owner.get()); }
    State& Get() const { return *state.load(); }

    std::shared_ptr<State> owner;
    std::atomic<State*> state{nullptr};
};

bool IsDecoder(GstElementFactory* factory)
{
    return gst_element_factory_list_is_type(factory, GST_ELEMENT_FACTORY_TYPE_DECODER);
}

std::string CapsText(const GstCaps* caps)
{
    gchar* text = gst_caps_to_string(caps);
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

// decodebin's own test of a factory against a pad's caps: every caps it may carry
// once they are fixed, any of them while a parser's output is still open.
bool CanTake(GstElementFactory* factory, const GstCaps* caps)
{
    return gst_caps_is_fixed(caps) ? gst_element_factory_can_sink_all_caps(factory, caps)
                                   : gst_element_factory_can_sink_any_caps(factory, caps);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS // GValueArray is what decodebin's autoplug-factories signal returns.

    void
    AppendFactory(GValueArray* array, GstElementFactory* factory)
{
    GValue value = G_VALUE_INIT;
    g_value_init(&value, GST_TYPE_ELEMENT_FACTORY);
    g_value_set_object(&value, factory);
    g_value_array_append(array, &value);
    g_value_unset(&value);
}

// decodebin's own list for these caps, then, where the policy applies, its
// decoders replaced by the candidates that can take the caps, in the policy's
// order, after every other element: a parser or converter that can make the
// caps into ones a candidate takes (h264parse from avc to byte-stream) comes
// first, and decodebin fits its output to the candidates' caps in that order.
GValueArray* FactoriesFor(const State& state, const CoderSelection* selection, const GstCaps* caps,
                          std::vector<std::string>& offered)
{
    GValueArray* factories = g_value_array_new(0);
    for (GList* at = state.decodable; at != nullptr; at = at->next) {
        auto* factory = static_cast<GstElementFactory*>(at->data);
        if ((selection == nullptr || !IsDecoder(factory)) && CanTake(factory, caps))
            AppendFactory(factories, factory);
    }
    if (selection == nullptr)
        return factories;
    for (const Candidate& candidate : selection->candidates) {
        GstElementFactory* factory = gst_element_factory_find(candidate.name.c_str());
        if (factory == nullptr)
            continue;
        if (CanTake(factory, caps)) {
            AppendFactory(factories, factory);
            offered.push_back(candidate.name);
        }
        gst_object_unref(factory);
    }
    return factories;
}

// Always a list, never null: the first handler's answer is decodebin's, and
// null would expose the pad undecoded. An empty list makes decodebin report
// the stream as one it has no decoder for.
// The codec's candidates, chosen on its first stream, so that the registry reads only that codec's elements.
const CoderSelection* SelectionOf(State& state, const std::string& codecId, const std::string& policyCodecId)
{
    auto known = state.selections.find(policyCodecId);
    if (known == state.selections.end()) {
        const CoderList decoders =
            codecId.empty() ? CoderList() : state.registry->Coders(codecId, CoderDirection::Decoder);
        std::optional<CoderSelection> selection;
        if (!decoders.empty())
            selection = SelectCoders(ReadPolicyEntry(*state.policy, policyCodecId), decoders,
                                     state.other ? &*state.other : nullptr);
        known = state.selections.emplace(policyCodecId, std::move(selection)).first;
    }
    return known->second ? &*known->second : nullptr;
}

GValueArray* OnAutoplugFactories(GstElement*, GstPad* pad, GstCaps* caps, gpointer data)
{
    State& state = static_cast<HeldState*>(data)->Get();
    PluggedStream stream;
    stream.caps = CapsText(caps);
    stream.codecId = CodecIdOfCaps(caps);
    const std::lock_guard<std::mutex> lock(state.mutex);
    const auto earlier = state.streamOfPad.find(pad);
    // Until a decoder of the stream was tried, each question may say more of it; from then on its policy stays.
    const bool triedBefore = earlier != state.streamOfPad.end() && !state.streams[earlier->second].tried.empty();
    const CoderSelection* selection = nullptr;
    if (state.applyPolicy && !stream.codecId.empty()) {
        stream.policyCodecId = triedBefore
                                   ? state.streams[earlier->second].policyCodecId
                                   : PolicyCodecIdFor(*state.policy, stream.codecId, StreamPropertiesOfCaps(caps));
        selection = SelectionOf(state, stream.codecId, stream.policyCodecId);
        if (selection != nullptr)
            stream.selection = *selection;
    }
    GValueArray* factories = FactoriesFor(state, selection, caps, stream.offered);
    // A parser's output before its caps are final: decodebin asks again once they are.
    if (!gst_caps_is_fixed(caps))
        return factories;
    // decodebin asks again for a pad whose caps were not final yet, or past the parser that took them: the
    // same stream, in the place the demuxer gave it, whichever streaming thread gets here first.
    if (earlier != state.streamOfPad.end() && (state.handedOn[earlier->second] || !triedBefore)) {
        state.streams[earlier->second] = std::move(stream);
        state.handedOn[earlier->second] = false;
        return factories;
    }
    if (earlier == state.streamOfPad.end())
        gst_object_ref(pad);
    state.streamOfPad[pad] = state.streams.size();
    state.streams.push_back(std::move(stream));
    state.handedOn.push_back(false);
    return factories;
}

G_GNUC_END_IGNORE_DEPRECATIONS

// Records the factory decodebin is about to try; always TRY (0): SKIP would drop the stream.
gint OnAutoplugSelect(GstElement*, GstPad* pad, GstCaps*, GstElementFactory* factory, gpointer data)
{
    State& state = static_cast<HeldState*>(data)->Get();
    const std::lock_guard<std::mutex> lock(state.mutex);
    const auto stream = state.streamOfPad.find(pad);
    if (stream == state.streamOfPad.end())
        return 0;
    if (IsDecoder(factory))
        state.streams[stream->second].tried.emplace_back(GST_OBJECT_NAME(factory));
    else
        state.handedOn[stream->second] = true;
    return 0;
}

void OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory == nullptr)
        return;
    State& state = static_cast<HeldState*>(data)->Get();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (!IsDecoder(factory))
        return;
    // The stream whose latest try is this factory and has no decoder element yet.
    for (std::size_t at = state.streams.size(); at-- > 0;) {
        PluggedStream& stream = state.streams[at];
        if (!stream.tried.empty() && stream.tried.back() == GST_OBJECT_NAME(factory) && stream.decoder.empty()) {
            stream.decoder = GST_OBJECT_NAME(factory);
            state.streamOfDecoder[element] = at;
            return;
        }
    }
}

void OnElementRemoved(GstBin*, GstBin*, GstElement* element, gpointer data)
{
    State& state = static_cast<HeldState*>(data)->Get();
    const std::lock_guard<std::mutex> lock(state.mutex);
    const auto found = state.streamOfDecoder.find(element);
    if (found == state.streamOfDecoder.end())
        return;
    PluggedStream& stream = state.streams[found->second];
    const auto posted = state.posted.find(element);
    stream.failed.push_back({stream.decoder, "did not reach PAUSED, or its pads would not link",
                             posted != state.posted.end() ? posted->second : std::vector<std::string>{}});
    stream.decoder.clear();
    state.streamOfDecoder.erase(found);
}

void LetGo(gpointer data, GClosure*) { delete static_cast<HeldState*>(data); }

// Each handler holds the state too, so it outlives whichever of decodebin and the record goes last.
void Connect(GstElement* decodebin, const char* signal, GCallback handler, const std::shared_ptr<State>& state)
{
    g_signal_connect_data(decodebin, signal, handler, new HeldState(state), LetGo, GConnectFlags(0));
}

DecodebinRecord Watch(GstElement* decodebin, const std::shared_ptr<State>& state)
{
    state->decodable =
        g_list_sort(gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODABLE, GST_RANK_MARGINAL),
                    gst_plugin_feature_rank_compare_func);
    State* const heard = state.get(); // the state's destructor stops the listener before it goes
    state->listener = ListenForPostedErrors([heard](GstElement* element, const std::string& text) {
        const std::lock_guard<std::mutex> lock(heard->mutex);
        if (heard->streamOfDecoder.count(element) != 0)
            heard->posted[element].push_back(text);
    });
    Connect(decodebin, "autoplug-factories", G_CALLBACK(OnAutoplugFactories), state);
    Connect(decodebin, "autoplug-select", G_CALLBACK(OnAutoplugSelect), state);
    Connect(decodebin, "deep-element-added", G_CALLBACK(OnElementAdded), state);
    Connect(decodebin, "deep-element-removed", G_CALLBACK(OnElementRemoved), state);
    return DecodebinRecord(state);
}

} // namespace

std::vector<PluggedStream> DecodebinRecord::Streams() const
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<PluggedStream> streams;
    for (std::size_t at = 0; at < state_->streams.size(); ++at)
        if (!state_->handedOn[at] || !state_->streams[at].tried.empty())
            streams.push_back(state_->streams[at]);
    return streams;
}

DecodebinRecord ApplyDecoderPolicy(GstElement* decodebin, Proc::IPolicyEx& policy, const GStreamerRegistry& registry,
                                   const OtherFrameworkCoders* other)
{
    auto state = std::make_shared<State>();
    state->applyPolicy = true;
    state->registry = &registry;
    // Every codec the caps table names, the registry's among them, and their variants, read once into a copy.
    state->policy = CodecPolicy::Create();
    for (const std::string& codecId : TableCodecIds()) {
        std::vector<std::string> ids{codecId};
        for (const std::string_view suffix : VariantSuffixes())
            ids.push_back(codecId + std::string(suffix));
        for (const std::string& id : ids) {
            const CodecPolicyEntry entry = ReadPolicyEntry(policy, id);
            state->policy->SetOrder(id, entry.order);
            for (const std::string& name : entry.disabled)
                state->policy->SetDisabled(id, name, true);
            if (!entry.exclusive.empty())
                state->policy->SetExclusive(id, entry.exclusive, true);
        }
    }
    if (other != nullptr)
        state->other = *other;
    return Watch(decodebin, state);
}

DecodebinRecord WatchDecodebin(GstElement* decodebin) { return Watch(decodebin, std::make_shared<State>()); }

} // namespace Dravik::Host
