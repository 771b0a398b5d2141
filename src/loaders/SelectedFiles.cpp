/*
 * Sorts a run's selected paths in place with repeated passes of adjacent swaps ordered by
 * CompareIgnoringCase.
 */
#include "SelectedFiles.h"

#include <utility>

#include "PathText.h"

namespace tarrowby {

void SortSelectedFiles(std::vector<std::string>& paths) {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (std::size_t i = 1; i < paths.size(); ++i) {
      // Only strictly greater pairs swap, so "A.jad" and "a.jad" keep their order.
      if (CompareIgnoringCase(paths[i - 1], paths[i]) > 0) {
        std::swap(paths[i - 1], paths[i]);
        swapped = true;
      }
    }
  }
}

}  // namespace tarrowby
