#pragma once

#include <optional>
#include <string>
#include <vector>

namespace builder {

// One connector of the connected-services catalog, as the agent's
// instructions name it: its name and the address of its MCP server on the
// web, when it has one.
struct KnownService {
    std::string name;
    std::optional<std::string> mcp;
};

// The catalog of connectors, in catalog order. This base knows none.
class ConnectorCatalog {
public:
    virtual ~ConnectorCatalog() = default;
    virtual std::vector<KnownService> knownServices() const { return {}; }
};

} // namespace builder
