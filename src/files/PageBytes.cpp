#include "files/PageBytes.h"

#include "core/Base64.h"
#include "registry/AppFolderScan.h"
#include "registry/HostSupportFolder.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace files {

std::optional<std::string> dataFromJSValue(const nlohmann::json* value, const std::optional<std::string>& as)
{
    bool isString = value && value->is_string();
    if (as == "dataURL" || (isString && value->get_ref<const std::string&>().rfind("data:", 0) == 0)) {
        if (!isString)
            return std::nullopt;
        const auto& text = value->get_ref<const std::string&>();
        auto comma = text.find(',');
        if (comma == std::string::npos)
            return std::nullopt;
        return core::decodeBase64(std::string_view(text).substr(comma + 1));
    }
    if (isString)
        return value->get<std::string>();
    if (!value || !(value->is_object() || value->is_array()))
        return std::nullopt;
    try {
        return value->dump(2);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

namespace {

constexpr const char* kTestSavesFolder = "test-saves";

std::string testSaveName(const std::string& name)
{
    auto fileName = name;
    std::replace(fileName.begin(), fileName.end(), '/', '-');
    if (fileName.empty() || fileName == "." || fileName == "..")
        fileName = "untitled";
    return fileName;
}

} // namespace

std::filesystem::path testSaveLocation(const std::filesystem::path& appFolder, const std::string& name)
{
    return appFolder / registry::kSupportFolderName / kTestSavesFolder / testSaveName(name);
}

core::Result<std::filesystem::path> writeTestSave(const std::filesystem::path& appFolder, const std::string& name,
    const std::string& bytes)
{
    return registry::writeHostSupportFile(appFolder, std::filesystem::path(kTestSavesFolder) / testSaveName(name), bytes);
}

core::Result<std::filesystem::path> copyTestSave(const std::filesystem::path& appFolder, const std::string& name,
    const std::filesystem::path& source)
{
    return registry::copyToHostSupportFile(appFolder, std::filesystem::path(kTestSavesFolder) / testSaveName(name), source);
}

} // namespace files
