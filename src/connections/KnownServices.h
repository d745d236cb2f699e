#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace connections {

// An outside service offered before any app asks for it: an MCP server on
// the web (`mcp` set), connected by signing in, or a built-in provider,
// connected with a key. A plain value.
struct Known {
    std::string id; // a built-in provider's id for a key service; "mcp-…" for a typed address
    std::string name;
    std::optional<std::string> mcp;
    std::string about;
    std::string category; // the directory group; may be empty
    std::optional<std::string> domain; // where its icon comes from
    int popular = 0;
    std::optional<std::chrono::system_clock::time_point> added;

    bool operator==(const Known&) const = default;
};

// The catalog's "connectors" in its order, read afresh at each call from the
// catalog in force. A connector without a string "id" and "name" is left
// out, and so is one without an "mcp" address whose id is no built-in
// provider; a value of another type counts as missing. A "connectors" that is
// not a list of objects gives none at all.
std::vector<Known> knownServices();
std::vector<Known> knownServicesIn(const nlohmann::json& catalog);

// The catalog's "categories" when they are a list of strings, else none.
std::vector<std::string> serviceCategories();
std::vector<std::string> serviceCategoriesIn(const nlohmann::json& catalog);

// The service of an MCP server's address the person typed: none unless,
// trimmed, it is an https address whose host holds a dot. The first known
// service whose own address has that host (compared as typed), else a new
// one named after the host's service word.
std::optional<Known> knownServiceForAddress(const std::string& typed);
std::optional<Known> knownServiceForAddressIn(const std::string& typed, const std::vector<Known>& known);

} // namespace connections
