#include "core/Sha256.h"

#include <glib.h>

namespace core {

std::string sha256Hex(std::string_view bytes)
{
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string text = hex ? hex : "";
    g_free(hex);
    return text;
}

namespace {

std::string digestOf(GChecksumType type, size_t size, std::string_view bytes)
{
    GChecksum* checksum = g_checksum_new(type);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
    std::string digest(size, '\0');
    gsize length = digest.size();
    g_checksum_get_digest(checksum, reinterpret_cast<guint8*>(digest.data()), &length);
    g_checksum_free(checksum);
    digest.resize(length);
    return digest;
}

} // namespace

std::string sha256Digest(std::string_view bytes)
{
    return digestOf(G_CHECKSUM_SHA256, 32, bytes);
}

std::string sha512Digest(std::string_view bytes)
{
    return digestOf(G_CHECKSUM_SHA512, 64, bytes);
}

} // namespace core
