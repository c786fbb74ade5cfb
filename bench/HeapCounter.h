#pragma once

#include <cstddef>

// Counts what the program asks of the heap through operator new, so that a
// benchmark can report allocations and the peak of live bytes. The counters
// are plain globals: the benchmarks run on one thread.
namespace CodecPolicyBench::Heap {

// operator new calls since the program started.
std::size_t Allocations();

// Live bytes are tracked only between StartTracking and StopTracking, which
// costs a malloc_usable_size call per block; outside that, only allocations
// are counted, so that timed loops pay next to nothing for the counting.
void StartTracking();
void StopTracking();

// The most bytes live at any moment since StartTracking, less what was live then.
std::size_t PeakSinceStart();

} // namespace CodecPolicyBench::Heap
