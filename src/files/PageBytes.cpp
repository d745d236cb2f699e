#include "files/PageBytes.h"

#include "core/Base64.h"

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

std::filesystem::path testSaveLocation(const std::filesystem::path& appFolder, const std::string& name)
{
    auto folder = appFolder / ".support" / "test-saves";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    auto fileName = name;
    std::replace(fileName.begin(), fileName.end(), '/', '-');
    if (fileName.empty() || fileName == "." || fileName == "..")
        fileName = "untitled";
    return folder / fileName;
}

void clearTestSave(const std::filesystem::path& location)
{
    std::error_code error;
    auto status = std::filesystem::symlink_status(location, error);
    if (error)
        return;
    if (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status))
        std::filesystem::remove(location, error);
}

} // namespace files
