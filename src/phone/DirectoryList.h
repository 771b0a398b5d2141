#pragma once
// The phone-directory list of the application loader view: two columns, the name with its
// state suffix and the size text; each row's item data is its row number.
#include <string>

namespace tarrowby {

class DirectoryList {
 public:
  virtual ~DirectoryList() = default;
  virtual void deleteAllRows() = 0;
  virtual void insertRow(int row, const std::string& text, int itemData) = 0;  // column 0
  virtual void setSizeText(int row, const std::string& text) = 0;              // column 1
};

}  // namespace tarrowby
