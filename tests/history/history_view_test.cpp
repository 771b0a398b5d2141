// The history view in a real browser engine (Qt WebEngine, offscreen): the page's rows, the
// script's expanding and collapsing, hostile texts, the page resources under "res", and the
// view's rendering and refreshing over a history fetched from the real developer server.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

#include "HistorySession.h"
#include "history/CHistoryView.h"
#include "history/DownloadHistory.h"
#include "history/HistoryResourceHandler.h"
#include "history/HistoryScheme.h"
#include "tests/support/page/PageScript.h"
#include "tests/support/page/WebEngineMain.h"

using namespace tarrowby;
using tarrowby::test::HistoryPageShows;
using tarrowby::test::HistorySession;
using tarrowby::test::Js;
using tarrowby::test::TestHistoryFrame;
using tarrowby::test::WaitForPage;

namespace {

// Str and Int run code in the page through Js and convert the result to a string or an integer.
QString Str(QWebEngineView* view, const QString& code) { return Js(view, code).toString(); }

// Group k is open and its detail table holds its header and `rows` rows (they come from the
// history when the group is first opened).
bool DetailHolds(QWebEngineView* view, int k, int rows) {
  // The expected count includes the detail table's header row, so two downloads mean three tr
  // elements.
  return WaitForPage(view,
                     QStringLiteral("document.getElementById('new%1') && "
                                    "document.querySelectorAll('#new%1 table tr').length == %2")
                         .arg(k)
                         .arg(rows + 1));
}
int Int(QWebEngineView* view, const QString& code) { return Js(view, code).toInt(); }

// Clicks group k's plus or minus image, which opens the group if it is closed and closes it if it
// is open.
void Click(QWebEngineView* view, int k) {
  Js(view, QStringLiteral("document.querySelector('#row%1 img').click()").arg(k));
}

// The texts of the cells of every row of the detail table of group k, row by row.
QStringList DetailLines(QWebEngineView* view, int k) {
  // Each row becomes its cell texts joined by '|', and rows are joined by line breaks. The header
  // therefore reads as a non-breaking space, File, Filesize and Date and Time, and each download
  // reads as an empty cell, name, size and date.
  return Str(view, QStringLiteral(
                       "Array.from(document.querySelectorAll('#new%1 table tr')).map(function (r) {"
                       "  return Array.from(r.cells).map(function (c) { return c.textContent; })"
                       "    .join('|'); }).join('\\n')")
                       .arg(k))
      .split('\n');
}

DownloadRecord Record(const std::string& name, int size, const std::string& date) {
  return MakeDownloadRecord(name, size, date);
}

// A view over a history of its own, shown and through its first update.
struct ShownView {
  // Sizes and shows the view, then runs its first update, so the page is being written before any
  // test reads it.
  explicit ShownView(DownloadHistory& history, TestHistoryFrame& frame,
                     const QString& programPath = QCoreApplication::applicationFilePath())
      : view(history, frame, programPath) {
    view.resize(640, 480);
    view.show();
    view.OnInitialUpdate();
  }
  QWebEngineView* browser() { return view.browser(); }
  CHistoryView view;
};

}  // namespace

// The first tests share one view over history_, and QtTest runs slots in the order they are
// declared. Each test that opens groups closes them again, so the next test starts with every
// group closed.
class HistoryViewTest : public QObject {
  Q_OBJECT

 private:
  ServerContext offline_;  // no server: for views that never refresh
  // frame_ is built from offline_, and members are initialised in declaration order, so offline_
  // must stay above it.
  TestHistoryFrame frame_{offline_};
  DownloadHistory history_;  // three phones with 1, 2 and 3 downloads
  std::unique_ptr<ShownView> shown_;

 private slots:
  void initTestCase() {
    // This answer sets only the figures: phone limit 3 and 6 entries. The downloads are then added
    // locally, and each AddDownload counts one more entry.
    history_.LoadAnswer("<r><var name='phone_limit'>3</var><var name='num_entries'>6</var></r>");
    history_.AddDownload(Record("solo.jad", 111, "01/02/2026 10:00"), "350000000000001");
    history_.AddDownload(Record("b1.jad", 221, "01/03/2026 11:00"), "350000000000002");
    history_.AddDownload(Record("b2.mid", 222, "01/03/2026 11:05"), "350000000000002");
    for (int i = 1; i <= 3; ++i)
      history_.AddDownload(Record("c" + std::to_string(i) + ".gif", 330 + i, "01/04/2026 12:00"),
                           "350000000000003");
    // A QVERIFY failure in initTestCase stops the whole run, since no later test has a page to
    // read.
    shown_ = std::make_unique<ShownView>(history_, frame_);
    QVERIFY(HistoryPageShows(shown_->browser(), 3));
  }

  void cleanupTestCase() { shown_.reset(); }

  void pageShowsOneRowPerPhoneAndTheFigures() {
    QWebEngineView* b = shown_->browser();
    const char* imeis[] = {"350000000000001", "350000000000002", "350000000000003"};
    const char* counts[] = {"1 Download - Expand to view", "2 Downloads - Expand to view",
                            "3 Downloads - Expand to view"};
    const char* colours[] = {"EFEFEF", "D6D6D6", "EFEFEF"};
    for (int k = 1; k <= 3; ++k) {
      const QString row = QStringLiteral("document.getElementById('row%1')").arg(k);
      // While every group is closed, the group rows are the table's only rows, so row k sits at
      // index k - 1.
      QCOMPARE(Int(b, row + ".rowIndex"), k - 1);
      QCOMPARE(Str(b, row + ".cells[1].textContent"), QString(imeis[k - 1]));
      QCOMPARE(Str(b, row + ".cells[2].textContent"), QString(counts[k - 1]));
      QCOMPARE(Str(b, row + ".bgColor"), QString(colours[k - 1]));
      // The plus image came through the res scheme: it has the GIF's size.
      QVERIFY(WaitForPage(b, row + ".querySelector('img').complete"));
      // A failed image load gives a natural width of 0, whereas the plus and minus GIFs are 9
      // pixels wide.
      QCOMPARE(Int(b, row + ".querySelector('img').naturalWidth"), 9);
      QVERIFY(Str(b, row + ".querySelector('img').src").endsWith("/plus.gif"));
    }
    QCOMPARE(shown_->view.phoneLimitText(), QStringLiteral("3"));
    QCOMPARE(shown_->view.phonesUsedText(), QStringLiteral("3"));
    // 12 is the answer's num_entries of 6 plus the six downloads added locally.
    QCOMPARE(shown_->view.numDownloadsText(), QStringLiteral("12"));
  }

  // Opening inserts new2 directly under row2 with the group's colour and one cell spanning all 5
  // columns. It also hides the "Expand to view" text and swaps in minus.gif, and the table grows
  // from 3 rows to 4. Closing reverses each of these changes.
  void clickOpensTheDetailRowAndASecondClickClosesIt() {
    QWebEngineView* b = shown_->browser();
    Click(b, 2);
    QVERIFY(WaitForPage(b, "document.getElementById('new2')"));
    // Right under its row, in its colour, across the row.
    QCOMPARE(Int(b, "document.getElementById('new2').rowIndex"), 2);
    QCOMPARE(Str(b, "document.getElementById('new2').cells[0].getAttribute('bgcolor')"),
             QStringLiteral("D6D6D6"));
    QCOMPARE(Int(b, "document.getElementById('new2').cells[0].colSpan"), 5);
    QVERIFY(DetailHolds(b, 2, 2));
    QCOMPARE(DetailLines(b, 2),
             (QStringList{QString::fromUtf8("\u00a0|File|Filesize|Date and Time"),
                          "|b1.jad|221|01/03/2026 11:00", "|b2.mid|222|01/03/2026 11:05"}));
    QCOMPARE(Str(b, "getComputedStyle(document.getElementById('text2')).visibility"),
             QStringLiteral("hidden"));
    QVERIFY(Str(b, "document.querySelector('#row2 img').src").endsWith("/minus.gif"));
    QVERIFY(WaitForPage(b, "document.querySelector('#row2 img').complete"));
    QCOMPARE(Int(b, "document.querySelector('#row2 img').naturalWidth"), 9);
    QCOMPARE(Int(b, "document.getElementById('entries').rows.length"), 4);

    Click(b, 2);
    QVERIFY(WaitForPage(b, "!document.getElementById('new2')"));
    QCOMPARE(Int(b, "document.getElementById('entries').rows.length"), 3);
    QCOMPARE(Str(b, "getComputedStyle(document.getElementById('text2')).visibility"),
             QStringLiteral("visible"));
    QVERIFY(Str(b, "document.querySelector('#row2 img').src").endsWith("/plus.gif"));
  }

  void groupsOpenAndCloseIndependently() {
    QWebEngineView* b = shown_->browser();
    // Opens group 3 first and then group 1, so that detail rows are shown to follow their own
    // group rather than the order of the clicks.
    Click(b, 3);
    Click(b, 1);
    QVERIFY(WaitForPage(b, "document.getElementById('new1') && document.getElementById('new3')"));
    // Each detail row sits under its own group: row1, new1, row2, row3, new3.
    QCOMPARE(Str(b,
                 "Array.from(document.getElementById('entries').rows).map(function (r) { return "
                 "r.id; }).join(',')"),
             QStringLiteral("row1,new1,row2,row3,new3"));
    QVERIFY(DetailHolds(b, 3, 3));
    QVERIFY(DetailHolds(b, 1, 1));
    QCOMPARE(DetailLines(b, 3).size(), 4);
    QCOMPARE(DetailLines(b, 1),
             (QStringList{QString::fromUtf8("\u00a0|File|Filesize|Date and Time"),
                          "|solo.jad|111|01/02/2026 10:00"}));
    QCOMPARE(Str(b, "document.getElementById('new3').cells[0].getAttribute('bgcolor')"),
             QStringLiteral("EFEFEF"));

    // Closing group 1 leaves group 3 open, with its text still hidden.
    Click(b, 1);
    QVERIFY(WaitForPage(b, "!document.getElementById('new1')"));
    QVERIFY(Js(b, "!!document.getElementById('new3')").toBool());
    QCOMPARE(Str(b, "getComputedStyle(document.getElementById('text3')).visibility"),
             QStringLiteral("hidden"));
    QCOMPARE(Str(b, "getComputedStyle(document.getElementById('text1')).visibility"),
             QStringLiteral("visible"));
    Click(b, 3);
    QVERIFY(WaitForPage(b, "!document.getElementById('new3')"));
  }

  void hostileTextsShowAsTextAndRunNothing() {
    // Six texts each serve as both file name and date under an IMEI that is itself markup; a plain
    // phone is added as a second group.
    DownloadHistory hostile;
    const std::string texts[] = {"\");pw=1;(\"",      "</script><b>x", "<img onerror=f>",
                                 "<svg onload=pw=2>", "a\\\"b\\",      "it's & <i>"};
    for (const std::string& t : texts) hostile.AddDownload(Record(t, 7, t), "<b id=ev>1</b>");
    hostile.AddDownload(Record("plain.jad", 8, "d"), "350000000000009");
    ShownView shown(hostile, frame_);
    QWebEngineView* b = shown.browser();
    QVERIFY(HistoryPageShows(b, 2));
    QCOMPARE(Str(b, "document.getElementById('row1').cells[1].textContent"),
             QStringLiteral("<b id=ev>1</b>"));
    Click(b, 1);
    QVERIFY(DetailHolds(b, 1, int(std::size(texts))));
    const QStringList lines = DetailLines(b, 1);
    QCOMPARE(lines.size(), 1 + int(std::size(texts)));
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      const QString name =
          QString::fromStdString(FieldText(hostile.GetPhone(0).downloads->at(i).filename));
      const QString date =
          QString::fromStdString(FieldText(hostile.GetPhone(0).downloads->at(i).date));
      // Each line is compared with the fields as the record stores them, because FieldText returns
      // what the record kept rather than the raw text.
      QCOMPARE(lines[int(i) + 1], "|" + name + "|7|" + date);
    }
    // Nothing the texts hold became markup or ran.
    QCOMPARE(Int(b, "document.querySelectorAll('#ev, #new1 img, #new1 svg, #new1 i').length"), 0);
    QCOMPARE(Int(b, "document.querySelectorAll('#new1 b').length"), 3);  // the header's own
    QCOMPARE(Int(b, "document.images.length"), 2);                       // the two rows' own images
    // The first text and the svg text would each set pw if either one ran.
    QVERIFY(WaitForPage(b, "typeof pw == 'undefined'"));
    QTest::qWait(200);  // give an injected handler its chance to run
    QVERIFY(Js(b, "typeof pw == 'undefined'").toBool());
    // The second group's sub-rows still reached the script whole.
    Click(b, 2);
    QVERIFY(DetailHolds(b, 2, 1));
    // value(1) is the first line after the header.
    QCOMPARE(DetailLines(b, 2).value(1), QStringLiteral("|plain.jad|8|d"));
  }

  void resourcesAreServedUnderAnyLetterCase() {
    struct Case {
      const char* path;
      const char* resource;
    };
    const Case cases[] = {
        {"/opt/x/tarrowby/BLANK.HTM", ":/history/BLANK.HTM"},
        {"/opt/x/tarrowby/tools.js", ":/history/TOOLS.JS"},
        {"/opt/x/tarrowby/Plus.Gif", ":/history/PLUS.GIF"},
        {"C:\\Apps\\Loader.exe\\minus.gif", ":/history/MINUS.GIF"},
        {"/opt/x/tarrowby/other.gif", ""},
        {"/opt/x/tarrowby/", ""},
        {"/opt/plus.gif/x", ""},
    };
    for (const Case& c : cases)
      QCOMPARE(HistoryResourceHandler::find(QString::fromUtf8(c.path)).path,
               QString::fromUtf8(c.resource));

    // Through the browser: a name in any case loads, an unknown one fails.
    QWebEngineView* b = shown_->browser();
    // Loads two images straight from res addresses. probe records the natural width on load and -1
    // on error, keyed by address, so the wait ends once both images have settled.
    Js(b,
       "window.probe = {}; ['res:///any/where/MiNuS.GiF', 'res:///any/where/none.gif'].forEach("
       "function (u) { var i = new Image(); i.onload = function () { probe[u] = i.naturalWidth; };"
       "i.onerror = function () { probe[u] = -1; }; i.src = u; });");
    QVERIFY(WaitForPage(b, "Object.keys(probe).length == 2"));
    QCOMPARE(Int(b, "probe['res:///any/where/MiNuS.GiF']"), 9);
    QCOMPARE(Int(b, "probe['res:///any/where/none.gif']"), -1);
  }

  void resourceFilesAreAsDescribed() {
    QFile blank(":/history/BLANK.HTM");
    QVERIFY(blank.open(QIODevice::ReadOnly));
    const QByteArray page = blank.readAll();
    // The blank page is 70 bytes long, and its five lines end in carriage return and line feed.
    QCOMPARE(page.size(), 70);
    QVERIFY(page.contains("<head></head>"));
    QVERIFY(page.contains("bgcolor=\"#D6D3CE\""));
    for (const QByteArray& line : page.split('\n').mid(0, 5)) QVERIFY(line.endsWith('\r'));
    QVERIFY(page.endsWith("</html>\r\n"));

    // Each GIF is 9 by 9 pixels with a one-pixel grey border and a black horizontal bar on row 4
    // from column 2 to 6. The plus image adds a vertical bar on column 4 from row 2 to 6. Every
    // other pixel is transparent.
    const QRgb grey = qRgb(132, 132, 132), black = qRgb(0, 0, 0);
    for (bool plus : {true, false}) {
      QImage image(plus ? ":/history/PLUS.GIF" : ":/history/MINUS.GIF", "GIF");
      QCOMPARE(image.size(), QSize(9, 9));
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
          const QRgb p = image.pixel(x, y);
          const bool edge = x == 0 || y == 0 || x == 8 || y == 8;
          const bool bar = (y == 4 && x >= 2 && x <= 6) || (plus && x == 4 && y >= 2 && y <= 6);
          if (edge) {
            QCOMPARE(p, grey);
          } else if (bar) {
            QCOMPARE(p, black);
          } else {
            QCOMPARE(qAlpha(p), 0);
          }
        }
      }
    }
  }

  // The page follows the model only when RenderHistoryPage runs. A new render rewrites the page
  // and closes any group that was open.
  void viewRendersFromTheModelAndAgainWhenItChanged() {
    DownloadHistory h;
    h.AddDownload(Record("one.jad", 1, "d1"), "350000000000001");
    ShownView shown(h, frame_);
    QWebEngineView* b = shown.browser();
    QVERIFY(HistoryPageShows(b, 1));
    QCOMPARE(shown.view.phonesUsedText(), QStringLiteral("1"));
    QCOMPARE(shown.view.numDownloadsText(), QStringLiteral("1"));
    Click(b, 1);
    QVERIFY(WaitForPage(b, "document.getElementById('new1')"));

    // A download to a new phone shows the next time the page is rendered, all groups closed.
    h.AddDownload(Record("two.jad", 2, "d2"), "350000000000002");
    h.AddDownload(Record("three.jad", 3, "d3"), "350000000000001");
    // The two rows are row1 and the still-open new1; the new phone is not on the page yet.
    QCOMPARE(Int(b, "document.getElementById('entries').rows.length"), 2);  // not yet
    shown.view.RenderHistoryPage();
    QVERIFY(HistoryPageShows(b, 2));
    QVERIFY(Js(b, "!document.getElementById('new1')").toBool());
    QCOMPARE(Str(b, "document.getElementById('row1').cells[2].textContent"),
             QStringLiteral("2 Downloads - Expand to view"));
    QCOMPARE(shown.view.phonesUsedText(), QStringLiteral("2"));
    QCOMPARE(shown.view.numDownloadsText(), QStringLiteral("3"));
  }

  // These paths need percent-encoding to form valid addresses. The "%41" in the second path must
  // reach the address as "%2541" so that it is not read as an escape.
  void programPathsThatAddressesReadOtherwiseServeThePage() {
    const QString paths[] = {"/opt/my apps/#1/why?/100%/tarrowby", "/tmp/caf\u00e9 [x]/t%41rrowby"};
    for (const QString& path : paths) {
      DownloadHistory h;
      h.AddDownload(Record("one.jad", 1, "d1"), "350000000000001");
      ShownView shown(h, frame_, path);
      QWebEngineView* b = shown.browser();
      QVERIFY2(HistoryPageShows(b, 1), qPrintable(path));  // the blank page, then tools.js ran
      QVERIFY(WaitForPage(b, "document.querySelector('#row1 img').complete"));
      QCOMPARE(Int(b, "document.querySelector('#row1 img').naturalWidth"), 9);
      QCOMPARE(shown.view.numDownloadsText(), QStringLiteral("1"));
      Click(b, 1);  // the script's own image address works too
      // The script builds the minus image address from image_root, so this check covers the
      // script-string form of the path.
      QVERIFY(WaitForPage(b, "document.querySelector('#row1 img').src.endsWith('/minus.gif')"));
      QVERIFY(WaitForPage(b,
                          "document.querySelector('#row1 img').complete && "
                          "document.querySelector('#row1 img').naturalWidth == 9"));
    }
  }

  void aBlankPageThatFailedIsLoadedAgainAtTheNextRender() {
    DownloadHistory h;
    h.AddDownload(Record("one.jad", 1, "d1"), "350000000000001");
    CHistoryView view(h, frame_, QCoreApplication::applicationFilePath());
    view.resize(640, 480);
    view.show();
    // Without the resource handler the blank page cannot load: nothing is written.
    QWebEngineProfile* profile = view.browser()->page()->profile();
    profile->removeUrlScheme("res");
    view.OnInitialUpdate();
    // The figures stay "0" because they are set only when the page is written.
    QCOMPARE(view.numDownloadsText(), QStringLiteral("0"));
    InstallHistoryResources(profile);
    // After the handler is reinstalled, a render loads the blank page again and writes the history
    // into it.
    view.RenderHistoryPage();
    QVERIFY(HistoryPageShows(view.browser(), 1));
    QCOMPARE(view.numDownloadsText(), QStringLiteral("1"));
  }

  void refreshFetchesFromTheServerAndAFailedRefreshKeepsTheLastGoodHistory() {
    HistorySession s("viewer", 4);
    QCOMPARE(s.login(), 1);
    QCOMPARE(s.report("350000000000001", "game.jad", 4096), 1);
    QCOMPARE(s.report("350000000000002", "ring.mid", 80), 1);
    QCOMPARE(s.report("350000000000001", "chess.jad", 9000), 1);
    DownloadHistory h;  // nothing fetched yet: the first page is empty
    ShownView shown(h, s.frame);
    QWebEngineView* b = shown.browser();
    // The history starts empty, so the first page has no rows and a phone limit of 0.
    QVERIFY(HistoryPageShows(b, 0));
    QCOMPARE(shown.view.phoneLimitText(), QStringLiteral("0"));

    QTest::mouseClick(shown.view.refreshButton(), Qt::LeftButton);
    QVERIFY(HistoryPageShows(b, 2));
    QCOMPARE(Str(b, "document.getElementById('row1').cells[2].textContent"),
             QStringLiteral("2 Downloads - Expand to view"));
    QCOMPARE(shown.view.phoneLimitText(), QStringLiteral("4"));
    QCOMPARE(shown.view.phonesUsedText(), QStringLiteral("2"));
    QCOMPARE(shown.view.numDownloadsText(), QStringLiteral("3"));
    QVERIFY(s.frame.prompts.messages().empty());

    s.server.stop();
    QTest::mouseClick(shown.view.refreshButton(), Qt::LeftButton);
    // With the server stopped, a refresh leaves the page at its two rows and the figures
    // unchanged, and shows one message.
    QVERIFY(HistoryPageShows(b, 2));
    QCOMPARE(s.frame.prompts.messages().size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(s.frame.prompts.messages()[0]),
             QStringLiteral("The download history could not be retrieved because the server could "
                            "not be reached.  Check the network connection, then click 'Refresh "
                            "History' from the 'Download History' view to try again."));
    QCOMPARE(shown.view.phoneLimitText(), QStringLiteral("4"));
    QCOMPARE(shown.view.phonesUsedText(), QStringLiteral("2"));
    QCOMPARE(shown.view.numDownloadsText(), QStringLiteral("3"));
    // The page still reaches its rows in the history it was drawn from.
    Click(b, 1);
    QVERIFY(DetailHolds(b, 1, 2));
    // value(2) is group 1's second download. Taking sections 1 to 2 keeps the name and size and
    // drops the empty first cell and the date the server set.
    QCOMPARE(DetailLines(b, 1).value(2).section('|', 1, 2), QStringLiteral("chess.jad|9000"));
    QCOMPARE(s.frame.wait.depth(), 0);
  }

  // A large account: the page is written with every group closed, the figures are right, and
  // a group opened fills with its rows from the history.
  void largeHistoryShowsClosedGroupsThatFillWhenOpened() {
    // The page stays under 100,000 characters although the history holds 100,000 downloads,
    // because the rows are not written into the page.
    const int phones = 50, perPhone = 2000;  // 100,000 downloads
    HistoryRecords records;
    for (int p = 0; p < phones; ++p) {
      PhoneHistory group;
      // The IMEI is "35" followed by 1000000000000 + p, which gives 15 digits; for p = 0 that is
      // "351000000000000".
      CopyField(group.imei, "35" + std::to_string(1000000000000LL + p));
      group.downloads = std::make_shared<std::vector<DownloadRecord>>();
      for (int i = 0; i < perPhone; ++i)
        group.downloads->push_back(
            Record("b" + std::to_string(p * perPhone + i) + ".jad", i, "12/05/2026 14:00"));
      records.phones.push_back(std::move(group));
    }
    // The phone limit and entry count set here are the figures the view must show.
    records.phoneLimit = 500;
    records.numEntries = phones * perPhone;
    DownloadHistory h;
    h.Adopt(std::move(records));
    ShownView shown(h, frame_);
    QWebEngineView* b = shown.browser();
    QVERIFY(HistoryPageShows(b, phones));
    QCOMPARE(shown.view.phoneLimitText(), QStringLiteral("500"));
    QCOMPARE(shown.view.phonesUsedText(), QStringLiteral("50"));
    QCOMPARE(shown.view.numDownloadsText(), QStringLiteral("100000"));
    QCOMPARE(Int(b, "document.querySelectorAll('#entries img[src$=\"plus.gif\"]').length"), phones);
    QCOMPARE(Int(b, "document.querySelectorAll('[id^=new]').length"), 0);
    QCOMPARE(Str(b, "document.getElementById('row50').cells[2].textContent"),
             QStringLiteral("2000 Downloads - Expand to view"));
    QVERIFY(Js(b, "document.documentElement.outerHTML.length").toInt() < 100000);

    Click(b, 50);
    QVERIFY(DetailHolds(b, 50, perPhone));
    const QStringList lines = DetailLines(b, 50);
    // Group 50 is p = 49, so its names run from b98000 (49 × 2000) to b99999, and its sizes run
    // from 0 to 1999.
    QCOMPARE(lines.value(1), QStringLiteral("|b98000.jad|0|12/05/2026 14:00"));
    QCOMPARE(lines.value(perPhone), QStringLiteral("|b99999.jad|1999|12/05/2026 14:00"));
    Click(b, 50);
    QVERIFY(WaitForPage(b, "!document.getElementById('new50')"));
    Click(b, 50);  // opened again: its rows are at hand at once
    QVERIFY(DetailHolds(b, 50, perPhone));
  }
};

int main(int argc, char** argv) {
  // The WebEngine preparation must happen before the QApplication is created.
  tarrowby::test::PrepareWebEngineBeforeApplication();
  QApplication app(argc, argv);
  HistoryViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "history_view_test.moc"
