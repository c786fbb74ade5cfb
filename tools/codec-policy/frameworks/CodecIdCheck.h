#pragma once

#include <string>

namespace CodecPolicyTool {

// Throws Refusal unless the catalogue lists codecId; the refusal names the nearest codec id that it does list.
void RequireKnownCodec(const std::string& codecId);

} // namespace CodecPolicyTool
