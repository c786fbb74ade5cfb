#include "MediaInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace CodecPolicyTool {

int OpenMediaFile(const std::string& path, AVFormatContext** context)
{
    // "file:" keeps a path such as "http://x" or "pipe:0" a file name; the whitelist holds any file the container
    // names.
    AVDictionary* options = nullptr;
    if (const int set = av_dict_set(&options, "protocol_whitelist", "file", 0); set < 0)
        return set;
    const int opened = avformat_open_input(context, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    return opened;
}

} // namespace CodecPolicyTool
