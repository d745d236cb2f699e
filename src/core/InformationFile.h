#pragma once

#include "core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace core {

// The program's information file: identity values, as a JSON object. The built-in
// one is embedded; the variable ZELKAI_INFO_FILE names another file (tests).
class InformationFile {
public:
    static constexpr const char* kOverrideVariable = "ZELKAI_INFO_FILE";

    static InformationFile fromEnvironment();
    static InformationFile fromJSONText(const std::string& text);

    InformationFile(const InformationFile&);
    InformationFile& operator=(const InformationFile&);
    ~InformationFile();

    // The value of a key, or null.
    nlohmann::json value(const std::string& key) const;

private:
    InformationFile();
    std::unique_ptr<nlohmann::json> m_values;
};

} // namespace core
