#pragma once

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
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        for (int wait = 0; wait < 500 && !m_server.is_running(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~PublicStorage()
    {
        m_server.stop();
        m_thread.join();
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
    std::string host() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

    std::atomic<int> requests { 0 };

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::map<std::string, std::optional<std::string>> m_files;
};

} // namespace test
