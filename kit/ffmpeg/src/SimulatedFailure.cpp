#include <Dravik/Host/FFmpegDecoderOpener.h>

extern "C" {
#include <libavutil/error.h>
}

#include <utility>

namespace Dravik::Host {

namespace {

// Fails for good from the chosen packet on, as a decoder that lost its device does.
class FailingDecoder final : public OpenedDecoder {
public:
    FailingDecoder(std::unique_ptr<OpenedDecoder> real, long long failAt) : real_(std::move(real)), failAt_(failAt) {}

    int SendPacket(const AVPacket* packet) override
    {
        if (failed_)
            return AVERROR_EXTERNAL;
        if (packet != nullptr && given_ + 1 == failAt_) {
            failed_ = true;
            note_ = "simulated failure at packet " + std::to_string(failAt_);
            return AVERROR_EXTERNAL;
        }
        const int sent = real_->SendPacket(packet);
        if (packet != nullptr && sent != AVERROR(EAGAIN)) // a packet sent again after EAGAIN is the same packet
            ++given_;
        return sent;
    }

    int ReceiveFrame(AVFrame* frame) override { return failed_ ? AVERROR_EXTERNAL : real_->ReceiveFrame(frame); }

    int ReorderDepth() const override { return real_->ReorderDepth(); }

    std::vector<std::string> TakeLog() override
    {
        std::vector<std::string> lines = real_->TakeLog();
        if (!note_.empty())
            lines.push_back(std::move(note_));
        note_.clear();
        return lines;
    }

private:
    std::unique_ptr<OpenedDecoder> real_;
    long long failAt_;
    long long given_ = 0;
    bool failed_ = false;
    std::string note_;
};

} // namespace

DecoderOpener WithSimulatedFailure(DecoderOpener open, std::string coderName, long long packetNumber)
{
    return [open = std::move(open), coderName = std::move(coderName),
            packetNumber](const Candidate& candidate, const AVCodecParameters& parameters, const DecoderSetup& setup,
                          std::string& reason, std::vector<std::string>& log) -> std::unique_ptr<OpenedDecoder> {
        std::unique_ptr<OpenedDecoder> decoder = open(candidate, parameters, setup, reason, log);
        if (!decoder || candidate.name != coderName)
            return decoder;
        return std::make_unique<FailingDecoder>(std::move(decoder), packetNumber);
    };
}

} // namespace Dravik::Host
