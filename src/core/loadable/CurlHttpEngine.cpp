// The "http" module: transfers through libcurl, signatures through OpenSSL.
// It uses none of the program's own libraries, only the plain types of
// core/HttpClient.h.
#include "core/HttpEngine.h"
#include "core/LoadableModule.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace core {

namespace {

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

// One request's handle and what its answer gathers.
struct Transfer {
    Transfer(HttpRequest given, HttpTransfers::Finished done)
        : request(std::move(given))
        , finished(std::move(done))
    {
    }
    ~Transfer()
    {
        if (handle)
            curl_easy_cleanup(handle);
        curl_slist_free_all(headers);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    HttpRequest request;
    HttpTransfers::Finished finished;
    HttpResponse response;
    CURL* handle = nullptr;
    curl_slist* headers = nullptr;
    std::string extraCAFile;
    char errorText[CURL_ERROR_SIZE] = {};
    bool tooLarge = false;
    double reported = 0; // the last fraction given to the request's progress
};

size_t collect(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    size_t bytes = size * count;
    size_t limit = transfer.request.maxBodyBytes;
    if (limit && transfer.response.body.size() + bytes > limit) {
        transfer.tooLarge = true;
        return 0; // ends the transfer
    }
    transfer.response.body.append(data, bytes);
    return bytes;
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
        headers.emplace_back(lowered(trimmed(line.substr(0, colon))), trimmed(line.substr(colon + 1)));
    }
    return size * count;
}

int reportProgress(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(context);
    if (total <= 0)
        return 0;
    double fraction = std::clamp(static_cast<double>(now) / static_cast<double>(total), 0.0, 1.0);
    if (fraction > transfer.reported) {
        transfer.reported = fraction;
        transfer.request.progress(fraction);
    }
    return 0;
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

void initialiseCurl()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Makes the transfer's handle; false, with the response's error set, when it can't be made.
bool prepare(Transfer& transfer)
{
    const auto& request = transfer.request;
    initialiseCurl();
    CURL* handle = transfer.handle = curl_easy_init();
    if (!handle) {
        transfer.response.error = kNoTransfer;
        return false;
    }
    // A method that carries a body sends one, empty or not, with a length.
    bool sendsBody = !request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
    bool hasContentType = false;
    for (const auto& [name, value] : request.headers) {
        transfer.headers = curl_slist_append(transfer.headers, (name + ": " + value).c_str());
        hasContentType = hasContentType || lowered(name) == "content-type";
    }
    if (sendsBody) {
        transfer.headers = curl_slist_append(transfer.headers, "Expect:");
        // The body's type is the caller's to name; curl would call it a form.
        if (!hasContentType)
            transfer.headers = curl_slist_append(transfer.headers, "Content-Type:");
    }
    long idle = static_cast<long>(request.idleTimeout.count());
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    const char* protocols = request.secureOnly ? "https" : "http,https";
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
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
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, transfer.headers);
    if (const char* file = std::getenv(HttpClient::kExtraCAFileVariable); file && *file) {
        transfer.extraCAFile = file;
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &addExtraCertificates);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, transfer.extraCAFile.data());
        // A kept connection was trusted by the authorities of its own time.
        curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(handle, CURLOPT_PRIVATE, &transfer);
    if (request.progress) {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &reportProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    }
    return true;
}

// The response once the handle is done with `code`.
void finish(Transfer& transfer, CURLcode code, HttpErrorText errorText)
{
    auto& response = transfer.response;
    if (code == CURLE_OK) {
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &response.status);
    } else {
        if (transfer.tooLarge)
            response.error = kBodyTooLarge;
        else if (errorText == HttpErrorText::Detailed && transfer.errorText[0])
            response.error = transfer.errorText;
        else
            response.error = curl_easy_strerror(code);
        response.body.clear();
        response.headers.clear();
    }
}

void deliver(std::unique_ptr<Transfer> transfer)
{
    auto finished = std::move(transfer->finished);
    auto response = std::move(transfer->response);
    transfer.reset();
    if (finished)
        finished(std::move(response));
}

// How long the thread sleeps at most when no socket and no timer of curl's wakes it.
constexpr int kLongestWaitMilliseconds = 1000;

// The transfers under way, driven by one thread through curl's multi
// interface: it waits on all their sockets at once and on the wake-ups of
// `add` and `cancelAll`. Started with the first transfer.
class CurlTransfers final : public HttpTransfers {
public:
    CurlTransfers() = default;
    ~CurlTransfers() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            wakeLocked();
        }
        if (m_thread.joinable())
            m_thread.join();
        if (m_multi)
            curl_multi_cleanup(m_multi);
    }
    CurlTransfers(const CurlTransfers&) = delete;
    CurlTransfers& operator=(const CurlTransfers&) = delete;

    void add(HttpRequest request, Finished finished) override
    {
        auto transfer = std::make_unique<Transfer>(std::move(request), std::move(finished));
        if (!prepare(*transfer))
            return deliver(std::move(transfer));
        std::unique_lock lock(m_mutex);
        if (!m_multi) {
            initialiseCurl();
            m_multi = curl_multi_init();
        }
        if (!m_multi) {
            lock.unlock();
            transfer->response.error = kNoTransfer;
            return deliver(std::move(transfer));
        }
        m_incoming.push_back(std::move(transfer));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        else
            curl_multi_wakeup(m_multi);
    }

    void cancelAll() override
    {
        std::lock_guard lock(m_mutex);
        m_incoming.clear();
        m_cancelAsked = true;
        wakeLocked();
    }

private:
    void wakeLocked()
    {
        if (m_multi)
            curl_multi_wakeup(m_multi);
    }

    // The thread: takes new transfers, moves all of them on, hands back
    // those that are over, and sleeps until a socket, a timer or a wake-up.
    void run()
    {
        while (true) {
            std::vector<std::unique_ptr<Transfer>> fresh;
            bool cancel = false;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    break;
                fresh.swap(m_incoming);
                cancel = std::exchange(m_cancelAsked, false);
            }
            if (cancel)
                dropRunning();
            for (auto& transfer : fresh) {
                CURL* handle = transfer->handle;
                if (curl_multi_add_handle(m_multi, handle) != CURLM_OK) {
                    transfer->response.error = kNoTransfer;
                    deliver(std::move(transfer));
                    continue;
                }
                m_running.emplace(handle, std::move(transfer));
            }
            int active = 0;
            curl_multi_perform(m_multi, &active);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                CURL* handle = message->easy_handle;
                CURLcode code = message->data.result;
                auto found = m_running.find(handle);
                curl_multi_remove_handle(m_multi, handle);
                if (found == m_running.end())
                    continue;
                auto transfer = std::move(found->second);
                m_running.erase(found);
                finish(*transfer, code, HttpErrorText::Short);
                deliver(std::move(transfer));
            }
            curl_multi_poll(m_multi, nullptr, 0, kLongestWaitMilliseconds, nullptr);
        }
        dropRunning();
    }

    void dropRunning()
    {
        for (auto& [handle, transfer] : m_running)
            curl_multi_remove_handle(m_multi, handle);
        m_running.clear();
    }

    std::mutex m_mutex;
    CURLM* m_multi = nullptr; // made once, under the mutex
    std::vector<std::unique_ptr<Transfer>> m_incoming;
    bool m_stopping = false;
    bool m_cancelAsked = false;
    std::map<CURL*, std::unique_ptr<Transfer>> m_running; // the thread's own
    std::thread m_thread;
};

class CurlHttpEngine final : public HttpEngine {
public:
    std::unique_ptr<HttpTransfers> makeTransfers() override { return std::make_unique<CurlTransfers>(); }

    HttpResponse perform(const HttpRequest& request, HttpErrorText errorText) override
    {
        Transfer transfer(request, {});
        if (prepare(transfer))
            finish(transfer, curl_easy_perform(transfer.handle), errorText);
        return std::move(transfer.response);
    }

    bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) override
    {
        if (publicKey.size() != 32 || signature.size() != 64)
            return false;
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                                     reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size()),
            &EVP_PKEY_free);
        if (!key)
            return false;
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
            return false;
        return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                   reinterpret_cast<const unsigned char*>(message.data()), message.size())
            == 1;
    }
};

CurlHttpEngine g_engine;

} // namespace

} // namespace core

ZELKAI_MODULE_ENTRY(http)
{
    return static_cast<core::HttpEngine*>(&core::g_engine);
}
