#pragma once
// The core of the ring tone and wallpaper views: the phone fields and the download list, which
// the user fills with Add, thins with Remove and transfers to the phone with Down&load.
#include <cstdint>
#include <string>

#include "ContentForm.h"
#include "ContentKind.h"
#include "PhoneFields.h"

namespace tarrowby {

class LoaderFrame;

// The Size column: the file's size in kilobytes, rounded up ("%d KB").
std::string KilobytesText(std::uint64_t bytes);

class ContentLoader {
 public:
  ContentLoader(LoaderFrame& frame, ContentForm& form, const ContentKind& kind);

  void OnInitialUpdate();
  void ShowSpace();
  void ShowVersions();
  void ClearSpace();
  void ClearVersions();

  // Chooses files and appends them to the download list, in path order.
  void OnAdd();
  // Deletes the selected rows.
  void OnRemove();
  // Installs every row of the download list, always taking the first.
  void OnDownloadList();

  const PhoneFieldTexts& fieldTexts() const { return fields_.texts(); }
  const ContentKind& kind() const { return kind_; }

 private:
  LoaderFrame& frame_;
  ContentForm& form_;
  const ContentKind& kind_;
  PhoneFields fields_{false};
};

}  // namespace tarrowby
