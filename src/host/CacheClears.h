#pragma once

#include "core/WeakPtr.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace core {
class Environment;
}

namespace host {

// The emptying of the web caches that comes before a load of pages. The
// caches are shared, and a clear ends only once every running web process
// has answered: fifty apps starting one after another would each wait for
// the web processes still starting before them. The loads asked for in one
// turn of the main loop (all apps at the program's start) share one clear,
// sent on the next turn; a clear already sent is never joined, as what it
// cleared may have filled again since. Main thread only.
class CacheClears {
public:
    explicit CacheClears(core::Environment& environment);
    CacheClears(const CacheClears&) = delete;
    CacheClears& operator=(const CacheClears&) = delete;
    static CacheClears& shared();

    // `cleared` runs once a clear sent after this call has ended.
    void request(std::function<void()> cleared);

    std::size_t waiting() const { return m_next.size(); }

private:
    void send();

    core::Environment& m_environment;
    std::vector<std::function<void()>> m_next;
    core::WeakPtrFactory<CacheClears> m_weakFactory { this };
};

} // namespace host
