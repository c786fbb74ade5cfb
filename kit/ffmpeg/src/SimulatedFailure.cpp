#include <Dravik/Host/FFmpegDecoderOpener.h>
#include <Dravik/Host/FFmpegEncoderOpener.h>

extern "C" {
#include <libavutil/error.h>
}

#include <utility>

namespace Dravik::Host {

namespace {

// Where a rehearsed failure strikes, the same for a decoder's packets and an encoder's frames: on the
// failAt-th unit the coder is given (1-based), and for good from then on, as a coder that lost its device.
class FailurePoint {
public:
    FailurePoint(long long failAt, const char* unit) : failAt_(failAt), unit_(unit) {}

    // Before a call that gives the coder a unit (nullptr: none, as at the drain): whether it fails.
    bool Fails(const void* unit)
    {
        if (!failed_ && unit != nullptr && given_ + 1 == failAt_) {
            failed_ = true;
            note_ = "simulated failure at " + std::string(unit_) + " " + std::to_string(failAt_);
        }
        return failed_;
    }

    // After the coder was given a unit and answered sent.
    void Given(const void* unit, int sent)
    {
        if (unit != nullptr && sent != AVERROR(EAGAIN)) // a unit given again after EAGAIN is the same unit
            ++given_;
    }

    bool Failed() const { return failed_; }

    // The coder's own lines, and once the note of the failure.
    std::vector<std::string> With(std::vector<std::string> lines)
    {
        if (!note_.empty())
            lines.push_back(std::move(note_));
        note_.clear();
        return lines;
    }

private:
    long long failAt_;
    const char* unit_;
    long long given_ = 0;
    bool failed_ = false;
    std::string note_;
};

class FailingDecoder final : public OpenedDecoder {
public:
    FailingDecoder(std::unique_ptr<OpenedDecoder> real, long long failAt)
        : real_(std::move(real)), point_(failAt, "packet")
    {
    }

    int SendPacket(const AVPacket* packet) override
    {
        if (point_.Fails(packet))
            return AVERROR_EXTERNAL;
        const int sent = real_->SendPacket(packet);
        point_.Given(packet, sent);
        return sent;
    }

    int ReceiveFrame(AVFrame* frame) override
    {
        return point_.Failed() ? AVERROR_EXTERNAL : real_->ReceiveFrame(frame);
    }
    int ReorderDepth() const override { return real_->ReorderDepth(); }
    std::vector<std::string> TakeLog() override { return point_.With(real_->TakeLog()); }

private:
    std::unique_ptr<OpenedDecoder> real_;
    FailurePoint point_;
};

class FailingEncoder final : public OpenedEncoder {
public:
    FailingEncoder(std::unique_ptr<OpenedEncoder> real, long long failAt)
        : real_(std::move(real)), point_(failAt, "frame")
    {
    }

    int SendFrame(const AVFrame* frame) override
    {
        if (point_.Fails(frame))
            return AVERROR_EXTERNAL;
        const int sent = real_->SendFrame(frame);
        point_.Given(frame, sent);
        return sent;
    }

    int ReceivePacket(AVPacket* packet) override
    {
        return point_.Failed() ? AVERROR_EXTERNAL : real_->ReceivePacket(packet);
    }
    const EncoderInput& Input() const override { return real_->Input(); }
    AVRational TimeBase() const override { return real_->TimeBase(); }
    int CopyParameters(AVCodecParameters* parameters) const override { return real_->CopyParameters(parameters); }
    std::vector<std::string> UnusedOptions() const override { return real_->UnusedOptions(); }
    std::vector<std::string> TakeLog() override { return point_.With(real_->TakeLog()); }

private:
    std::unique_ptr<OpenedEncoder> real_;
    FailurePoint point_;
};

// The opener of either direction with the named coder made to fail: at opening for failAt 0, else through
// Failing. Setup is what the direction's opener takes between the candidate and the reason.
template <typename Failing, typename Opener, typename... Setup>
Opener WithFailing(Opener open, std::string coderName, long long failAt)
{
    return [open = std::move(open), coderName = std::move(coderName),
            failAt](const Candidate& candidate, const Setup&... setup, std::string& reason,
                    std::vector<std::string>& log) -> decltype(open(candidate, setup..., reason, log)) {
        if (candidate.name == coderName && failAt <= 0) {
            reason = "simulated failure at opening";
            return nullptr;
        }
        auto coder = open(candidate, setup..., reason, log);
        if (!coder || candidate.name != coderName)
            return coder;
        return std::make_unique<Failing>(std::move(coder), failAt);
    };
}

} // namespace

DecoderOpener WithSimulatedFailure(DecoderOpener open, std::string coderName, long long packetNumber)
{
    return WithFailing<FailingDecoder, DecoderOpener, AVCodecParameters, DecoderSetup>(
        std::move(open), std::move(coderName), packetNumber);
}

EncoderOpener WithSimulatedEncoderFailure(EncoderOpener open, std::string coderName, long long frameNumber)
{
    return WithFailing<FailingEncoder, EncoderOpener, EncoderSetup>(std::move(open), std::move(coderName), frameNumber);
}

} // namespace Dravik::Host
