#pragma once

// A vp9 decoder element of this test process that never reaches PAUSED, as a
// decoder without its device or library would not: registered at rank NONE,
// so that only a policy that names it makes decodebin try it.
namespace GStreamerTest {

inline constexpr const char* FAILING_DECODER = "failingvp9dec";

// Registers FAILING_DECODER once; gst_init must have run.
void RegisterFailingDecoder();

} // namespace GStreamerTest
