#pragma once
// The loader forms as plain objects: what a run shows and what the user selected, without
// widgets.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "loaders/ApplicationForm.h"
#include "loaders/ContentForm.h"

namespace tarrowby::test {

class TestApplicationForm : public ApplicationForm {
 public:
  void showFields(const PhoneFieldTexts& texts) override { fields = texts; }
  void showRecentRows(const std::vector<std::string>& rows) override {
    recentRows = rows;
    selection.clear();  // rebuilt rows lose their selection, as the list control's do
  }
  std::vector<int> selectedRecentRows() const override { return selection; }
  void setDownloadSelectedEnabled(bool enabled) override { downloadSelectedEnabled = enabled; }
  void clearDirectoryRows() override { ++directoryClears; }

  PhoneFieldTexts fields;
  std::vector<std::string> recentRows;
  std::vector<int> selection;
  // Starts true, so a false value can only have come from setDownloadSelectedEnabled.
  bool downloadSelectedEnabled = true;
  int directoryClears = 0;
};

class TestContentForm : public ContentForm {
 public:
  void showFields(const PhoneFieldTexts& texts) override { fields = texts; }
  int rowCount() const override { return static_cast<int>(rows.size()); }
  std::string rowPath(int row) const override {
    // at() throws std::out_of_range for a row past the end rather than reading outside the vector.
    return rows.at(static_cast<std::size_t>(row)).first;
  }
  void appendRow(const std::string& path, const std::string& sizeText) override {
    rows.emplace_back(path, sizeText);
  }
  // Erases by position without a bounds check; deleting row 1 of three moves the old row 2 up to
  // row 1.
  void deleteRow(int row) override { rows.erase(rows.begin() + row); }
  std::vector<int> selectedRows() const override { return selection; }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.first);
    return out;
  }

  PhoneFieldTexts fields;
  std::vector<std::pair<std::string, std::string>> rows;
  std::vector<int> selection;
};

}  // namespace tarrowby::test
