/*
 * Each field operation first updates the PhoneFields state, then pushes all its texts to the form.
 * Add and Remove edit only the form's rows, and Down&load hands the rows to a new ContentRun.
 */
#include "ContentLoader.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "ContentRun.h"
#include "LastFolder.h"
#include "LoaderFrame.h"
#include "PathText.h"
#include "SelectedFiles.h"
#include "phone/PhoneLink.h"

namespace tarrowby {

std::string KilobytesText(std::uint64_t bytes) {
  // Rounds up: 1 byte and 1024 bytes both give "1 KB", 1025 gives "2 KB", and 0 gives "0 KB".
  return std::to_string((bytes + 1023) / 1024) + " KB";
}

ContentLoader::ContentLoader(LoaderFrame& frame, ContentForm& form, const ContentKind& kind)
    : frame_(frame), form_(form), kind_(kind) {
  // Space and version fields start cleared until a phone is read.
  fields_.ClearSpace();
  fields_.ClearVersions();
}

void ContentLoader::OnInitialUpdate() {
  fields_.ShowConnectedOrUnknown(frame_.phoneLink());
  form_.showFields(fields_.texts());
}

void ContentLoader::ShowSpace() {
  fields_.ShowSpace(frame_.phoneLink());
  form_.showFields(fields_.texts());
}

void ContentLoader::ShowVersions() {
  fields_.ShowVersions(frame_.phoneLink());
  form_.showFields(fields_.texts());
}

void ContentLoader::ClearSpace() {
  fields_.ClearSpace();
  form_.showFields(fields_.texts());
}

void ContentLoader::ClearVersions() {
  fields_.ClearVersions();
  form_.showFields(fields_.texts());
}

void ContentLoader::OnAdd() {
  FileChoice choice;
  choice.filter = kind_.filter;
  // With no stored folder the dialog gets an empty start folder.
  choice.startFolder = LastFolder::Read().value_or("");
  choice.multiple = true;
  std::vector<std::string> paths = frame_.prompter().chooseFiles(choice);
  if (paths.empty()) return;
  // Sorted first, so both the new rows and the remembered folder follow path order rather than the
  // dialog's order.
  SortSelectedFiles(paths);
  LastFolder::Store(FolderOf(paths.front()));
  for (const std::string& path : paths)
    form_.appendRow(path, KilobytesText(FileSize(path).value_or(0)));
}

void ContentLoader::OnRemove() {
  std::vector<int> rows = form_.selectedRows();
  std::sort(rows.begin(), rows.end());
  // From the last to the first, so each index still names its row.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) form_.deleteRow(*row);
}

void ContentLoader::OnDownloadList() { ContentRun(frame_, *this, form_).Download(); }

}  // namespace tarrowby
