/*
 * Wraps text greedily, word by word, measuring by display width. The column starts at indent, so
 * width counts the indentation as well. Runs of spaces shrink to one, while each line break in the
 * text is kept.
 */
#include "text/Filling.h"

#include "text/TextWidth.h"

#include <algorithm>

namespace CodecPolicyTool {

std::string Filled(const std::string& text, std::size_t indent, std::size_t width)
{
    std::string filled;
    std::size_t column = indent;
    bool lineStart = true;
    const auto newLine = [&] {
        filled += "\n" + std::string(indent, ' ');
        column = indent;
        lineStart = true;
    };
    std::size_t at = 0;
    // The end position itself is still visited; it yields an empty word and ends the loop.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
        const std::string word = text.substr(at, end - at);
        const std::size_t wordWidth = DisplayWidth(word);
        if (!word.empty()) {
            // With indent 0 and width 5, "ab cd ef" puts "cd" at 2 + 1 + 2 = 5, which fits, and
            // breaks before "ef" at 8. The lineStart test keeps an overlong word from leaving an
            // empty line before it.
            if (!lineStart && column + 1 + wordWidth > width)
                newLine();
            if (!lineStart) {
                filled += ' ';
                ++column;
            }
            filled += word;
            column += wordWidth;
            lineStart = false;
        }
        if (end < text.size() && text[end] == '\n')
            newLine();
        at = end + 1;
    }
    return filled;
}

} // namespace CodecPolicyTool
