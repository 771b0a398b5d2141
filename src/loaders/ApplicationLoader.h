#pragma once
// The core of the application loader view: the phone fields, the recently loaded list and the
// three runs that install J2ME applications. The view forwards its buttons and the frame's
// calls here; everything the core touches outside itself goes through the frame and the form.
#include "ApplicationForm.h"
#include "PhoneFields.h"
#include "RecentList.h"

namespace tarrowby {

class LoaderFrame;

class ApplicationLoader {
 public:
  ApplicationLoader(LoaderFrame& frame, ApplicationForm& form);

  // The fields (from the phone when connected, "Unknown" otherwise) and the recent list.
  void OnInitialUpdate();

  void ShowSpace();
  void ShowVersions();
  void ClearDirectory();
  void ClearSpace();
  void ClearVersions();

  // Button 1002: choose descriptors and install them.
  void OnDownload();
  // Button 1036: install the selected entries of the recent list.
  void OnDownloadSelected();
  // Double click in the recent list: install the selected entry.
  void OnRecentDoubleClick();

  RecentList& recent() { return recent_; }
  const PhoneFieldTexts& fieldTexts() const { return fields_.texts(); }
  ApplicationForm& form() { return form_; }

  // Shows the recent list's rows again. Button 1036 stays as it is (enabled at the start, even
  // for an empty list) except that a removal that empties the list disables it and an entry
  // added enables it again.
  void ShowRecent();
  void ShowRecentAfterAdding();
  void ShowRecentAfterRemoval();

  // Whether each installed descriptor goes into the recent list (the window: always; the
  // command line: only when asked to remember).
  bool remembersInstalls() const { return remembersInstalls_; }
  void setRemembersInstalls(bool remember) { remembersInstalls_ = remember; }

 private:
  LoaderFrame& frame_;
  ApplicationForm& form_;
  PhoneFields fields_{true};
  RecentList recent_;
  bool remembersInstalls_ = true;
};

}  // namespace tarrowby
