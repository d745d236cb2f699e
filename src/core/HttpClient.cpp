#include "core/HttpClient.h"

#include "core/AsciiText.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/EventLoop.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace core {

namespace {

struct Transfer {
    HttpResponse& response;
    size_t limit;
    bool tooLarge = false;
};

size_t collect(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    size_t bytes = size * count;
    if (transfer.limit && transfer.response.body.size() + bytes > transfer.limit) {
        transfer.tooLarge = true;
        return 0; // ends the transfer
    }
    transfer.response.body.append(data, bytes);
    return bytes;
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

// One header line; a status line starts the fields of a new answer (after a
// 100 Continue or a redirect that was followed).
size_t collectHeader(char* data, size_t size, size_t count, void* context)
{
    auto& headers = static_cast<Transfer*>(context)->response.headers;
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.emplace_back(core::asciiLowered(trimmed(line.substr(0, colon))), trimmed(line.substr(colon + 1)));
    }
    return size * count;
}

bool httpScheme(const std::string& url)
{
    auto lower = core::asciiLowered(url.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// Adds the extra CA file's certificates to the store curl has already
// filled from the system's; a file that can't be read adds nothing.
CURLcode addExtraCertificates(CURL*, void* sslContext, void* file)
{
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (store && !X509_STORE_load_file(store, static_cast<const char*>(file)))
        ERR_clear_error();
    return CURLE_OK;
}

} // namespace

std::string HttpResponse::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name)
            return value;
    }
    return "";
}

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
    // A method that carries a body sends one, empty or not, with a length.
    bool sendsBody = !request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
    curl_slist* headers = nullptr;
    bool hasContentType = false;
    for (const auto& [name, value] : request.headers) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
        hasContentType = hasContentType || core::asciiLowered(name) == "content-type";
    }
    if (sendsBody) {
        headers = curl_slist_append(headers, "Expect:");
        // The body's type is the caller's to name; curl would call it a form.
        if (!hasContentType)
            headers = curl_slist_append(headers, "Content-Type:");
    }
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
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(request.totalTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "HEAD")
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    if (sendsBody) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    std::string extraCAFile;
    if (const char* file = std::getenv(kExtraCAFileVariable); file && *file) {
        extraCAFile = file;
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &addExtraCertificates);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, extraCAFile.data());
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
    Transfer transfer { response, request.maxBodyBytes };
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    CURLcode code = curl_easy_perform(handle);
    if (code == CURLE_OK) {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    } else {
        response.error = transfer.tooLarge ? kBodyTooLarge : curl_easy_strerror(code);
        response.body.clear();
        response.headers.clear();
    }
    curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
    return response;
}

} // namespace core
