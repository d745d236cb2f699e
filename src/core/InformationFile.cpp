#include "core/InformationFile.h"

#include "core/FileUtilities.h"
#include "core/Log.h"
#include "core/Resources.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace core {

InformationFile::InformationFile()
    : m_values(std::make_unique<nlohmann::json>(nlohmann::json::object()))
{
}

InformationFile::InformationFile(const InformationFile& other)
    : m_values(std::make_unique<nlohmann::json>(*other.m_values))
{
}

InformationFile& InformationFile::operator=(const InformationFile& other)
{
    *m_values = *other.m_values;
    return *this;
}

InformationFile::~InformationFile() = default;

InformationFile InformationFile::fromJSONText(const std::string& text)
{
    InformationFile file;
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_object())
        *file.m_values = std::move(parsed);
    else
        logLine("ZelkAI: the information file is not a JSON object");
    return file;
}

InformationFile InformationFile::fromEnvironment()
{
    if (const char* path = std::getenv(kOverrideVariable); path && *path) {
        auto text = readTextFile(path);
        if (text.has_value())
            return fromJSONText(text.value());
        logLine("ZelkAI: " + text.error().message());
        return InformationFile();
    }
    auto embedded = resource("Info.json");
    return embedded ? fromJSONText(std::string(*embedded)) : InformationFile();
}

nlohmann::json InformationFile::value(const std::string& key) const
{
    auto it = m_values->find(key);
    return it == m_values->end() ? nlohmann::json() : *it;
}

} // namespace core
