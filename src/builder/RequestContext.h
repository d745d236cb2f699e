#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace host {
class HTMLExperienceWindowController;
}

namespace builder {

class ConnectorCatalog;

// One MCP server configured on this machine, as the context block names it.
struct McpServerConfig {
    std::string name;
    std::string from; // where its configuration was found
    std::optional<std::string> command; // none for a server on the web
};

// What the context block reads from the connections store, the MCP
// configurations and the apps' offers. This base has no connections and no
// servers, so the block says so; it reads the offers from the manifests.
class RequestContextSources {
public:
    virtual ~RequestContextSources();

    // The ones of the current environment: this base until the wiring installs others.
    static const RequestContextSources& shared();
    static void install(std::unique_ptr<RequestContextSources> sources);

    // The keychain service that holds connected accounts (one item per
    // connection id); none while there is no connections store.
    virtual std::optional<std::string> connectionsKeychainService() const;
    // The stored record of a connection id; none when there is none.
    virtual std::optional<nlohmann::json> loadConnectionRecord(const std::string& connectionId) const;
    // The display name of a connection id's service; this base answers the
    // part before "#".
    virtual std::string connectionServiceName(const std::string& connectionId) const;
    virtual std::vector<McpServerConfig> mcpServerConfigs() const;
    // The app's services: the manifest's "provides" entries with a service name, whole.
    virtual std::vector<nlohmann::json> readProvidedServices(const host::HTMLExperienceWindowController& app) const;
    // The connectors the agent's instructions name; this base's knows none.
    virtual const ConnectorCatalog& connectorCatalog() const;
};

// A row of the pieces table: folder, name, kind, window and on.
using PieceRow = std::map<std::string, std::string>;

// What the agent reads first in every request: the "**Orvane now**" block of
// what is true for the current app at this moment. Main thread.
class RequestContext {
public:
    static constexpr std::size_t kShapeCharacters = 240;

    // The block for the current app, the language line only with a language.
    static std::string buildRequestContext(const std::optional<std::string>& language,
        const RequestContextSources& sources = RequestContextSources::shared());

    // The block from its parts, with "{{brand}}", "{{scheme}}" and "{{api}}"
    // filled last, anywhere in it. `access` holds each kind with whether it is on.
    static std::string formatRequestContext(const std::string& folderName, const std::vector<PieceRow>& pieces, bool internet,
        bool screenshots, const std::vector<std::pair<std::string, bool>>& access, const std::vector<std::string>& offers,
        const std::vector<std::string>& haves, const std::optional<std::string>& language);

    // The row of a piece of the project; none for an app of no kind or one
    // missing from the project's folders.
    static std::optional<PieceRow> pieceRowFields(const std::string& appId, const std::string& projectId);
    static std::string piecesTableRow(const PieceRow& row);

    // One line per offer of every other app, in app-list order.
    static std::vector<std::string> otherAppsOffers(const host::HTMLExperienceWindowController& current,
        const RequestContextSources& sources);
    static std::string offerLine(const nlohmann::json& service, const host::HTMLExperienceWindowController& app);
    static std::string offerLine(const nlohmann::json& service, const std::string& appName, bool appOn);
    // A JSON value as short text: sorted keys, at most 240 characters and
    // then "…"; "{}" for none or a value that cannot be written.
    static std::string shapeText(const nlohmann::json* value);

    // Connections, Mail, the system's permissions and MCP servers: four lines.
    static std::vector<std::string> macStateLines(const host::HTMLExperienceWindowController& current,
        const RequestContextSources& sources);
    static std::string connectionLine(const std::string& connectionId, const std::set<std::string>& granted,
        const RequestContextSources& sources);
};

} // namespace builder
