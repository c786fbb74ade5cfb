#pragma once

#include <Dravik/Host/CodecVariants.h>
#include <Dravik/Host/CoderSelection.h>
#include <Dravik/Host/FFmpegRegistry.h>
#include <Dravik/Host/PassedOverCoder.h>
#include <Dravik/Proc/IPolicyEx.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Dravik::Host {

// The walk over the policy's candidate coders of one stream, the same for
// decoders and encoders: the candidates in order, the one in use, each one
// tried and left with FFmpeg's words and the lines it logged, and the lines of
// the coder that ended the stream. Whether a failing coder may give way is the
// caller's to say; the walk never goes past a pinned coder.
class CandidateWalk {
public:
    // kind names the coders in the walk's words ("decoder", "encoder"). No codec id: no candidates. The
    // policy that applies is that of the stream's variant (PolicyCodecIdFor its properties), chosen here once.
    CandidateWalk(const char* kind, Proc::IPolicyEx& policy, const FFmpegRegistry& registry, std::string codecId,
                  CoderDirection direction, const StreamProperties& properties = {});
    explicit CandidateWalk(const char* kind);

    // Opens the next candidate that opens, through open(candidate, reason, log), which returns the coder or
    // nullptr with FFmpeg's reason and lines; each that does not open is passed over. nullptr when none is left.
    template <typename Open> auto OpenNext(const Open& open)
    {
        using Coder = decltype(open(std::declval<const Candidate&>(), std::declval<std::string&>(),
                                    std::declval<std::vector<std::string>&>()));
        const std::vector<Candidate>& candidates = selection_.candidates;
        while (next_ < candidates.size()) {
            const Candidate& candidate = candidates[next_++];
            tried_ = candidate.name;
            std::string reason;
            std::vector<std::string> log;
            if (auto coder = open(candidate, reason, log)) {
                current_ = candidate.name;
                return coder;
            }
            PassOver(candidate.name, reason.empty() ? "cannot open" : std::move(reason), std::move(log));
        }
        return Coder{};
    }

    // The coder in use failed: frees it, and returns the lines FFmpeg logged for it, none when none was in use.
    template <typename Coder> static std::vector<std::string> Leave(std::unique_ptr<Coder>& coder)
    {
        std::vector<std::string> log = coder ? coder->TakeLog() : std::vector<std::string>{};
        coder.reset();
        return log;
    }

    // Whether another candidate may take the failing one's place: not past a pinned coder, nor past the last.
    bool CanGiveWay() const { return !Pinned() && CandidatesLeft(); }
    bool Pinned() const { return selection_.pinned; }
    bool CandidatesLeft() const { return next_ < selection_.candidates.size(); }

    void PassOver(std::string name, std::string reason, std::vector<std::string> log);
    // The lines of the coder that ended the stream, which no passed-over record holds.
    void KeepFailureLog(std::vector<std::string> log) { failureLog_ = std::move(log); }

    // Why the stream has no coder when nothing else says why.
    std::string NoCoderText() const;

    const std::string& CodecId() const { return codecId_; }
    // The codec id whose policy made the selection: CodecId() or one of its variant ids; empty without a codec id.
    const std::string& PolicyCodecId() const { return policyCodecId_; }
    const std::string& Kind() const { return kind_; }
    const CoderSelection& Selection() const { return selection_; }
    // The candidate last opened, which a caller may open again.
    const Candidate& InUse() const { return selection_.candidates[next_ - 1]; }
    // The name of the candidate last opened; empty when none has.
    const std::string& Current() const { return current_; }
    // The name of the candidate last tried, whether it opened or not; empty when none was.
    const std::string& LastTried() const { return tried_; }
    const std::vector<PassedOverCoder>& PassedOver() const { return passedOver_; }
    const std::vector<std::string>& FailureLog() const { return failureLog_; }

private:
    std::string kind_;
    std::string codecId_;
    std::string policyCodecId_;
    CoderSelection selection_;
    std::size_t next_ = 0; // the next candidate to try
    std::string current_;
    std::string tried_;
    std::vector<PassedOverCoder> passedOver_;
    std::vector<std::string> failureLog_;
};

} // namespace Dravik::Host
