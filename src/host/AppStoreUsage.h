#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace host {

// What the document store holds under a store key, each answer finished on
// the store's queue before it returns. This base counts nothing.
class AppStoreUsage {
public:
    virtual ~AppStoreUsage() = default;
    // The document count per collection.
    virtual std::map<std::string, std::int64_t> collectionCounts(const std::string& /*storeKey*/) const { return {}; }
    // The total size in bytes.
    virtual std::int64_t dataSize(const std::string& /*storeKey*/) const { return 0; }
};

} // namespace host
