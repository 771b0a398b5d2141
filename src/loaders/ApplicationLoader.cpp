/*
 * Keeps the loader's field texts and recent list and pushes each change to the form right after
 * making it. The three install actions each build an ApplicationRun for that one call, which
 * reaches back here for the recent list, the remember setting and the space fields.
 */
#include "ApplicationLoader.h"

#include "ApplicationRun.h"
#include "LoaderFrame.h"
#include "phone/PhoneLink.h"

namespace tarrowby {

ApplicationLoader::ApplicationLoader(LoaderFrame& frame, ApplicationForm& form)
    : frame_(frame), form_(form) {
  // The field texts start cleared, and that is what the view shows when it is built.
  fields_.ClearSpace();
  fields_.ClearVersions();
}

void ApplicationLoader::OnInitialUpdate() {
  // The fields are read before the recent list loads, and pushed to the form last, after the
  // recent rows are shown.
  fields_.ShowConnectedOrUnknown(frame_.phoneLink());
  recent_.LoadRecent();
  ShowRecent();
  form_.showFields(fields_.texts());
}

void ApplicationLoader::ShowSpace() {
  fields_.ShowSpace(frame_.phoneLink());
  form_.showFields(fields_.texts());
}

void ApplicationLoader::ShowVersions() {
  fields_.ShowVersions(frame_.phoneLink());
  form_.showFields(fields_.texts());
}

void ApplicationLoader::ClearDirectory() { form_.clearDirectoryRows(); }

void ApplicationLoader::ClearSpace() {
  fields_.ClearSpace();
  form_.showFields(fields_.texts());
}

void ApplicationLoader::ClearVersions() {
  fields_.ClearVersions();
  form_.showFields(fields_.texts());
}

// A fresh ApplicationRun per click, so its install count and server connection start anew and end
// with the call.
void ApplicationLoader::OnDownload() { ApplicationRun(frame_, *this).Download(); }
void ApplicationLoader::OnDownloadSelected() { ApplicationRun(frame_, *this).DownloadSelected(); }
void ApplicationLoader::OnRecentDoubleClick() { ApplicationRun(frame_, *this).RecentDoubleClick(); }

void ApplicationLoader::ShowRecent() { form_.showRecentRows(recent_.rowTexts()); }

void ApplicationLoader::ShowRecentAfterAdding() {
  ShowRecent();
  // Any added entry enables button 1036, whatever its state was.
  form_.setDownloadSelectedEnabled(true);
}

void ApplicationLoader::ShowRecentAfterRemoval() {
  ShowRecent();
  // Only a removal that leaves the list empty disables the button; a shorter list keeps it as it
  // is.
  if (recent_.empty()) form_.setDownloadSelectedEnabled(false);
}

}  // namespace tarrowby
