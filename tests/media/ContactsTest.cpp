#include "core/EventLoop.h"
#include "media/Contacts.h"
#include "media/MediaRouter.h"
#include "media/MediaTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace {

using nlohmann::json;
using Match = platform::ContactsStore::Match;

// Address books that answer from a table on a later turn, and keep what was asked.
class TableContactsStore final : public platform::ContactsStore {
public:
    explicit TableContactsStore(core::EventLoop& loop) : m_loop(loop) { }
    void contacts(Match match, const std::string& text, size_t limit, Completion done) override
    {
        asked.push_back({ match, text, limit });
        auto found = answers.find({ match, text });
        core::Result<std::vector<platform::Contact>> answer = found != answers.end() ? found->second : std::vector<platform::Contact> {};
        if (failure)
            answer = core::Error(*failure);
        m_loop.post([done = std::move(done), answer] { done(answer); });
    }
    struct Asked {
        Match match;
        std::string text;
        size_t limit;
        bool operator==(const Asked&) const = default;
    };
    std::vector<Asked> asked;
    std::map<std::pair<Match, std::string>, std::vector<platform::Contact>> answers;
    std::optional<std::string> failure;

private:
    core::EventLoop& m_loop;
};

platform::Contact person(const std::string& id, const std::string& given = "", const std::string& family = "")
{
    return { id, given, family, "", {}, {} };
}

struct ContactsTest : test::MediaTest {
    ContactsTest()
    {
        auto made = std::make_unique<TableContactsStore>(env.loop);
        store = made.get();
        media::Contacts::shared().setStore(std::move(made));
    }
    json route(const std::string& op, const json& args)
    {
        std::optional<json> outcome;
        media::MediaRouter::shared().routeMediaCall(*controller, "contacts", op, args, [&](const json* result, const std::string* error) {
            EXPECT_FALSE(outcome) << "answered twice";
            outcome = error ? json("refused: " + *error) : result ? *result : json();
        });
        env.loop.runUntilIdle();
        return outcome.value_or(json("waiting"));
    }
    TableContactsStore* store = nullptr;
};

TEST_F(ContactsTest, EveryOpSearchesAndTheAddressIsTriedOnlyWhenNoNameMatched)
{
    using Asked = TableContactsStore::Asked;
    store->answers[{ Match::Email, "ann@lee.example" }] = { person("a1", "Ann", "Lee") };
    store->answers[{ Match::Name, "bo@x.example" }] = { person("n1", "bo@x.example") };
    std::vector<platform::Contact> many;
    for (int i = 0; i < 501; ++i)
        many.push_back(person("t" + std::to_string(i), "Test"));
    store->answers[{ Match::Everyone, "" }] = many;
    struct Case {
        const char* name;
        std::string op;
        json args;
        std::vector<Asked> asked;
        std::vector<std::string> ids; // of the answer
    } cases[] = {
        { "blank lists everyone", "search", { { "text", " \t" } }, { { Match::Everyone, "", 500 } }, {} },
        { "another op still searches", "list", { { "text", " Ana" } }, { { Match::Name, " Ana", 500 } }, {} },
        { "no op, no text", "", json::object(), { { Match::Everyone, "", 500 } }, {} },
        { "a text that is not a string", "search", { { "text", 5 } }, { { Match::Everyone, "", 500 } }, {} },
        { "no name, then the address", "search", { { "text", "ann@lee.example" } },
            { { Match::Name, "ann@lee.example", 500 }, { Match::Email, "ann@lee.example", 500 } }, { "a1" } },
        { "a name match keeps the names", "search", { { "text", "bo@x.example" } }, { { Match::Name, "bo@x.example", 500 } }, { "n1" } },
        { "no name and no @", "search", { { "text", "Zeb" } }, { { Match::Name, "Zeb", 500 } }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->asked.clear();
        auto answer = route(c.op, c.args);
        EXPECT_EQ(store->asked, c.asked);
        ASSERT_TRUE(answer.is_array()) << answer;
        if (c.asked[0].match == Match::Everyone) {
            EXPECT_EQ(answer.size(), 500u) << "a store that gives more is cut";
            continue;
        }
        std::vector<std::string> ids;
        for (const auto& contact : answer)
            ids.push_back(contact["id"]);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(ContactsTest, AContactAnswersItsFiveKeysAndAFailureTheStoresSentence)
{
    platform::Contact full { "c1", "Ana", "Ruiz", "Acme", { "ana@acme.example", "a@r.example" }, { "+34 600", "93 000" } };
    EXPECT_EQ(media::contactJSON(full), json::parse(R"({"id":"c1","name":"Ana Ruiz","organization":"Acme",
        "emails":["ana@acme.example","a@r.example"],"phones":["+34 600","93 000"]})"));
    EXPECT_EQ(media::contactJSON(person("c2", "", "Ruiz"))["name"], "Ruiz");
    EXPECT_EQ(media::contactJSON(person("c3", "Ana", ""))["name"], "Ana");
    EXPECT_EQ(media::contactJSON(person("c4"))["name"], "");

    store->failure = "The address book is offline";
    EXPECT_EQ(route("search", { { "text", "" } }), "refused: The address book is offline");
    EXPECT_EQ(route("search", { { "text", "x@y.example" } }), "refused: The address book is offline");
    EXPECT_EQ(store->asked.back().match, Match::Name) << "a failed name search is not tried as an address";

    media::Contacts::shared().setStore(nullptr);
    EXPECT_EQ(route("search", { { "text", "" } }), "refused: this computer has no address book service");
}

} // namespace
