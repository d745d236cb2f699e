#include "platform/gtk/SysfsPowerSources.h"
#include "support/ScopedTempHome.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace {

using platform::PowerState;
using Supply = std::map<std::string, std::string>; // attribute file → its text

struct Case {
    const char* what;
    std::map<std::string, Supply> supplies;
    PowerState expected;
};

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
        auto root = home.path() / "power_supply";
        std::filesystem::create_directories(root);
        for (const auto& [name, attributes] : c.supplies) {
            std::filesystem::create_directories(root / name);
            for (const auto& [file, text] : attributes)
                std::ofstream(root / name / file) << text << "\n";
        }
        EXPECT_EQ(platform::gtk::SysfsPowerSources(root).powerState(), c.expected) << c.what;
    }
    EXPECT_EQ(platform::gtk::SysfsPowerSources("/nonexistent/power_supply").powerState(), PowerState {});
}

} // namespace
