#pragma once

#include <string>
#include <vector>

namespace TestSupport {

// The coders among those named that this process's libavcodec lacks, as one
// line for a test to print; empty when it has them all.
std::string MissingCoders(const std::vector<std::string>& decoders, const std::vector<std::string>& encoders);

// Whether the run is CI's (CI=true), where a coder a test needs must be there.
bool CodersAreRequired();

} // namespace TestSupport

// A test that needs coders this machine may lack skips, except in CI, where it
// fails. missing is what MissingCoders returned.
#define SKIP_OR_FAIL_IF_MISSING(missing)                                                                               \
    do {                                                                                                               \
        const std::string missing_ = (missing);                                                                        \
        if (!missing_.empty()) {                                                                                       \
            if (TestSupport::CodersAreRequired())                                                                      \
                FAIL() << missing_ << " (CI=true: every coder a test needs must be installed)";                        \
            GTEST_SKIP() << missing_;                                                                                  \
        }                                                                                                              \
    } while (false)
