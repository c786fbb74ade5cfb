#pragma once

#include <cstddef>
#include <new>

// A replacement of the global operator new for the test programs that link
// LibraryAllocations.cpp. While a LibraryAllocations object is alive on a
// thread, every allocation that thread makes outside the recording doubles
// (see HostCallScope) is the library's: it is counted, tracked until it is
// freed, and the one chosen to fail throws InjectedBadAlloc instead.
namespace CodecPolicyTest {

// Carries the 1-based number of the library allocation that failed.
struct InjectedBadAlloc : std::bad_alloc {
    explicit InjectedBadAlloc(std::size_t allocationNumber);
    // Marks the copy, so that a test can tell a rethrown copy from the exception that was thrown.
    InjectedBadAlloc(const InjectedBadAlloc& other);
    const char* what() const noexcept override;

    std::size_t allocationNumber;
    bool isCopy = false;
};

class LibraryAllocations {
public:
    // 0 lets every allocation succeed.
    explicit LibraryAllocations(std::size_t failAt = 0);
    ~LibraryAllocations();
    LibraryAllocations(const LibraryAllocations&) = delete;
    LibraryAllocations& operator=(const LibraryAllocations&) = delete;

    // Library allocations attempted so far, the failing one included.
    std::size_t Attempted() const;
};

// Blocks that the library allocated, on any thread, and has not freed yet.
std::size_t LiveLibraryBlocks();

} // namespace CodecPolicyTest
