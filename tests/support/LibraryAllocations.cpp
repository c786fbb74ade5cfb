#include "LibraryAllocations.h"

#include "RecordingHost.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace CodecPolicyTest {
namespace {

// Ahead of every block: who allocated it. Its size keeps the block as aligned as malloc made it.
struct alignas(std::max_align_t) BlockHeader {
    bool library;
};

thread_local bool watching = false;
thread_local std::size_t attempted = 0;
thread_local std::size_t failAtNumber = 0;
std::atomic<std::size_t> liveLibraryBlocks{0};

void* Allocate(std::size_t size)
{
    const bool library = watching && !InsideHostCall();
    if (library && ++attempted == failAtNumber)
        throw InjectedBadAlloc(attempted);
    void* const raw = std::malloc(sizeof(BlockHeader) + size);
    if (raw == nullptr)
        throw std::bad_alloc();
    auto* const header = static_cast<BlockHeader*>(raw);
    header->library = library;
    if (library)
        liveLibraryBlocks.fetch_add(1, std::memory_order_relaxed);
    return header + 1;
}

void Free(void* block) noexcept
{
    if (block == nullptr)
        return;
    BlockHeader* const header = static_cast<BlockHeader*>(block) - 1;
    if (header->library)
        liveLibraryBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(header);
}

void* AllocateOrNull(std::size_t size) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

InjectedBadAlloc::InjectedBadAlloc(std::size_t number) : allocationNumber(number) {}

InjectedBadAlloc::InjectedBadAlloc(const InjectedBadAlloc& other)
    : std::bad_alloc(other), allocationNumber(other.allocationNumber), isCopy(true)
{
}

const char* InjectedBadAlloc::what() const noexcept { return "injected allocation failure"; }

LibraryAllocations::LibraryAllocations(std::size_t failAt)
{
    attempted = 0;
    failAtNumber = failAt;
    watching = true;
}

LibraryAllocations::~LibraryAllocations()
{
    watching = false;
    failAtNumber = 0;
}

std::size_t LibraryAllocations::Attempted() const { return attempted; }

std::size_t LiveLibraryBlocks() { return liveLibraryBlocks.load(std::memory_order_relaxed); }

} // namespace CodecPolicyTest

// The plain and array forms with their nothrow and sized variants: every form
// that the library's strings and containers reach. The sanitizers' own
// definitions are weak, so these take precedence under ASan and TSan too.
// Over-aligned forms stay the runtime's; nothing in the library uses them.
void* operator new(std::size_t size) { return CodecPolicyTest::Allocate(size); }
void* operator new[](std::size_t size) { return CodecPolicyTest::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CodecPolicyTest::AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return CodecPolicyTest::AllocateOrNull(size);
}
void operator delete(void* block) noexcept { CodecPolicyTest::Free(block); }
void operator delete[](void* block) noexcept { CodecPolicyTest::Free(block); }
void operator delete(void* block, std::size_t) noexcept { CodecPolicyTest::Free(block); }
void operator delete[](void* block, std::size_t) noexcept { CodecPolicyTest::Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { CodecPolicyTest::Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { CodecPolicyTest::Free(block); }
