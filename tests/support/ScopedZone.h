#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace test {

// Sets the process's local time zone (TZ) for the life of the object.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone)
    {
        if (const char* before = std::getenv("TZ"))
            m_before = before;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedZone()
    {
        if (m_before)
            ::setenv("TZ", m_before->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<std::string> m_before;
};

} // namespace test
