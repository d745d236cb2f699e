#pragma once

#include "platform/Keychain.h"

#include <atomic>
#include <cstdint>
#include <memory>

typedef struct _SecretService SecretService;
typedef struct _GMainContext GMainContext;

namespace core {
class DispatchQueue;
class EventLoop;
} // namespace core

namespace platform::gtk {

// The desktop keyring over the freedesktop Secret Service on the session bus
// (gnome-keyring). Items carry the attributes "service" and "account" and are
// found by those alone, whoever wrote them. Only unlocked items are read or
// changed and new ones go to the default collection: a locked item or
// collection is first unlocked through the desktop's own prompt, and one the
// person leaves locked answers as missing (and isn't asked for again for a
// short while). The waiting calls are for the main thread; the later ones run
// on a thread of the keyring's own, with a connection of their own, and
// answer on the main loop.
class SecretServiceKeychain final : public Keychain {
public:
    explicit SecretServiceKeychain(core::EventLoop& mainLoop);
    ~SecretServiceKeychain() override;
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    std::optional<std::string> get(const std::string& account, const std::string& service) override;
    bool set(const std::string& account, const std::string& value, const std::string& service) override;
    bool remove(const std::string& account, const std::string& service) override;
    std::vector<std::string> accounts(const std::string& service) override;

    void getLater(const std::string& account, const std::string& service, TextAnswer done) override;
    void setLater(const std::string& account, const std::string& value, const std::string& service, DoneAnswer done) override;
    void removeLater(const std::string& account, const std::string& service, DoneAnswer done) override;
    void accountsLater(const std::string& service, AccountsAnswer done) override;

private:
    // A job for the keyring thread that runs with the thread's own context as
    // its default, and handles what arrived there before it returns.
    template<typename Work>
    auto onQueueContext(Work work);

    core::EventLoop& m_mainLoop;
    // The connections to the service, made on first use and again after a
    // failure: the main thread's, and the keyring thread's.
    SecretService* m_service = nullptr;
    SecretService* m_queueService = nullptr;
    // When the person last declined to unlock (steady milliseconds; 0: never).
    std::atomic<std::int64_t> m_declinedAt { 0 };
    GMainContext* m_queueContext;
    std::unique_ptr<core::DispatchQueue> m_queue;
};

} // namespace platform::gtk
