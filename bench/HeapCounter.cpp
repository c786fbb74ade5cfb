/*
 * Replaces the global operator new and delete, whose forms funnel into Take, TakeAligned and Give.
 * Each successful allocation is counted; live and peak bytes move only between StartTracking and
 * StopTracking. The counters are plain variables without locking, so the figures hold only while
 * one thread allocates.
 */
#include "HeapCounter.h"

#include <cstdlib>
#include <malloc.h>
#include <new>

namespace CodecPolicyBench::Heap {
namespace {

// Runs on from program start and is never reset, so a caller measures a stretch by subtracting two
// readings.
std::size_t allocations = 0;
bool tracking = false;
// Signed: a block taken before tracking started may be given back during it.
long long liveBytes = 0;
long long peakBytes = 0;

// malloc_usable_size gives the size back on delete, where the unsized forms do not carry it.
void* Taken(void* block)
{
    ++allocations;
    if (tracking) {
        liveBytes += static_cast<long long>(malloc_usable_size(block));
        // Freeing an older block of 100 usable bytes and then taking one of 60 leaves liveBytes at
        // -40 and the peak at 0.
        if (liveBytes > peakBytes)
            peakBytes = liveBytes;
    }
    return block;
}

void* Take(std::size_t size)
{
    // malloc(0) may return null, which would pass for a failure here, so an empty request asks for
    // one byte.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    return Taken(block);
}

void* TakeAligned(std::size_t size, std::align_val_t alignment)
{
    void* block = nullptr;
    const auto bytes = static_cast<std::size_t>(alignment);
    // posix_memalign wants a multiple of the pointer size, so with 8-byte pointers an alignment of
    // 4 is raised to 8.
    if (posix_memalign(&block, bytes < sizeof(void*) ? sizeof(void*) : bytes, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return Taken(block);
}

void Give(void* block) noexcept
{
    if (block == nullptr)
        return;
    // The size must be read before free, while the block is still valid.
    if (tracking)
        liveBytes -= static_cast<long long>(malloc_usable_size(block));
    std::free(block);
}

} // namespace

std::size_t Allocations() { return allocations; }

void StartTracking()
{
    liveBytes = 0;
    peakBytes = 0;
    tracking = true;
}

void StopTracking() { tracking = false; }

std::size_t PeakSinceStart() { return static_cast<std::size_t>(peakBytes); }

} // namespace CodecPolicyBench::Heap

using CodecPolicyBench::Heap::Give;
using CodecPolicyBench::Heap::Take;
using CodecPolicyBench::Heap::TakeAligned;

void* operator new(std::size_t size) { return Take(size); }
void* operator new[](std::size_t size) { return Take(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so failure becomes null.
    try {
        return Take(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) { return TakeAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return TakeAligned(size, alignment); }

void operator delete(void* block) noexcept { Give(block); }
void operator delete[](void* block) noexcept { Give(block); }
// The size passed in is ignored: Give subtracts the usable size, the same measure Taken added.
void operator delete(void* block, std::size_t) noexcept { Give(block); }
void operator delete[](void* block, std::size_t) noexcept { Give(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Give(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Give(block); }
void operator delete(void* block, std::align_val_t) noexcept { Give(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Give(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Give(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Give(block); }
