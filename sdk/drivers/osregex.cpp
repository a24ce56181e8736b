#include "drivers/osregex.h"

#include <regex.h>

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
        const regmatch_t &m = m_match[size_t(index)];
        if (m.rm_so < 0 || m.rm_eo < m.rm_so)
            return false;
        if (start)
            *start = size_t(m.rm_so);
        if (end)
            *end = size_t(m.rm_eo);
        if (text)
            text->assign(m_text + m.rm_so, size_t(m.rm_eo - m.rm_so));
        return true;
    }

    int m_groups;
    std::vector<regmatch_t> m_match;
    const char *m_text = nullptr;
};

class DARWIN_REGEX : public OS_REGEX
{
public:
    ~DARWIN_REGEX() override
    {
        if (m_compiled)
            regfree(&m_regex);
    }

    bool Compile(const char *pattern) override
    {
        if (m_compiled)
            regfree(&m_regex);
        m_compiled = pattern && regcomp(&m_regex, pattern, REG_EXTENDED) == 0;
        if (m_compiled)
            m_pattern = pattern;
        return m_compiled;
    }

    bool Exec(const char *text, size_t length, size_t from, OS_REGEX_MATCH *match) override
    {
        auto *m = static_cast<DARWIN_REGEX_MATCH *>(match);
        if (!m_compiled || !text || !m || from > length)
            return false;
        // The range is given explicitly so that a large buffer is never
        // measured again for each search and may hold NUL bytes.
        m->m_match[0].rm_so = regoff_t(from);
        m->m_match[0].rm_eo = regoff_t(length);
        if (regexec(&m_regex, text, m->m_match.size(), m->m_match.data(), REG_STARTEND) != 0) {
            m->m_text = nullptr;
            return false;
        }
        m->m_text = text;
        return true;
    }

private:
    regex_t m_regex{};
    bool m_compiled = false;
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
