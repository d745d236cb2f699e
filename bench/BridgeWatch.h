#pragma once

// What the benches that watch another app's bridge round trips share.

#include "host/AppAccessPolicy.h"

#include <string>

namespace bench {

// Every app may do everything here.
struct AllowEverything final : host::AppAccessPolicy {
    bool hasAccess(const host::HTMLExperienceWindowController&, const std::string&) const override { return true; }
};

// An app page that makes a bridge round trip (zelk.post('tokens')) every 5 ms
// and keeps the worst and the count in `stats`, until resetStats().
inline constexpr const char* kRoundTripPage = R"HTML(<!doctype html><script>
window.stats = { worst: 0, count: 0 };
window.resetStats = () => { stats.worst = 0; stats.count = 0; };
(async () => {
  await zelk.ready();
  for (;;) {
    const start = performance.now();
    await zelk.post('tokens');
    stats.worst = Math.max(stats.worst, performance.now() - start);
    stats.count++;
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
})();
</script>)HTML";

} // namespace bench
