#pragma once

// Marks the loops that callgrind counts. Under
//   valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no
// only what runs between BeginCounting() and EndCounting() is counted, and
// everything before the first BeginCounting() runs uninstrumented, which is
// many times faster: building a large workload costs seconds, not minutes.
// Without valgrind's headers both are empty.

#ifdef CODECPOLICY_BENCH_CALLGRIND
#include <valgrind/callgrind.h>
#endif

namespace CodecPolicyBench {

inline void BeginCounting()
{
#ifdef CODECPOLICY_BENCH_CALLGRIND
    // Starting instrumentation flushes valgrind's translations: once is enough.
    static const bool instrumented = [] {
        CALLGRIND_START_INSTRUMENTATION;
        return true;
    }();
    static_cast<void>(instrumented);
    CALLGRIND_TOGGLE_COLLECT;
#endif
}

inline void EndCounting()
{
#ifdef CODECPOLICY_BENCH_CALLGRIND
    CALLGRIND_TOGGLE_COLLECT;
#endif
}

} // namespace CodecPolicyBench
