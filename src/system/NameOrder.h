#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sys {

// The positions of `names` in ascending order as the person's language sorts
// them, case ignored; equal names keep their order.
std::vector<std::size_t> nameOrder(const std::vector<std::string>& names);

} // namespace sys
