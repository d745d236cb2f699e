#pragma once

#include "core/HttpClient.h"
#include "core/Result.h"

#include <functional>
#include <memory>
#include <string_view>

namespace core {

// Transfers under way together, on one thread of their own that waits on
// all their sockets at once. Destroying it ends them at once.
class HttpTransfers {
public:
    using Finished = std::function<void(HttpResponse)>;
    virtual ~HttpTransfers() = default;
    // Starts the transfer (its address already checked); `finished` runs once
    // it is over, on the transfers' thread, or on the caller's when it could
    // not start.
    virtual void add(HttpRequest request, Finished finished) = 0;
    // Ends every transfer under way; their `finished` never runs.
    virtual void cancelAll() = 0;
};

// The transfer library (libcurl) and the signature check (OpenSSL) inside the
// "http" module, which alone links them: the program maps them the first
// time it fetches or checks a signature.
class HttpEngine {
public:
    virtual ~HttpEngine() = default;
    virtual std::unique_ptr<HttpTransfers> makeTransfers() = 0;
    // The transfer on the calling thread (its address already checked).
    virtual HttpResponse perform(const HttpRequest& request, HttpErrorText errorText) = 0;
    // As core::verifyEd25519.
    virtual bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) = 0;
};

// The engine, its module loaded on the first call: that reads files, so the
// first call belongs on a worker. An error when the module can't be loaded.
Result<HttpEngine*> httpEngine();
// Whether the module is loaded already (a call to httpEngine() won't wait).
bool httpEngineLoaded();

} // namespace core
