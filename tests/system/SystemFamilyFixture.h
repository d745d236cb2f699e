#pragma once

#include "host/HostTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace test {

// An app "sample" whose page posts messages to the families under test; its
// access follows its settings. Commands the families start really run.
struct SystemFamilyFixture : testing::Test {
    SystemFamilyFixture();
    ~SystemFamilyFixture() override;

    std::filesystem::path folder() const { return env.home.path() / "apps" / "sample"; }
    std::filesystem::path home() const { return env.home.home(); }
    void setAccess(const std::string& kind, bool on);

    // What the page's promise settled with: the value, or "refused: " and the sentence.
    nlohmann::json post(const nlohmann::json& body);
    // While no answer has come, the loop's clock moves on this much each time
    // post looks, up to 10 s in all: for answers that wait on timers.
    std::chrono::milliseconds clockStep { 0 };
    // The most CPU time one turn of the main loop took during the last post.
    std::chrono::milliseconds longestTurn { 0 };

    TestEnvironment env;
    registry::ZelkAIApps::Kind kind = sampleKind();
    std::unique_ptr<host::HTMLExperienceWindowController> controller;
};

} // namespace test
