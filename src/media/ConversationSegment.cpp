#include "media/ConversationSegment.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

namespace media {

nlohmann::json ConversationSegment::json() const
{
    return { { "who", who }, { "text", text }, { "start", localStamp(start) }, { "end", localStamp(end) } };
}

std::string localStamp(std::chrono::system_clock::time_point time)
{
    auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    // The zone as it is now, not as it was when first asked.
    GTimeZone* zone = g_time_zone_new_local();
    GDateTime* local = g_date_time_new_from_unix_local(seconds);
    GDateTime* zoned = local ? g_date_time_to_timezone(local, zone) : nullptr;
    g_time_zone_unref(zone);
    if (local)
        g_date_time_unref(local);
    if (!zoned)
        return "";
    gchar* body = g_date_time_format(zoned, "%Y-%m-%dT%H:%M:%S");
    auto offsetMinutes = g_date_time_get_utc_offset(zoned) / G_TIME_SPAN_MINUTE;
    g_date_time_unref(zoned);
    std::string stamp = body ? body : "";
    g_free(body);
    if (offsetMinutes == 0)
        return stamp + "Z";
    char offset[32];
    auto magnitude = std::llabs(offsetMinutes);
    std::snprintf(offset, sizeof offset, "%c%02lld:%02lld", offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return stamp + offset;
}

} // namespace media
