#pragma once

#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class ScriptReply;
}

namespace host {

// A page's answers that are too long to hand over in one turn of the main
// loop (copying a few megabytes into the page takes a tenth of a second and
// more) go in parts: the reply holds the first part, as
// "\x01<id>:<parts after it>:<text>", and the page's API asks for each of the
// others with an "answerPart" message {id, index} and joins them before it
// parses the whole. What is not asked for yet is kept for the page that got
// the first part until it has asked for the last, and dropped when its
// document goes.
class AnswerParts {
public:
    static constexpr std::size_t kPartBytes = std::size_t(256) << 10;
    static constexpr const char* kPartAction = "answerPart";
    // The answers the page may be reading at once, and the bytes they may
    // hold together (one larger answer alone goes all the same): the next
    // answer is held back until the page has read enough of them to the end.
    static constexpr std::size_t kKeptAnswers = 8;
    static constexpr std::size_t kKeptBytes = std::size_t(64) << 20;

    AnswerParts();
    ~AnswerParts();
    AnswerParts(const AnswerParts&) = delete;
    AnswerParts& operator=(const AnswerParts&) = delete;

    // A reply that hands a long text to the page in parts; `pageKey` is the
    // key of the page that asked, the only one that may ask for the rest.
    std::unique_ptr<platform::ScriptReply> wrap(std::unique_ptr<platform::ScriptReply> reply, const std::string& pageKey);
    // Answers an "answerPart" message of the page holding `pageKey`.
    void answerPart(const nlohmann::json& body, const std::string& pageKey, platform::ScriptReply& reply);
    // The document went: what it did not ask for is dropped.
    void clear();

    // Where a text is cut: parts of about kPartBytes that never split a UTF-8 character.
    static std::vector<std::size_t> partStarts(const std::string& text);

private:
    class PartedReply;
    struct Answer {
        std::uint64_t id = 0;
        std::string pageKey;
        std::string text;
        std::vector<std::size_t> starts; // where each part begins
    };
    struct HeldBack {
        std::string pageKey;
        std::string text;
        std::unique_ptr<platform::ScriptReply> reply;
    };
    void resolveInParts(const std::string& pageKey, std::string text, std::unique_ptr<platform::ScriptReply> reply);
    bool hasRoomFor(std::size_t bytes) const;
    void startReading(const std::string& pageKey, std::string text, platform::ScriptReply& reply);
    void answerHeldBack();

    std::deque<Answer> m_answers; // the newest last
    std::deque<HeldBack> m_heldBack; // in the order they came
    std::size_t m_keptBytes = 0;
    std::uint64_t m_nextId = 1;
    core::WeakPtrFactory<AnswerParts> m_weakFactory { this };
};

} // namespace host
