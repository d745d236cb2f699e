#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace core {
class Environment;
}

namespace host {

// What removing and clearing an app's data needs from the document store and
// the connected services, attached at start-up. One set per environment; an
// empty slot leaves its step out (and counts nothing).
struct AppDataServices {
    explicit AppDataServices(core::Environment&) { }
    static AppDataServices& shared();

    // The document store, each call finished on the store's queue before it
    // returns: delete every document of a store key; schedule a compaction;
    // the document count per collection; the total size in bytes.
    std::function<void(const std::string& storeKey)> storeRemoveApp;
    std::function<void()> compactStoreLater;
    std::function<std::map<std::string, std::int64_t>(const std::string& storeKey)> storeCollectionCounts;
    std::function<std::int64_t(const std::string& storeKey)> storeDataSize;

    // Clears the app's connection grants, deletes its app secrets and stops
    // its MCP client processes.
    std::function<void(const std::string& appId)> forgetAppConnections;
};

} // namespace host
