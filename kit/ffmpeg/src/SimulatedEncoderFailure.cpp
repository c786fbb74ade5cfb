/*
 * Wraps an encoder opener so that one named coder fails on demand, either at opening or at a
 * chosen frame, while other coders pass through untouched. The wrapper forwards calls to the real
 * encoder until the chosen frame arrives, then answers sends and receives with an error and adds a
 * line to the log.
 */
#include <Dravik/Host/FFmpegEncoderOpener.h>

extern "C" {
#include <libavutil/error.h>
}

#include <utility>

namespace Dravik::Host {

namespace {

// Fails for good from the chosen frame on, as an encoder that lost its device does.
class FailingEncoder final : public OpenedEncoder {
public:
    FailingEncoder(std::unique_ptr<OpenedEncoder> real, long long failAt) : real_(std::move(real)), failAt_(failAt) {}

    const EncoderInput& Input() const override { return real_->Input(); }

    int SendFrame(const AVFrame* frame) override
    {
        if (failed_)
            return AVERROR_EXTERNAL;
        // Frames count from one. With failAt_ 3, two frames raise given_ to 2, and the third fails
        // without reaching the real encoder. A null frame does not count, so a shorter stream
        // drains normally.
        if (frame != nullptr && given_ + 1 == failAt_) {
            failed_ = true;
            note_ = "simulated failure at frame " + std::to_string(failAt_);
            return AVERROR_EXTERNAL;
        }
        const int sent = real_->SendFrame(frame);
        if (frame != nullptr && sent != AVERROR(EAGAIN)) // a frame sent again after EAGAIN is the same frame
            ++given_;
        return sent;
    }

    // Packets the real encoder still holds are withheld after the failure.
    int ReceivePacket(AVPacket* packet) override { return failed_ ? AVERROR_EXTERNAL : real_->ReceivePacket(packet); }
    AVRational TimeBase() const override { return real_->TimeBase(); }
    int CopyParameters(AVCodecParameters* parameters) const override { return real_->CopyParameters(parameters); }
    std::vector<std::string> UnusedOptions() const override { return real_->UnusedOptions(); }

    std::vector<std::string> TakeLog() override
    {
        std::vector<std::string> lines = real_->TakeLog();
        if (!note_.empty())
            lines.push_back(std::move(note_));
        // A moved-from string has no guaranteed content; clearing it keeps the note from being
        // reported twice.
        note_.clear();
        return lines;
    }

private:
    std::unique_ptr<OpenedEncoder> real_;
    long long failAt_;
    long long given_ = 0;
    bool failed_ = false;
    std::string note_;
};

} // namespace

EncoderOpener WithSimulatedEncoderFailure(EncoderOpener open, std::string coderName, long long frameNumber)
{
    return [open = std::move(open), coderName = std::move(coderName),
            frameNumber](const Candidate& candidate, const EncoderSetup& setup, std::string& reason,
                         std::vector<std::string>& log) -> std::unique_ptr<OpenedEncoder> {
        // Zero or less fails before the real opener is called.
        if (candidate.name == coderName && frameNumber <= 0) {
            reason = "simulated failure at opening";
            return nullptr;
        }
        std::unique_ptr<OpenedEncoder> encoder = open(candidate, setup, reason, log);
        if (!encoder || candidate.name != coderName)
            return encoder;
        // Each opening gets its own wrapper, counting from zero.
        return std::make_unique<FailingEncoder>(std::move(encoder), frameNumber);
    };
}

} // namespace Dravik::Host
