#include "support/LogCapture.h"

#include "core/Log.h"

#include <algorithm>

namespace test {

LogCapture::LogCapture()
{
    core::setLogSink([this](const std::string& line) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
    });
}

LogCapture::~LogCapture()
{
    core::setLogSink(nullptr);
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(const std::string& text) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_lines.begin(), m_lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

size_t LogCapture::count(const std::string& line) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<size_t>(std::count(m_lines.begin(), m_lines.end(), line));
}

} // namespace test
