#pragma once

// POSIX extended regular expressions behind the SDK's small regex interface,
// matched in time linear in the text.

#include <cstddef>
#include <string>

namespace CCoreSpace {

class OS_REGEX_MATCH
{
public:
    virtual ~OS_REGEX_MATCH() = default;
    // Room for the whole match (index 0) and `groups` groups.
    static OS_REGEX_MATCH *NewInstance(int groups);
    // Offsets of group `index` in the searched text and its text; false for
    // an index above the group count or a group that did not take part.
    virtual bool matchAt(int index, size_t *start, size_t *end, std::string *text) const = 0;
};

class OS_REGEX
{
public:
    virtual ~OS_REGEX() = default;
    static OS_REGEX *NewInstance();
    // Compiles `pattern` as an extended expression; true on success.
    virtual bool Compile(const char *pattern) = 0;
    // Searches text[from, length); the text must be followed by a NUL (the
    // search itself stops at `length`, but checking tools read to the NUL).
    // Offsets in `match` count from the start of `text`, which must outlive
    // the match. True on a match.
    virtual bool Exec(const char *text, size_t length, size_t from, OS_REGEX_MATCH *match) = 0;
    bool Exec(const std::string &text, size_t from, OS_REGEX_MATCH *match)
    {
        return Exec(text.data(), text.size(), from, match);
    }
};

} // namespace CCoreSpace
