#pragma once

#include "support/LoopbackListener.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace test {

// The backend's public storage on the loopback address: each signed file of
// the release folder with its ".sig" beside it, answering 404 for what it
// does not hold.
class PublicStorage {
public:
    PublicStorage()
    {
        // Counted before the answer goes out, so a count is never behind what the client saw.
        m_server.Get("/storage/v1/object/public/catalog/release/(.*)", [this](const httplib::Request& request, httplib::Response& response) {
            ++requests;
            std::lock_guard lock(m_mutex);
            auto found = m_files.find(request.matches[1].str());
            if (found == m_files.end() || !found->second)
                response.status = 404;
            else
                response.set_content(*found->second, "application/octet-stream");
        });
        m_listener.emplace(m_server);
    }
    PublicStorage(const PublicStorage&) = delete;
    PublicStorage& operator=(const PublicStorage&) = delete;

    // Serves `name` and, when there is one, its signature as `name`.sig.
    void serve(const std::string& name, std::string bytes, std::optional<std::string> signature)
    {
        std::lock_guard lock(m_mutex);
        m_files[name] = std::move(bytes);
        m_files[name + ".sig"] = std::move(signature);
    }
    // With a trailing "/", which the storage path must not double.
    std::string host() const { return m_listener->address() + "/"; }

    std::atomic<int> requests { 0 };

private:
    httplib::Server m_server;
    std::mutex m_mutex;
    std::map<std::string, std::optional<std::string>> m_files;
    std::optional<test::LoopbackListener> m_listener; // last: stops first
};

} // namespace test
