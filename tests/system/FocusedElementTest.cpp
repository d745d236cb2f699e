#include "support/TestEnvironment.h"
#include "system/FocusedElement.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

struct FocusedElementTest : testing::Test {
    FocusedElementTest() { env.platform.app.otherFrontmost = platform::RunningApplication { 101, false, std::string("org.example.Editor"), std::string("Editor"), 11 }; }

    test::TestEnvironment env;
    platform::fake::FakeAccessibility& controls = env.platform.controls;
};

TEST_F(FocusedElementTest, DescribesTheControlWithThePagesRoleWords)
{
    struct Case {
        std::string roleName;
        bool editableText;
        std::string role;
        bool editable;
        bool secure;
    };
    const Case cases[] = {
        { "entry", true, "AXTextField", true, false },
        { "password text", true, "AXTextField", true, true },
        { "text", true, "AXTextArea", true, false },
        { "paragraph", false, "AXTextArea", true, false },
        { "combo box", false, "AXComboBox", true, false },
        { "push button", false, "push button", false, false },
        { "push button menu", false, "AXPopUpButton", false, false },
        { "check box", false, "AXCheckBox", false, false },
        { "radio button", false, "AXRadioButton", false, false },
        // Editable text counts outside web areas and sliders.
        { "section", true, "section", true, false },
        { "document web", true, "AXWebArea", false, false },
        { "slider", true, "AXSlider", false, false },
        { "", false, "", false, false },
    };
    for (const auto& c : cases) {
        platform::fake::FakeControl control;
        control.role = c.roleName;
        control.editableText = c.editableText;
        controls.focused[101] = control;
        EXPECT_EQ(sys::FocusedElement::focusedElementRecord(env.platform),
            (json { { "app", "Editor" }, { "bundleId", "org.example.Editor" }, { "role", c.role }, { "editable", c.editable }, { "secure", c.secure } }))
            << c.roleName;
    }
    EXPECT_EQ(controls.asked.size(), std::size(cases));
}

TEST_F(FocusedElementTest, WhatCantBeReadStaysNull)
{
    // The program in front, nothing focused in it.
    EXPECT_EQ(sys::FocusedElement::focusedElementRecord(env.platform),
        (json { { "app", "Editor" }, { "bundleId", "org.example.Editor" }, { "role", nullptr }, { "editable", false }, { "secure", false } }));
    // A program without a desktop entry or name.
    env.platform.app.otherFrontmost = platform::RunningApplication { 102, false };
    EXPECT_EQ(sys::FocusedElement::focusedElementRecord(env.platform),
        (json { { "app", nullptr }, { "bundleId", nullptr }, { "role", nullptr }, { "editable", false }, { "secure", false } }));
    // Nothing in front.
    env.platform.app.otherFrontmost.reset();
    EXPECT_EQ(sys::FocusedElement::focusedElementRecord(env.platform),
        (json { { "app", nullptr }, { "bundleId", nullptr }, { "role", nullptr }, { "editable", false }, { "secure", false } }));
}

TEST_F(FocusedElementTest, ThisProgramInFrontIsNeverReadOverTheBus)
{
    env.platform.app.otherFrontmost = platform::RunningApplication { getpid(), true };
    controls.focused[getpid()] = platform::fake::FakeControl { "entry", true };
    EXPECT_EQ(sys::FocusedElement::focusedElementRecord(env.platform),
        (json { { "app", "ZelkAI" }, { "bundleId", "app.zelkai.ZelkAI" }, { "role", nullptr }, { "editable", false }, { "secure", false } }));
    EXPECT_TRUE(controls.asked.empty());
}

} // namespace
