#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

namespace core {
class Environment;
class Identity;
} // namespace core

namespace builder {

// The ten tools the builder's coding agent may call on the test server, each
// with its name, its description for the agent and its input schema. The
// descriptions carry the program's API and display names.
class TestToolCatalogue {
public:
    explicit TestToolCatalogue(core::Environment&);
    explicit TestToolCatalogue(const core::Identity& identity);
    ~TestToolCatalogue();

    // The one of the current environment, built on first use.
    static const TestToolCatalogue& shared();

    // The entries in their fixed order, as `tools/list` answers them.
    const nlohmann::json& list() const { return *m_list; }
    // "mcp__app__" and each entry's name, in order: the agent's allowed tools.
    const std::vector<std::string>& names() const { return m_names; }

private:
    std::unique_ptr<nlohmann::json> m_list;
    std::vector<std::string> m_names;
};

// The shared catalogue's entries and allowed names.
const nlohmann::json& testToolList();
std::vector<std::string> testToolNames();

} // namespace builder
