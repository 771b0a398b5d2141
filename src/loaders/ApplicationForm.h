#pragma once
// What the application loader's core needs of its form: the phone fields, the recently loaded
// list (list 1033) with its selection and button 1036, and the phone directory (list 1000).
#include <string>
#include <vector>

#include "PhoneFields.h"

namespace tarrowby {

class ApplicationForm {
 public:
  virtual ~ApplicationForm() = default;
  // Pushes the eight field texts to the controls.
  virtual void showFields(const PhoneFieldTexts& texts) = 0;
  // Replaces the rows of the recently loaded list.
  virtual void showRecentRows(const std::vector<std::string>& rows) = 0;
  // The selected rows of the recently loaded list, from the top down.
  virtual std::vector<int> selectedRecentRows() const = 0;
  virtual void setDownloadSelectedEnabled(bool enabled) = 0;
  // Deletes every row of the phone directory list.
  virtual void clearDirectoryRows() = 0;
};

}  // namespace tarrowby
