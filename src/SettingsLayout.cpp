#include "SettingsLayout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Dravik::App::SettingsLayout {

const std::string SECTION_ORDER = "Order/";
const std::string SECTION_DISABLED = "Disabled/";
const std::string SECTION_EXCLUSIVE = "Exclusive/";

namespace {

// Copies a part into a string that already has its final length; returns where the part ends.
char* Copy(char* out, const std::string& part)
{
    std::char_traits<char>::copy(out, part.data(), part.size());
    return out + part.size();
}

// Name lists are scanned a block of 16 bytes at a time into one bit per byte,
// set where the byte is a delimiter: bit i stands for byte i of the block.
constexpr std::size_t kBlockBytes = 16;

#if defined(__SSE2__)
// A handful of instructions per block; every x86-64 processor has SSE2.
unsigned BlockBits(const char* bytes)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i marks =
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(',')), _mm_cmpeq_epi8(block, _mm_set1_epi8(' ')));
    return static_cast<unsigned>(_mm_movemask_epi8(marks));
}
#else
// The same bits, one byte at a time.
unsigned BlockBits(const char* bytes)
{
    unsigned bits = 0;
    for (std::size_t i = 0; i < kBlockBytes; ++i)
        bits |= (bytes[i] == ',' || bytes[i] == ' ' ? 1u : 0u) << i;
    return bits;
}
#endif

// Up to 64 bytes of a value, one bit per byte.
using Bits = std::uint64_t;
constexpr std::size_t kStretchBytes = 64;

// The bits of `count` bytes from `stretch`, which lies inside the value that starts at `begin`.
Bits DelimiterBits(const char* begin, const char* stretch, std::size_t count)
{
    Bits bits = 0;
    std::size_t offset = 0;
    for (; count - offset >= kBlockBytes; offset += kBlockBytes)
        bits |= Bits{BlockBits(stretch + offset)} << offset;
    const std::size_t rest = count - offset;
    if (rest == 0)
        return bits;
    const char* const end = stretch + count;
    // The last block is read so that it ends where the stretch ends, its bits for bytes already seen shifted out.
    if (static_cast<std::size_t>(end - begin) >= kBlockBytes)
        return bits | Bits{BlockBits(end - kBlockBytes) >> (kBlockBytes - rest)} << offset;
    // A value shorter than a block is read from a copy, padded with bytes that are not delimiters.
    char block[kBlockBytes] = {};
    std::char_traits<char>::copy(block, stretch + offset, rest);
    return bits | Bits{BlockBits(block)} << offset;
}

// Counted in place: without a population-count instruction the builtin is a library call.
std::size_t CountBits(Bits bits)
{
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<std::size_t>((bits * 0x0101010101010101u) >> 56);
}

// Where the lowest set bit stands.
std::size_t FirstBit(Bits bits) { return static_cast<std::size_t>(__builtin_ctzll(bits)); }

template <typename Container> std::string Join(const Container& entries)
{
    if (entries.empty())
        return std::string();
    std::size_t length = entries.size() - 1;
    for (const std::string& entry : entries)
        length += entry.size();
    // One allocation of the final length, already holding every separator;
    // the entries are then copied into the gaps between them.
    std::string text(length, ' ');
    char* out = text.data();
    for (const std::string& entry : entries)
        out = Copy(out, entry) + 1;
    return text;
}

} // namespace

std::string ComposeKey(const std::string& prefix, const std::string& section, const std::string& codecId)
{
    // One allocation of exactly the key's length, which throws std::length_error
    // past max_size() as appending would; the parts are then copied in place.
    std::string key(prefix.size() + section.size() + codecId.size(), '\0');
    Copy(Copy(Copy(key.data(), prefix), section), codecId);
    return key;
}

std::vector<std::string> ReadNameList(const std::string& value)
{
    const char* const begin = value.data();
    const std::size_t size = value.size();
    const auto stretchBits = [&](std::size_t offset) {
        return DelimiterBits(begin, begin + offset, std::min(size - offset, kStretchBytes));
    };
    // Counting first lets the list be allocated once at its final size. The
    // first stretch's bits serve both passes: most values fit in it whole.
    const Bits firstBits = stretchBits(0);
    std::size_t delimiters = CountBits(firstBits);
    for (std::size_t offset = kStretchBytes; offset < size; offset += kStretchBytes)
        delimiters += CountBits(stretchBits(offset));

    std::vector<std::string> entries;
    entries.reserve(delimiters + 1);
    const char* start = begin;
    const auto split = [&](const char* stretch, Bits bits) {
        for (; bits != 0; bits &= bits - 1) {
            const char* const stop = stretch + FirstBit(bits);
            entries.emplace_back(start, stop);
            start = stop + 1;
        }
    };
    split(begin, firstBits);
    for (std::size_t offset = kStretchBytes; offset < size; offset += kStretchBytes)
        split(begin + offset, stretchBits(offset));
    entries.emplace_back(start, begin + size);
    return entries;
}

std::string WriteNameList(const std::vector<std::string>& entries) { return Join(entries); }

std::string WriteNameList(const std::set<std::string>& entries) { return Join(entries); }

} // namespace Dravik::App::SettingsLayout
