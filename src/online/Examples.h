#pragma once

#include "registry/ZelkAIApps.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace core {
class Environment;
}

namespace online::Examples {

struct Addon {
    std::string id;
    std::string name;
    std::string suggestion;
    std::string prompt;
    std::string ready;
    double seconds = 3.0;
    std::map<std::string, std::string> files;
};

struct Example {
    std::string id;
    std::string name;
    std::string pitch;
    std::string icon;
    std::string kind;
    std::string category;
    std::string tag;
    std::vector<std::string> access;
    std::map<std::string, std::string> accessWhy;
    std::vector<std::string> build;
    std::string use;
    std::string prompt;
    std::string withoutAccess;
    std::vector<std::string> tryIt;
    std::vector<std::pair<std::string, std::string>> samples; // (label, text)
    std::optional<std::string> draft;
    std::optional<std::string> plan; // a JSON object, as text
    std::map<std::string, std::string> files; // relative path → text
    std::vector<Addon> addons;
};

// A catalog example, or a built-in app kind ("kind:" and its id).
struct Item {
    std::variant<Example, const registry::ZelkAIApps::Kind*> value;
};

struct Row {
    std::string id;
    std::string title;
    std::vector<Item> items; // never empty
};

// The examples the running version may offer, from the catalog in use, kept
// until a new catalog is installed or the hidden examples change. Main thread.
class Gallery {
public:
    explicit Gallery(core::Environment&) { }

    static Gallery& shared();

    const std::map<std::string, Example>& catalogExamples();

private:
    std::optional<std::map<std::string, Example>> m_examples;
    std::int64_t m_generation = 0;
    std::vector<std::string> m_hidden;
};

// The example list of a catalog for a running version, leaving out the ids
// hidden.
std::map<std::string, Example> parseCatalogExamples(const nlohmann::json& catalog, const std::string& runningVersion,
    const std::vector<std::string>& hidden);

inline const std::map<std::string, Example>& catalogExamples() { return Gallery::shared().catalogExamples(); }
std::vector<Row> galleryRows();
std::vector<Item> onboardingItems();
std::optional<Item> catalogItem(const std::string& reference);
std::optional<Example> exampleForApp(const std::filesystem::path& appFolder);
// "new" or "updated" for an example added or updated less than five days ago.
std::optional<std::string> exampleBadge(const std::string& id);
std::optional<std::string> kindDraft(const std::string& kindId);

// The running version: CFBundleShortVersionString, else "0".
std::string runningAppVersion();

} // namespace online::Examples
