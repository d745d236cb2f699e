#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace online {

// The maker's backend address from the information file; none when it is
// missing or empty (then nothing is requested).
std::optional<std::string> backendHost();

// The host and a path joined with exactly one "/", whichever side has one.
std::string backendURL(std::string_view host, std::string_view path);

// The backend's publishable key, sent as `apikey` (empty when none is set).
std::string backendPublishableKey();

// The payment provider's domain: checkout and plan pages lie on it or on a
// subdomain of it (empty when none is set: then no page is accepted).
std::string paymentProviderDomain();

// The one Ed25519 public key of the signed files, as base64 text from the
// information file (empty when none is set).
std::string catalogSigningKey();
// The base64 Ed25519 public key that update archives are signed with; "" when none is set.
std::string updateSigningKey();

} // namespace online
