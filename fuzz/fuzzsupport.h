#pragma once

// What the fuzz targets share: typed values read off the fuzzer's bytes, and
// a quiet Qt set-up for the targets that run the application's code.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace KyFuzz {

// Takes typed values from the front of the input; past its end every value
// is zero and every text empty, so a target never reads beyond the input.
class Input
{
public:
    Input(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {}

    bool atEnd() const { return m_position >= m_size; }
    size_t remaining() const { return m_size - m_position; }

    template <typename T>
    T take()
    {
        T value{};
        const size_t n = sizeof(T) < remaining() ? sizeof(T) : remaining();
        std::memcpy(&value, m_data + m_position, n);
        m_position += n;
        return value;
    }

    // Up to `length` bytes as a text.
    std::string text(size_t length)
    {
        const size_t n = length < remaining() ? length : remaining();
        std::string taken(reinterpret_cast<const char *>(m_data + m_position), n);
        m_position += n;
        return taken;
    }

    // A text whose length is the next byte.
    std::string shortText() { return text(take<uint8_t>()); }
    std::string rest() { return text(remaining()); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_position = 0;
};

// Creates the application object the Qt code expects, silences the program's
// log (a line per input would slow the run to a crawl) and points HOME and the
// XDG folders at a fresh temporary folder, so that no real settings are read.
// Call from LLVMFuzzerInitialize. With `widgets` the application object is
// a QApplication on the offscreen platform, for code that may show a message,
// and every message box is closed unanswered as soon as it shows.
void initQt(int *argc, char ***argv, bool widgets = false);

// Replaces the file at `path` (a UTF-8 path) with the input's bytes, for the
// targets that fuzz a file the program reads; false when it cannot be
// written.
bool writeFile(const std::string &path, const uint8_t *data, size_t size);

// The temporary folder initQt made.
std::string scratchFolder();

} // namespace KyFuzz
