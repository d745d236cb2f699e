#pragma once

#include "support/LoopbackListener.h"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test {

// The maker's backend on the loopback address: every POST (the auth service,
// the functions) and every GET of a function is kept and answered with the
// reply set for its path, 404 without one; other GETs are answered from the
// public storage's files.
class BackendStub {
public:
    struct Reply {
        int status = 200;
        std::string body;
    };
    struct Request {
        std::string path; // with its query
        std::string body;
        std::map<std::string, std::string> headers; // the ones of interest
        std::string method;
    };

    BackendStub()
    {
        m_server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
        m_server.Get("/functions/v1/.*", [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
        m_server.Get("/storage/v1/object/public/(.*)", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            auto found = m_files.find(request.matches[1].str());
            if (found == m_files.end())
                response.status = 404;
            else
                response.set_content(found->second, "application/octet-stream");
        });
        m_listener.emplace(m_server);
    }
    BackendStub(const BackendStub&) = delete;
    BackendStub& operator=(const BackendStub&) = delete;

    // A file of the public storage, by its path after "storage/v1/object/public/".
    void serveFile(const std::string& path, std::string bytes)
    {
        std::lock_guard lock(m_mutex);
        m_files[path] = std::move(bytes);
    }
    // What `path` (without its query) answers from now on.
    void reply(const std::string& path, Reply reply)
    {
        std::lock_guard lock(m_mutex);
        m_replies[path] = std::move(reply);
    }
    std::vector<Request> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::string host() const { return m_listener->address(); }

private:
    void answer(const httplib::Request& request, httplib::Response& response)
    {
        Request seen { request.path, request.body, {}, request.method };
        if (!request.params.empty()) {
            seen.path += "?";
            for (auto it = request.params.begin(); it != request.params.end(); ++it)
                seen.path += (it == request.params.begin() ? "" : "&") + it->first + "=" + it->second;
        }
        for (const char* name : { "apikey", "Content-Type", "Authorization", "X-Orvane-Source" })
            if (request.has_header(name))
                seen.headers[name] = request.get_header_value(name);
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(seen));
        auto found = m_replies.find(request.path);
        Reply reply = found != m_replies.end() ? found->second : Reply { 404, "" };
        response.status = reply.status;
        response.set_content(reply.body, "application/json");
    }

    httplib::Server m_server;
    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::map<std::string, std::string> m_files;
    std::vector<Request> m_requests;
    std::optional<test::LoopbackListener> m_listener; // last: stops first
};

} // namespace test
