#pragma once

#include "support/TempFolder.h"

#include <string>
#include <vector>

namespace CodecPolicyTest {

// What a program left when it ended: its exit status (128 + the signal's number when killed) and its two outputs.
struct ProgramOutcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs arguments[0] with arguments as a user runs it, through no shell: standard input reads input's bytes,
// in workingFolder when one is given; scratch holds the files of the three streams.
ProgramOutcome RunProgram(const std::vector<std::string>& arguments, const TempFolder& scratch,
                          const std::string& input = {}, const std::string& workingFolder = {});

} // namespace CodecPolicyTest
