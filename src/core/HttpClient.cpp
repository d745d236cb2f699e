#include "core/HttpClient.h"

#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/EventLoop.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

namespace core {

namespace {

size_t collect(char* data, size_t size, size_t count, void* context)
{
    static_cast<std::string*>(context)->append(data, size * count);
    return size * count;
}

bool httpScheme(const std::string& url)
{
    auto lower = url.substr(0, 8);
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

} // namespace

HttpClient::HttpClient(Environment& environment)
    : m_loop(environment.loop())
    , m_workers(std::make_unique<DispatchQueue>("ZelkAI.http", 4))
{
}

HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared()
{
    return env().shared<HttpClient>();
}

void HttpClient::send(HttpRequest request, Completion completion)
{
    m_workers->async([&loop = m_loop, request = std::move(request), completion = std::move(completion)]() mutable {
        auto response = perform(request);
        loop.post([completion = std::move(completion), response = std::move(response)]() mutable { completion(std::move(response)); });
    });
}

HttpResponse HttpClient::perform(const HttpRequest& request)
{
    HttpResponse response;
    if (!httpScheme(request.url)) {
        response.error = "only http and https addresses are fetched";
        return response;
    }
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* handle = curl_easy_init();
    if (!handle) {
        response.error = "no transfer could be made";
        return response;
    }
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    if (!request.body.empty())
        headers = curl_slist_append(headers, "Expect:");
    long idle = static_cast<long>(request.idleTimeout.count());
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, idle);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, idle);
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "HEAD")
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    if (!request.body.empty()) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);
    CURLcode code = curl_easy_perform(handle);
    if (code == CURLE_OK) {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    } else {
        response.error = curl_easy_strerror(code);
        response.body.clear();
    }
    curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
    return response;
}

} // namespace core
