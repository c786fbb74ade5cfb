#include "text/TextWidth.h"

#include <cwchar>

#include <locale.h>
#include <wchar.h>

namespace CodecPolicyTool {
namespace {

// The widths come from a UTF-8 character type of its own, so the program's
// locale, and with it the encoding of everything it prints, stays as it is.
locale_t Utf8CharacterType()
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return utf8;
}

// Makes locale the calling thread's for as long as it lives.
class ThreadLocale {
public:
    explicit ThreadLocale(locale_t locale) : previous_(uselocale(locale)) {}
    ~ThreadLocale() { uselocale(previous_); }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

private:
    locale_t previous_;
};

// Without a UTF-8 locale on the machine, every character counts as one column.
std::size_t CharacterCount(std::string_view text)
{
    std::size_t count = 0;
    for (const char byte : text)
        count += (static_cast<unsigned char>(byte) & 0xc0u) != 0x80u ? 1 : 0;
    return count;
}

} // namespace

std::size_t DisplayWidth(std::string_view text)
{
    const locale_t utf8 = Utf8CharacterType();
    if (utf8 == static_cast<locale_t>(nullptr))
        return CharacterCount(text);
    const ThreadLocale scope(utf8);
    std::size_t width = 0;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < text.size();) {
        wchar_t character = 0;
        const std::size_t length = std::mbrtowc(&character, text.data() + at, text.size() - at, &state);
        if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
            // A terminal shows a byte that starts no valid character as one replacement character.
            state = std::mbstate_t{};
            ++width;
            ++at;
            continue;
        }
        // A NUL, like any other control character, shows as one column once escaped.
        const int columns = character == L'\0' ? -1 : wcwidth(character);
        width += columns < 0 ? 1 : static_cast<std::size_t>(columns);
        at += length == 0 ? 1 : length; // a NUL byte is one character too
    }
    return width;
}

} // namespace CodecPolicyTool
