#include "platform/gtk/SysfsPowerSources.h"
#include "support/ScopedTempHome.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace {

using platform::BatteryRecord;
using platform::PowerState;
using Supply = std::map<std::string, std::string>; // attribute file → its text

struct Case {
    const char* what;
    std::map<std::string, Supply> supplies;
    PowerState expected;
};

// The supplies as attribute files in a folder of the test's own.
std::filesystem::path writeSupplies(const test::ScopedTempHome& home, const std::map<std::string, Supply>& supplies)
{
    auto root = home.path() / "power_supply";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (const auto& [name, attributes] : supplies) {
        std::filesystem::create_directories(root / name);
        for (const auto& [file, text] : attributes)
            std::ofstream(root / name / file) << text << "\n";
    }
    return root;
}

TEST(SysfsPowerSourcesTest, TheFirstSystemBatteryAndTheMainsDecide)
{
    const Supply mainsOnline { { "type", "Mains" }, { "online", "1" } };
    const Supply mainsOffline { { "type", "Mains" }, { "online", "0" } };
    for (const auto& c : std::vector<Case> {
             { "laptop at 57 of 100, charging on the adapter",
                 { { "AC", mainsOnline }, { "BAT0", { { "type", "Battery" }, { "capacity", "57" }, { "status", "Charging" } } } },
                 { 57, true, false } },
             { "laptop unplugged",
                 { { "AC", mainsOffline }, { "BAT0", { { "type", "Battery" }, { "capacity", "80" }, { "status", "Discharging" } } } },
                 { 80, false, true } },
             { "full on the adapter",
                 { { "ADP1", mainsOnline }, { "BAT0", { { "type", "Battery" }, { "capacity", "100" }, { "status", "Full" } } } },
                 { 100, false, false } },
             { "desktop with a wireless mouse",
                 { { "AC", mainsOnline },
                     { "hidpp_battery_0", { { "type", "Battery" }, { "scope", "Device" }, { "capacity", "40" }, { "status", "Discharging" } } } },
                 {} },
             { "nothing at all", {}, {} },
             { "charge now against full, no mains supply",
                 { { "BAT0", { { "type", "Battery" }, { "charge_now", "2850" }, { "charge_full", "5000" } } } }, { 57, false, true } },
             { "energy now against full",
                 { { "AC", mainsOnline }, { "BAT0", { { "type", "Battery" }, { "energy_now", "9999" }, { "energy_full", "10000" } } } },
                 { 99, false, false } },
             { "a full capacity of 0",
                 { { "AC", mainsOnline }, { "BAT0", { { "type", "Battery" }, { "charge_now", "10" }, { "charge_full", "0" } } } },
                 { std::nullopt, false, false } },
             { "the first battery by name, the device's skipped",
                 { { "AC", mainsOnline }, { "a_mouse", { { "type", "Battery" }, { "scope", "Device" }, { "capacity", "5" } } },
                     { "BAT1", { { "type", "Battery" }, { "capacity", "20" } } },
                     { "BAT0", { { "type", "Battery" }, { "scope", "System" }, { "capacity", "70" } } } },
                 { 70, false, false } },
             { "a capacity out of range",
                 { { "AC", mainsOffline }, { "BAT0", { { "type", "Battery" }, { "capacity", "104" } } } }, { 100, false, true } },
             { "an unreadable capacity falls back to now against full",
                 { { "AC", mainsOffline }, { "BAT0", { { "type", "Battery" }, { "capacity", "n/a" }, { "charge_now", "1" }, { "charge_full", "4" } } } },
                 { 25, false, true } },
         }) {
        test::ScopedTempHome home;
        auto root = writeSupplies(home, c.supplies);
        EXPECT_EQ(platform::gtk::SysfsPowerSources(root).powerState(), c.expected) << c.what;
    }
    EXPECT_EQ(platform::gtk::SysfsPowerSources("/nonexistent/power_supply").powerState(), PowerState {});
}

TEST(SysfsPowerSourcesTest, TheBatteryRecordLeavesOutWhatCantBeRead)
{
    const Supply mainsOnline { { "type", "Mains" }, { "online", "1" } };
    const Supply mainsOffline { { "type", "Mains" }, { "online", "0" } };
    auto battery = [](Supply more) {
        more.emplace("type", "Battery");
        return more;
    };
    auto record = [](int level, bool charging, bool pluggedIn, std::optional<int> minutes, std::optional<int> cycles, std::optional<int> health) {
        return BatteryRecord { level, charging, pluggedIn, minutes, cycles, health };
    };
    struct RecordCase {
        const char* what;
        std::map<std::string, Supply> supplies;
        std::optional<BatteryRecord> expected;
    };
    for (const auto& c : std::vector<RecordCase> {
             { "no battery", { { "AC", mainsOnline } }, std::nullopt },
             { "only a mouse's battery", { { "mouse", battery({ { "scope", "Device" }, { "capacity", "40" } }) } }, std::nullopt },
             { "discharging: energy left against the power drawn, cycles and health",
                 { { "AC", mainsOffline },
                     { "BAT0",
                         battery({ { "capacity", "50" }, { "status", "Discharging" }, { "energy_now", "25000000" }, { "power_now", "10000000" },
                             { "cycle_count", "312" }, { "energy_full", "45000000" }, { "energy_full_design", "50000000" } }) } },
                 record(50, false, false, 150, 312, 90) },
             { "discharging: charge left against the current, negative as some drivers give it",
                 { { "BAT0",
                     battery({ { "capacity", "20" }, { "status", "Discharging" }, { "charge_now", "1000000" }, { "current_now", "-2000000" },
                         { "charge_full", "4900000" }, { "charge_full_design", "5000000" } }) } },
                 record(20, false, false, 30, std::nullopt, 98) },
             { "nothing left: no minutes",
                 { { "BAT0", battery({ { "capacity", "0" }, { "status", "Discharging" }, { "energy_now", "0" }, { "power_now", "9000000" } }) } },
                 record(0, false, false, std::nullopt, std::nullopt, std::nullopt) },
             { "nothing drawn yet: no minutes",
                 { { "BAT0", battery({ { "capacity", "70" }, { "status", "Discharging" }, { "energy_now", "30000000" }, { "power_now", "0" } }) } },
                 record(70, false, false, std::nullopt, std::nullopt, std::nullopt) },
             { "charging: no time to empty",
                 { { "AC", mainsOnline },
                     { "BAT0", battery({ { "capacity", "57" }, { "status", "Charging" }, { "energy_now", "25000000" }, { "power_now", "10000000" } }) } },
                 record(57, true, true, std::nullopt, std::nullopt, std::nullopt) },
             { "a design of 0: no health",
                 { { "AC", mainsOnline }, { "BAT0", battery({ { "capacity", "90" }, { "energy_full", "40000" }, { "energy_full_design", "0" } }) } },
                 record(90, false, true, std::nullopt, std::nullopt, std::nullopt) },
             { "full above the design: 100",
                 { { "AC", mainsOnline },
                     { "BAT0", battery({ { "capacity", "100" }, { "status", "Full" }, { "charge_full", "5200" }, { "charge_full_design", "5000" } }) } },
                 record(100, false, true, std::nullopt, std::nullopt, 100) },
             { "half a percent of health rounds up", { { "BAT0", battery({ { "energy_full", "8050" }, { "energy_full_design", "10000" } }) } },
                 record(0, false, false, std::nullopt, std::nullopt, 81) },
             { "unreadable cycles and no level",
                 { { "BAT0", battery({ { "cycle_count", "unknown" }, { "status", "Not charging" } }) } },
                 record(0, false, false, std::nullopt, std::nullopt, std::nullopt) },
         }) {
        test::ScopedTempHome home;
        auto root = writeSupplies(home, c.supplies);
        EXPECT_EQ(platform::gtk::SysfsPowerSources(root).batteryRecord(), c.expected) << c.what;
    }
    EXPECT_EQ(platform::gtk::SysfsPowerSources("/nonexistent/power_supply").batteryRecord(), std::nullopt);
}

} // namespace
