#pragma once

// Keys of the catalog file that the program and the maker's backend share.
namespace online::CatalogKeys {

// Beside an example's "addons": add-on id → { relative path → file text }.
inline constexpr const char* kAddonFiles = "addonFiles";

} // namespace online::CatalogKeys
