#pragma once
// What the ring tone and wallpaper loaders' core needs of its form: the phone fields and the
// download list (full path and size text per row, several rows selectable).
#include <string>
#include <vector>

#include "PhoneFields.h"

namespace tarrowby {

class ContentForm {
 public:
  virtual ~ContentForm() = default;
  // Pushes the field texts to the controls (the two space fields and Software are shown).
  virtual void showFields(const PhoneFieldTexts& texts) = 0;
  virtual int rowCount() const = 0;
  // The full path held in a row's first column.
  virtual std::string rowPath(int row) const = 0;
  virtual void appendRow(const std::string& path, const std::string& sizeText) = 0;
  virtual void deleteRow(int row) = 0;
  // The selected rows, from the top down.
  virtual std::vector<int> selectedRows() const = 0;
};

}  // namespace tarrowby
