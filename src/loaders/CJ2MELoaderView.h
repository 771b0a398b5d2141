#pragma once
// The form behind "Load J2ME Applications": the phone directory (list 1000), "Down&load..."
// (1002), the recently loaded files (list 1033) with "Download &Selected" (1036), and the
// eight phone fields. Thin over ApplicationLoader; the frame sets this view as the phone
// link's directory list and calls the show and clear operations on connect and disconnect.
#include <QWidget>

#include "ApplicationForm.h"
#include "ApplicationLoader.h"
#include "phone/DirectoryList.h"

class QLabel;
class QPushButton;

namespace tarrowby {

class LoaderFrame;
class ReportList;

class CJ2MELoaderView : public QWidget, public DirectoryList, public ApplicationForm {
  Q_OBJECT

 public:
  explicit CJ2MELoaderView(LoaderFrame& frame, QWidget* parent = nullptr);

  void OnInitialUpdate();
  void ShowSpace() { core_.ShowSpace(); }
  void ShowVersions() { core_.ShowVersions(); }
  void ClearDirectory() { core_.ClearDirectory(); }
  void ClearSpace() { core_.ClearSpace(); }
  void ClearVersions() { core_.ClearVersions(); }
  void OnDownload() { core_.OnDownload(); }
  void OnDownloadSelected() { core_.OnDownloadSelected(); }
  void OnRecentDoubleClick() { core_.OnRecentDoubleClick(); }

  ApplicationLoader& core() { return core_; }
  ReportList* directoryList() const { return directory_; }
  ReportList* recentList() const { return recent_; }
  QPushButton* downloadButton() const { return download_; }
  QPushButton* downloadSelectedButton() const { return downloadSelected_; }

  // DirectoryList: list 1000.
  void deleteAllRows() override;
  void insertRow(int row, const std::string& text, int itemData) override;
  void setSizeText(int row, const std::string& text) override;

  // ApplicationForm.
  void showFields(const PhoneFieldTexts& texts) override;
  void showRecentRows(const std::vector<std::string>& rows) override;
  std::vector<int> selectedRecentRows() const override;
  void setDownloadSelectedEnabled(bool enabled) override;
  void clearDirectoryRows() override;

 private:
  ApplicationLoader core_;
  ReportList* directory_;
  ReportList* recent_;
  QPushButton* download_;
  QPushButton* downloadSelected_;
  QLabel* totalData_;
  QLabel* freeData_;
  QLabel* totalProg_;
  QLabel* freeProg_;
  QLabel* amp_;
  QLabel* software_;
  QLabel* cldc_;
  QLabel* midp_;
};

}  // namespace tarrowby
