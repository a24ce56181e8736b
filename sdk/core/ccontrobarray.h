#pragma once

#include <string>
#include <utility>
#include <vector>

namespace CCoreSpace {

// A named array of the session's data state. Indexing outside the array
// yields one shared spare element per element type instead of failing, so a
// late or early index never touches memory it does not own.
template <typename T>
class CContrObArray
{
public:
    explicit CContrObArray(std::string name = std::string())
        : m_name(std::move(name))
    {}
    virtual ~CContrObArray() = default;

    T &operator[](int index)
    {
        static T undefinedIndex{};
        if (index < 0 || size_t(index) >= m_values.size())
            return undefinedIndex;
        return m_values[size_t(index)];
    }

    const std::string &name() const { return m_name; }
    int size() const { return int(m_values.size()); }
    bool empty() const { return m_values.empty(); }
    void clear() { m_values.clear(); }
    void reserve(int count) { m_values.reserve(size_t(count)); }
    void resize(int count, T value = T()) { m_values.assign(size_t(count), value); }
    void append(T value) { m_values.push_back(value); }
    std::vector<T> &values() { return m_values; }

private:
    std::string m_name;
    std::vector<T> m_values;
};

} // namespace CCoreSpace
