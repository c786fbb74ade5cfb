// Plays one file with decodebin's own choice, the ranks alone, and prints
// "CODEC DECODER" for each stream ("-" for none): run with
// GST_PLUGIN_FEATURE_RANK set, it shows what a process that only has ranks does.

#include <Dravik/Host/GStreamerProbe.h>
#include <Dravik/Host/GStreamerRegistry.h>

#include <gst/gst.h>

#include <iostream>

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    if (argc != 2) {
        std::cerr << "usage: gstreamer-probe-by-ranks URI\n";
        return 2;
    }
    int status = 0;
    {
        const Dravik::Host::GStreamerRegistry registry;
        const Dravik::Host::GStreamerProbe probe = Dravik::Host::ProbeUri(argv[1], nullptr, registry);
        for (const Dravik::Host::PluggedStream& stream : probe.streams)
            std::cout << stream.codecId << ' ' << (stream.decoder.empty() ? "-" : stream.decoder) << '\n';
        status = probe.prerolled ? 0 : 1;
    }
    gst_deinit();
    return status;
}
