#pragma once

#include "bridge/BridgeDispatcher.h"
#include "clipboard/ClipboardApp.h"
#include "clipboard/DatabaseManager.h"
#include "clipboard/HistoryFixture.h"
#include "clipboard/PasteActions.h"
#include "host/HostTestSupport.h"
#include "support/PageEvents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace test {

// 2026-12-12T12:53:43Z and a quarter second, which the pages never see.
inline const auto kCreated = std::chrono::system_clock::time_point(std::chrono::seconds(1797080023)) + std::chrono::milliseconds(250);

inline host::ClipboardItem entry(host::ClipboardItemType type, const std::string& preview = "preview")
{
    host::ClipboardItem item;
    item.type = type;
    item.preview = preview;
    item.createdAt = kCreated;
    return item;
}

inline host::ClipboardItem textEntry(const std::string& text)
{
    auto item = entry(host::ClipboardItemType::Text, text);
    item.textContent = text;
    return item;
}

// A clipboard app over a fresh history, its window on the fake desktop.
struct ClipboardAppFixture : HistoryFixture {
    ClipboardAppFixture()
    {
        env.paths.temporary = env.home.path() / "tmp";
        std::filesystem::create_directories(env.paths.temporary);
        kind.id = "clipboard";
        kind.name = "Clipboard Manager";
        kind.make = [](host::HTMLExperienceWindowController& controller, const std::string& id) {
            return std::make_unique<clipboard::ClipboardApp>(controller, id);
        };
        // A page grown from the default one keeps its marker, so the folder keeps it.
        test::writeFile(folder / "index.html", "<!doctype html>\n<!-- zelk-default v9 -->\n<p>list</p>");
        bridge::installBridge();
        clipboard::installPasteActions(bridge::BridgeDispatcher::shared());
    }

    void start()
    {
        using Controller = host::HTMLExperienceWindowController;
        controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "clipboard");
        controller->clearWebCache();
        env.loop.runUntilIdle();
    }

    clipboard::ClipboardApp& app() { return static_cast<clipboard::ClipboardApp&>(controller->app()); }
    clipboard::DatabaseManager& history() { return clipboard::DatabaseManager::shared(); }

    std::int64_t store(host::ClipboardItem item)
    {
        auto id = history().insert(item);
        EXPECT_TRUE(id);
        if (id && item.isPinned)
            history().pinItem(*id);
        return id.value_or(0);
    }

    std::vector<std::int64_t> listedIds()
    {
        std::vector<std::int64_t> ids;
        for (const auto& item : app().items())
            ids.push_back(item.id);
        return ids;
    }

    std::string post(nlohmann::json body)
    {
        auto& view = controller->webView();
        auto reply = fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
        return reply->answered ? reply->value : "(no answer)";
    }

    std::vector<nlohmann::json> captures(host::ZelkWebView& view) { return test::pageEventDetails(fake(view).evaluatedScripts, "capture"); }

    std::filesystem::path folder = env.home.path() / "apps" / "clipboard";
    registry::ZelkAIApps::Kind kind;
    std::unique_ptr<host::HTMLExperienceWindowController> controller;
};

} // namespace test
