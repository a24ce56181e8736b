/*
 * Splits short argument texts into tokens and turns them into bytes or a single word. Both
 * functions work on a stack copy, and strtok_r keeps its position in a local, so no state outlasts
 * a call.
 */
#include "drivers/xionumbers.h"

#include <cstdlib>
#include <cstring>

namespace CCoreSpace {
namespace XioNumbers {

namespace {

constexpr const char *separators = " ,\t\r\n";

// A private copy, so that tokenising never touches the caller's text.
void copyText(const char *text, char *copy)
{
    // strncat appends and adds its own terminator, so the copy must start empty and hold
    // maxTextLength + 1 characters.
    copy[0] = '\0';
    if (text)
        std::strncat(copy, text, maxTextLength);
}

bool readsAsZeroOnPurpose(const char *token)
{
    return std::strcmp(token, "0") == 0 || std::strcmp(token, "00") == 0 ||
           std::strcmp(token, "000") == 0;
}

} // namespace

int parse(const char *text, int count, unsigned char *out)
{
    char copy[maxTextLength + 1];
    copyText(text, copy);
    char *state = nullptr;
    int found = 0;
    for (char *token = strtok_r(copy, separators, &state); token && found < count;
         token = strtok_r(nullptr, separators, &state)) {
        // strtol also gives 0 for text without digits, so "abc" fails here while "007" passes as
        // 7.
        const long value = std::strtol(token, nullptr, 10);
        if (value < 0 || value >= 256 || (value == 0 && !readsAsZeroOnPurpose(token)))
            return 109;
        // Values stored before a bad token stay in `out`, even when the result is 109.
        out[found++] = static_cast<unsigned char>(value);
    }
    return found < count ? 109 : 1;
}

bool firstWord(const char *text, char *word, int size)
{
    char copy[maxTextLength + 1];
    copyText(text, copy);
    char *state = nullptr;
    const char *token = strtok_r(copy, separators, &state);
    if (!token || size < 1)
        return false;
    word[0] = '\0';
    std::strncat(word, token, static_cast<size_t>(size - 1));
    return true;
}

} // namespace XioNumbers
} // namespace CCoreSpace
