#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace core {
class Environment;
}

namespace builder {

// What the scripted builds read of one example of the app catalog.
struct CatalogExample {
    std::string id;
    std::string name;
    // Access kinds, in the example's order.
    std::vector<std::string> access;
    // Access kind → why the app needs it.
    std::map<std::string, std::string> accessWhy;
    // Step texts of its scripted build.
    std::vector<std::string> build;
    // What the app can't do without its access.
    std::string withoutAccess;
    std::vector<std::string> tryIt;
    // (label, text) pairs the person copies to try the app.
    std::vector<std::pair<std::string, std::string>> samples;
    // HTML of a design draft.
    std::optional<std::string> draft;
    // A plan object for a plan diagram, as JSON text.
    std::optional<std::string> plan;

    // What the new-app view shows of it and what creating the app asks.
    std::string pitch;
    std::string tag;
    std::string icon;
    std::string prompt;
    // What the app is for, after "use it to".
    std::string use;
    // "new" or "updated".
    std::optional<std::string> badge;
};

// One of the built-in app kinds as the catalog offers it.
struct CatalogKind {
    std::string id;
    std::string name;
};

// What the person picked in the catalog.
struct CatalogItem {
    std::variant<CatalogExample, CatalogKind> value;
};

// Where the examples come from: the catalog of the maker's online services.
class ExampleSource {
public:
    virtual ~ExampleSource() = default;
    // The example that the folder's manifest names, when the catalog holds it.
    virtual std::optional<CatalogExample> exampleForApp(const std::filesystem::path& appFolder) const = 0;
    // The catalog's design draft HTML for a built-in kind.
    virtual std::optional<std::string> kindDraft(const std::string& kindId) const = 0;
};

// The catalog as the builder reads it. Until a source is set it holds no
// example and no draft. Main thread.
class ExampleCatalog {
public:
    explicit ExampleCatalog(core::Environment&) { }

    static ExampleCatalog& shared();

    void setSource(std::shared_ptr<const ExampleSource> source) { m_source = std::move(source); }

    std::optional<CatalogExample> exampleForApp(const std::filesystem::path& appFolder) const;
    std::optional<std::string> kindDraft(const std::string& kindId) const;

private:
    std::shared_ptr<const ExampleSource> m_source;
};

} // namespace builder
