#include "drivers/osregex.h"

// RE2 runs in time linear in the text whatever the pattern and the bytes it
// meets, where a backtracking matcher can take quadratic time on a long
// record. POSIX syntax and Latin-1 (every byte one character, as the C
// library's matcher sees the text) keep the patterns as they were. RE2
// prefers the leftmost-first match to POSIX's leftmost-longest, which it
// can find much faster; the record patterns have at most one match at any
// start, and their groups are split as POSIX splits them (each group as
// long as the rest allows), so the matches are the same either way.
#include <re2/re2.h>

#include <memory>
#include <vector>

namespace CCoreSpace {

namespace {

class DARWIN_REGEX_MATCH : public OS_REGEX_MATCH
{
public:
    explicit DARWIN_REGEX_MATCH(int groups)
        : m_groups(groups < 0 ? 0 : groups)
        , m_match(size_t(m_groups) + 1)
    {}

    bool matchAt(int index, size_t *start, size_t *end, std::string *text) const override
    {
        if (index < 0 || index > m_groups || !m_text)
            return false;
        const re2::StringPiece &m = m_match[size_t(index)];
        // A group that did not take part has no text at all.
        if (m.data() == nullptr)
            return false;
        const size_t from = size_t(m.data() - m_text);
        if (start)
            *start = from;
        if (end)
            *end = from + m.size();
        if (text)
            text->assign(m.data(), m.size());
        return true;
    }

    int m_groups;
    std::vector<re2::StringPiece> m_match;
    const char *m_text = nullptr;
};

class DARWIN_REGEX : public OS_REGEX
{
public:
    bool Compile(const char *pattern) override
    {
        m_regex.reset();
        if (!pattern)
            return false;
        RE2::Options options;
        options.set_posix_syntax(true);
        options.set_encoding(RE2::Options::EncodingLatin1);
        options.set_dot_nl(true);
        options.set_log_errors(false);
        auto regex = std::make_unique<RE2>(pattern, options);
        if (!regex->ok())
            return false;
        m_regex = std::move(regex);
        m_pattern = pattern;
        return true;
    }

    bool Exec(const char *text, size_t length, size_t from, OS_REGEX_MATCH *match) override
    {
        auto *m = static_cast<DARWIN_REGEX_MATCH *>(match);
        if (!m_regex || !text || !m || from > length)
            return false;
        // The range is given explicitly: a large buffer is never measured
        // again for each search and may hold NUL bytes.
        if (!m_regex->Match(re2::StringPiece(text, length), from, length, RE2::UNANCHORED,
                            m->m_match.data(), int(m->m_match.size()))) {
            m->m_text = nullptr;
            return false;
        }
        m->m_text = text;
        return true;
    }

private:
    std::unique_ptr<RE2> m_regex;
    std::string m_pattern;
};

} // namespace

OS_REGEX_MATCH *OS_REGEX_MATCH::NewInstance(int groups)
{
    return new DARWIN_REGEX_MATCH(groups);
}

OS_REGEX *OS_REGEX::NewInstance()
{
    return new DARWIN_REGEX;
}

} // namespace CCoreSpace
