#pragma once
// The files one run installs, in ascending order of their whole paths with letter case
// ignored. Adjacent pairs are swapped until a pass swaps none, so equal paths keep their order.
#include <string>
#include <vector>

namespace tarrowby {

void SortSelectedFiles(std::vector<std::string>& paths);

}  // namespace tarrowby
