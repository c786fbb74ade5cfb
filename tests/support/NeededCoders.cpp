/*
 * Asks the libavcodec this process runs with for each named coder and joins the absent ones into
 * one line. SKIP_OR_FAIL_IF_MISSING takes that line and asks CodersAreRequired whether to fail or
 * skip.
 */
#include "NeededCoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdlib>
#include <cstring>

namespace TestSupport {

std::string MissingCoders(const std::vector<std::string>& decoders, const std::vector<std::string>& encoders)
{
    // Still empty at the first absent name, which picks the opening words: "this libavcodec lacks
    // decoder a, encoder b".
    std::string missing;
    const auto check = [&](const std::vector<std::string>& names, bool decoder) {
        for (const std::string& name : names)
            if ((decoder ? avcodec_find_decoder_by_name(name.c_str()) : avcodec_find_encoder_by_name(name.c_str())) ==
                nullptr)
                missing += (missing.empty() ? "this libavcodec lacks " : ", ") +
                           std::string(decoder ? "decoder " : "encoder ") + name;
    };
    check(decoders, true);
    check(encoders, false);
    return missing;
}

bool CodersAreRequired()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

} // namespace TestSupport
