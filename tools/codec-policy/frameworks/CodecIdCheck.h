#pragma once

#include <string>

namespace CodecPolicyTool {

// Throws Refusal unless the catalogue lists codecId (variant ids included); the refusal names the nearest codec id
// that it does list, or, for a variant id of a codec it lists, says that codec has no variants there.
void RequireKnownCodec(const std::string& codecId);

} // namespace CodecPolicyTool
