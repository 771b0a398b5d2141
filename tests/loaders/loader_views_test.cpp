// The three loader views offscreen: their columns, texts and "Unknown" fields, the recent
// list's button, and runs started from their buttons against the real server and phone.
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "LoaderSession.h"
#include "RecentValues.h"
#include "loaders/CJ2MELoaderView.h"
#include "loaders/CMidiLoaderView.h"
#include "loaders/CWallpaperLoaderView.h"
#include "loaders/LoaderTexts.h"
#include "loaders/LoaderWidgets.h"
#include "tests/support/common/SettingsSandbox.h"

using namespace tarrowby;
using namespace tarrowby::test;

namespace {

// Finds a label by object name. If no such label exists, it returns a marker naming the missing
// field, so the test's comparison fails readably instead of dereferencing null.
QString fieldText(const QWidget& view, const char* name) {
  const auto* label = view.findChild<QLabel*>(QString::fromUtf8(name));
  return label ? label->text() : QStringLiteral("<no field %1>").arg(QString::fromUtf8(name));
}

// Reads the header item's text for every column, in column order.
QStringList headerLabels(const QTreeWidget& list) {
  QStringList labels;
  for (int i = 0; i < list.columnCount(); ++i) labels << list.headerItem()->text(i);
  return labels;
}

// Collects one column's text from every top-level row, top to bottom.
QStringList rowTexts(const QTreeWidget& list, int column) {
  QStringList rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i) rows << list.topLevelItem(i)->text(column);
  return rows;
}

// The frame's connect flow shows the view's phone figures; its disconnect flow clears them.
template <typename View>
void followPhone(TestLoaderFrame& frame, View& view) {
  // Both callbacks hold a reference to the view, so they are only valid while that view still
  // exists.
  frame.afterConnect = [&view] {
    view.ShowSpace();
    view.ShowVersions();
  };
  frame.afterDisconnect = [&view] {
    view.ClearSpace();
    view.ClearVersions();
  };
}

}  // namespace

// Each private slot is one test case, and QTEST_MAIN runs them in turn. Every case builds its own
// frame or session and its own view, so no state carries over between cases.
class LoaderViewsTest : public QObject {
  Q_OBJECT

 private slots:
  // Builds the application view against a frame that has never logged in. SettingsSandbox keeps
  // the stored settings, including the recent list, isolated for this case.
  void applicationViewLayout() {
    SettingsSandbox settings;
    ServerContext context;
    TestLoaderFrame frame(context, 1);
    CJ2MELoaderView view(frame);
    view.resize(900, 500);
    view.show();
    view.OnInitialUpdate();

    QCOMPARE(headerLabels(*view.directoryList()), (QStringList{"Name", "Size"}));
    QCOMPARE(headerLabels(*view.recentList()), (QStringList{"Recently Loaded Files"}));
    QCOMPARE(view.downloadButton()->text(), QStringLiteral("Down&load..."));
    QCOMPARE(view.downloadSelectedButton()->text(), QStringLiteral("Download &Selected"));
    QCOMPARE(view.directoryList()->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view.recentList()->selectionMode(), QAbstractItemView::ExtendedSelection);
    // An empty recent list leaves "Download Selected" enabled: only a removal disables it.
    QCOMPARE(view.recentList()->topLevelItemCount(), 0);
    QVERIFY(view.downloadSelectedButton()->isEnabled());
    // All eight phone figure labels start as "Unknown" before any phone has been read.
    for (const char* field : {"field1019", "field1021", "field1020", "field1022", "field1015",
                              "field1016", "field1014", "field1013"})
      QCOMPARE(fieldText(view, field), QStringLiteral("Unknown"));

    // Name takes 70% of the list's client width and Size 30%, cut to whole pixels, also
    // after the list has been resized.
    for (const QSize size : {QSize(900, 500), QSize(613, 400)}) {
      view.resize(size);
      // Pending events are processed so the resize reaches the layout and the list's viewport
      // before the widths are read.
      QCoreApplication::processEvents();
      const int width = view.directoryList()->viewport()->width();
      QCOMPARE(view.directoryList()->columnWidth(0), static_cast<int>(width * 0.7));
      QCOMPARE(view.directoryList()->columnWidth(1), static_cast<int>(width * 0.3));
      // The recent list's single column must span the whole viewport.
      QCOMPARE(view.recentList()->columnWidth(0), view.recentList()->viewport()->width());
    }

    // The phone directory is written by the phone link through the view's list interface.
    DirectoryList& directory = view;
    directory.insertRow(0, "Game.jar (Installed)", 0);
    directory.setSizeText(0, "  1.00 KBytes");
    QCOMPARE(rowTexts(*view.directoryList(), 0), QStringList{"Game.jar (Installed)"});
    QCOMPARE(rowTexts(*view.directoryList(), 1), QStringList{"  1.00 KBytes"});
    view.ClearDirectory();
    QCOMPARE(view.directoryList()->topLevelItemCount(), 0);
  }

  // Runs a complete install from the Download button against the session's server and phone. The
  // whole run finishes inside the click. It must leave a single "all finished" message, the
  // installed directory row with its size, the descriptor's name in the recent list, the phone
  // figures, and one record on the server.
  void downloadButtonInstallsAndTheViewShowsThePhone() {
    LoaderSession s;
    QVERIFY(s.login());
    CJ2MELoaderView view(s.frame);
    // Without this, the phone link would have no list to write the directory rows into.
    s.frame.phoneLink().setDirectoryList(&view);
    followPhone(s.frame, view);
    view.resize(900, 500);
    view.show();
    view.OnInitialUpdate();
    const Application app = WriteApplication(s.files.folder("apps"), "Game", 2000);
    // The file prompt is answered from this queue during the click, so the descriptor's path must
    // be queued before clicking.
    s.frame.prompts.queueFiles({app.jad});

    QTest::mouseClick(view.downloadButton(), Qt::LeftButton);

    QCOMPARE(s.frame.prompts.messages(), (std::vector<std::string>{loader_text::kAllFinished}));
    QCOMPARE(rowTexts(*view.directoryList(), 0), QStringList{"Game.jar (Installed)"});
    // The expected size is the jar's byte count passed through SpaceText, which takes a 32-bit
    // signed value; hence the cast.
    QCOMPARE(rowTexts(*view.directoryList(), 1),
             QStringList{toQt(SpaceText(static_cast<std::int32_t>(app.jarSize)))});
    QCOMPARE(rowTexts(*view.recentList(), 0), QStringList{"Game.jad"});
    QCOMPARE(fieldText(view, "field1020"), QStringLiteral("4096.00 KBytes"));
    QCOMPARE(fieldText(view, "field1015"), QStringLiteral("02.10.05"));
    QCOMPARE(fieldText(view, "field1013"), QStringLiteral("MIDP-1.0"));
    QCOMPARE(fieldText(view, "field1014"), QStringLiteral("CLDC-1.0"));
    QCOMPARE(fieldText(view, "field1016"), QStringLiteral("R01.02.03"));
    // The server records the name without its extension ("Game"), together with the jar's size.
    QCOMPARE(s.serverNamesAndSizes(), (std::vector<std::string>{NameAndSize("Game", app.jarSize)}));

    // The frame's disconnect flow puts "Unknown" back.
    s.frame.OnDisconnect();
    view.ClearDirectory();
    QCOMPARE(fieldText(view, "field1019"), QStringLiteral("Unknown"));
    QCOMPARE(fieldText(view, "field1015"), QStringLiteral("Unknown"));
    QCOMPARE(view.directoryList()->topLevelItemCount(), 0);
  }

  // The recent entry points at a file that does not exist. Double-clicking it produces one message
  // that contains the path in parentheses. With Yes queued as the answer, the entry is dropped,
  // and removing the last one disables "Download Selected".
  void removingTheLastRecentEntryDisablesDownloadSelected() {
    LoaderSession s;
    QVERIFY(s.login());
    const std::string gone = s.files.path() + "/Gone.jad";
    // The recent list is stored before the view exists, so OnInitialUpdate loads it into the list.
    WriteRecentValues({{"file1", gone}});
    CJ2MELoaderView view(s.frame);
    view.resize(900, 500);
    view.show();
    view.OnInitialUpdate();
    QCOMPARE(rowTexts(*view.recentList(), 0), QStringList{"Gone.jad"});
    QVERIFY(view.downloadSelectedButton()->isEnabled());
    s.frame.prompts.queueAnswer(Answer::Yes);

    // A real double click on the row selects it and starts the run.
    QTreeWidgetItem* item = view.recentList()->topLevelItem(0);
    const QPoint centre = view.recentList()->visualItemRect(item).center();
    // The first click selects the row, as a user's would, before the double click acts on it.
    QTest::mouseClick(view.recentList()->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view.recentList()->viewport(), Qt::LeftButton, {}, centre);

    QCOMPARE(s.frame.prompts.messages().size(), 1u);
    QVERIFY(s.frame.prompts.messages()[0].find("(" + gone + ")") != std::string::npos);
    QCOMPARE(view.recentList()->topLevelItemCount(), 0);
    QVERIFY(!view.downloadSelectedButton()->isEnabled());
  }

  // A double click that hits no row still runs the first step of a download, which connects to the
  // server and the phone. It then stops: no prompt appears, nothing reaches the server, and the
  // recent list and button stay as they were.
  void doubleClickBelowTheRecentRowsRunsTheStepWithoutARow() {
    LoaderSession s;
    QVERIFY(s.login());
    const Application app = WriteApplication(s.files.folder("apps"), "Game");
    WriteRecentValues({{"file1", app.jad}});
    CJ2MELoaderView view(s.frame);
    view.resize(900, 500);
    view.show();
    view.OnInitialUpdate();
    QCOMPARE(rowTexts(*view.recentList(), 0), QStringList{"Game.jad"});
    // The phone starts disconnected, so the connection checked below can only come from the double
    // click.
    QCOMPARE(s.frame.phoneLink().IsConnected(), 0);

    // Far below the only row: the click there leaves no row selected.
    QWidget* viewport = view.recentList()->viewport();
    // The point is 5 pixels above the bottom of the viewport. The itemAt check proves it misses
    // the only row, so the case cannot pass by hitting that row.
    const QPoint empty(viewport->width() / 2, viewport->height() - 5);
    QVERIFY(!view.recentList()->itemAt(empty));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, empty);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, empty);

    // The step opened the server connection and connected the phone, then did nothing more.
    QCOMPARE(s.frame.connects, 1);
    QCOMPARE(s.frame.phoneLink().IsConnected(), 1);
    QVERIFY(s.frame.prompts.prompts().empty());
    QVERIFY(s.serverNamesAndSizes().empty());
    QCOMPARE(rowTexts(*view.recentList(), 0), QStringList{"Game.jad"});
    QVERIFY(view.downloadSelectedButton()->isEnabled());
  }

  // Checks the ring-tone view's columns, object names, button texts and help labels without a
  // login. It then checks that Add sorts the chosen files, shows their sizes, and that Remove
  // deletes exactly the selected rows.
  void ringToneViewLayoutAndItsButtons() {
    SettingsSandbox settings;
    TempFolder files;
    ServerContext context;
    TestLoaderFrame frame(context, 1);
    CMidiLoaderView view(frame);
    view.resize(800, 500);
    view.show();
    view.OnInitialUpdate();

    QCOMPARE(headerLabels(*view.downloadList()), (QStringList{"Name", "Size"}));
    QCOMPARE(view.downloadList()->objectName(), QStringLiteral("list1017"));
    QCOMPARE(view.addButton()->text(), QStringLiteral("&Add ..."));
    QCOMPARE(view.addButton()->objectName(), QStringLiteral("button1018"));
    QCOMPARE(view.removeButton()->text(), QStringLiteral("&Remove"));
    QCOMPARE(view.removeButton()->objectName(), QStringLiteral("button1020"));
    QCOMPARE(view.downloadButton()->text(), QStringLiteral("Down&load..."));
    for (const char* field : {"field1019", "field1021", "field1016"})
      QCOMPARE(fieldText(view, field), QStringLiteral("Unknown"));
    QVERIFY(hasLabel(view, loader_text::kRingToneHelp));
    QVERIFY(hasLabel(view, loader_text::kListHelp));
    const int width = view.downloadList()->viewport()->width();
    QCOMPARE(view.downloadList()->columnWidth(0), static_cast<int>(width * 0.7));

    // Add through the button, then remove the selected rows.
    const std::string media = files.folder("media");
    std::vector<std::string> chosen;
    for (const char* name : {"c.mid", "a.mid", "b.mid"}) {
      chosen.push_back(media + "/" + name);
      // Any file of 1 to 1024 bytes shows as "1 KB" below, because the size text rounds up.
      WriteBytes(chosen.back(), MakeMidiType0({60}));
    }
    frame.prompts.queueFiles(chosen);
    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    QCOMPARE(rowTexts(*view.downloadList(), 0),
             (QStringList{toQt(media + "/a.mid"), toQt(media + "/b.mid"), toQt(media + "/c.mid")}));
    QCOMPARE(rowTexts(*view.downloadList(), 1), (QStringList{"1 KB", "1 KB", "1 KB"}));
    // Rows 0 and 2 (a and c) are selected directly, so Remove must leave only b.
    view.downloadList()->topLevelItem(0)->setSelected(true);
    view.downloadList()->topLevelItem(2)->setSelected(true);
    QTest::mouseClick(view.removeButton(), Qt::LeftButton);
    QCOMPARE(rowTexts(*view.downloadList(), 0), QStringList{toQt(media + "/b.mid")});
  }

  // Adds a single GIF, then downloads it from the button. A successful run must empty the download
  // list, fill the phone's space and version fields, and send the phone a wallpaper request that
  // keeps the ".gif" extension in the name.
  void wallpaperDownloadFromTheButton() {
    LoaderSession s;
    QVERIFY(s.login());
    CWallpaperLoaderView view(s.frame);
    followPhone(s.frame, view);
    view.resize(800, 500);
    view.show();
    view.OnInitialUpdate();
    QCOMPARE(view.addButton()->text(), QStringLiteral("&Add"));
    QCOMPARE(view.addButton()->objectName(), QStringLiteral("button1026"));
    QCOMPARE(view.removeButton()->objectName(), QStringLiteral("button1027"));
    QCOMPARE(view.downloadList()->objectName(), QStringLiteral("list1025"));
    QVERIFY(hasLabel(view, loader_text::kWallpaperHelp));

    const std::string path = s.files.folder("pics") + "/Sun.gif";
    WriteBytes(path, MakeGif(100));
    s.frame.prompts.queueFiles({path});
    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    QCOMPARE(view.downloadList()->topLevelItemCount(), 1);

    QTest::mouseClick(view.downloadButton(), Qt::LeftButton);

    QCOMPARE(s.frame.prompts.messages(), (std::vector<std::string>{loader_text::kAllFinished}));
    QCOMPARE(view.downloadList()->topLevelItemCount(), 0);
    QCOMPARE(fieldText(view, "field1019"), QStringLiteral("1024.00 KBytes"));
    // Field 1021 only has to differ from field 1019's figure; its exact text is not checked here.
    QVERIFY(fieldText(view, "field1021") != QStringLiteral("1024.00 KBytes"));
    QCOMPARE(fieldText(view, "field1016"), QStringLiteral("R01.02.03"));
    QVERIFY(s.phone.log().find("request wallpaper Sun.gif") != std::string::npos);
  }

 private:
  // Searches every descendant label for one whose text matches exactly.
  static bool hasLabel(const QWidget& view, const char* text) {
    for (const QLabel* label : view.findChildren<QLabel*>())
      if (label->text() == QString::fromUtf8(text)) return true;
    return false;
  }
};

// QTEST_MAIN supplies main, creates the application object and runs every private slot. The moc
// include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(LoaderViewsTest)
#include "loader_views_test.moc"
