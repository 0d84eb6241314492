#pragma once

#include <string>
#include <vector>

namespace velcan {

// Rows of words in left-aligned columns two spaces apart, one line each, no trailing spaces.
std::string formatTable(const std::vector<std::vector<std::string>>& rows);

}  // namespace velcan
