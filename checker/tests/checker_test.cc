// The checker driven through its real widgets (offscreen platform) against the real
// LodgelineC, a Java runtime in this process and the simulated claims client: every check
// succeeding and failing, the results pane's lines, the pass phrase dialog, the crypto store,
// the error list, the browser tab, the settings written at close, the survey report's sections
// and a report checked to hold no secret; screenshots for the documentation.
#include <unistd.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "checker_settings.h"
#include "main_window.h"
#include "password_dialog.h"
#include "platform/registry.h"
#include "survey_window.h"
#include "widget_test_support.h"

using vor::checker::TdlgPassword;
using vor::checker::Tfrmadaptcheck;
using vor::checker::TfrmFindKav;
using vor::testing::ReadText;
using vor::testing::Scratch;
using vor::testing::WriteText;
using vor::platform::Hive;
using vor::platform::Registry;
using vor::checker::kSettingsKey;

namespace {

// Site pass phrase typed into the session tab. The tests later search for its text in the results
// pane, the saved reports and the settings hive to show that it is masked everywhere.
const char kSitePassPhrase[] = "SITE-SECRET-47";
// A second pass phrase, different from the site one. Answering the signing dialog with it makes
// the claim calls fail (9014 and 3014 in the data rows), and it must not appear in any output
// either.
const char kTokenPassPhrase[] = "TOKEN-SECRET-11";

}  // namespace

// Test functions run in declaration order against one shared window, so each relies on state left
// by earlier ones: the call counter in the block headers, the loaded interface, the session, the
// store folder and the location id. Reordering or skipping a function shifts the numbers and
// expectations that follow.
class AdaptCheckTest : public QObject {
  Q_OBJECT

 private:
  // Created in initTestCase and destroyed at the end of closingWritesTheSettingsButNoPassPhrase;
  // the last test builds its own windows.
  std::unique_ptr<Tfrmadaptcheck> window_;
  // Texts passed to the window's show_message hook. Tests clear the list before a click and then
  // compare what that click produced.
  QStringList messages_;
  // Each ask_ok call is recorded as "title|text"; answer_ decides what the hook returns.
  QStringList questions_;
  QStringList opened_;
  // Set to false to exercise cancelling a question, then restored to true so later questions are
  // accepted.
  bool answer_ = true;
  // Scratch folder used as the crypto store folder; its outbox subfolder is where sent claims are
  // counted.
  QString store_;
  QString screens_;

  // The pane holds newest lines on top, so index 0 is the most recent output.
  QStringList Pane() const { return window_->memResults->toPlainText().split('\n'); }
  // The newest call block of the results pane: header, parameters, result line.
  QStringList Block() const {
    // Collects lines until the first empty line, so only the topmost block is returned. For
    // example, a pane of "---- 6 ---- getVersionId", "Result: 0,   Success", "" and older lines
    // gives two lines. With no empty line, the whole pane comes back.
    QStringList block;
    for (const QString& line : Pane()) {
      if (line.isEmpty()) break;
      block << line;
    }
    return block;
  }
  // Panel 0 holds the last result and function, 1 the code and 3 the session id, as the tests
  // below compare.
  QString Status(int panel) const { return window_->stsPanels[panel]->text(); }
  // Answers the pass phrase dialog as a user would: types the text and presses Enter (or
  // Escape when `text` is null).
  void AnswerPassPhraseDialog(const QString& text) {
    // The dialog is modal, so the click blocks until it closes. A zero timer queues this lambda to
    // run inside the dialog's event loop, where the dialog is the active modal widget. It must
    // therefore be queued before the click that opens the dialog.
    QTimer::singleShot(0, this, [text] {
      auto* dialog = qobject_cast<TdlgPassword*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), QStringLiteral("Enter token password"));
      QCOMPARE(dialog->edtPassword->echoMode(), QLineEdit::Password);
      // Only a null string selects Escape; an empty non-null string still presses Return with
      // nothing typed.
      if (text.isNull()) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        return;
      }
      // Cleared first because the dialog can open holding a default text, which test mode shows in
      // clear.
      dialog->edtPassword->clear();
      QTest::keyClicks(dialog->edtPassword, text);
      QTest::keyClick(dialog->edtPassword, Qt::Key_Return);
    });
  }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  void SaveScreenshot(QWidget* widget, const QString& name) {
    // The grab must succeed and save into the scratch screens folder on every run.
    const QPixmap shot = widget->grab();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(screens_ + name));
    // Documentation images are also written when VOR_SCREENSHOT_DIR is set, so they are refreshed
    // only on request.
    const QString docs = qEnvironmentVariable("VOR_SCREENSHOT_DIR");
    if (!docs.isEmpty()) QVERIFY(shot.save(docs + "/" + name));
  }
  // Counts plain files in <store>outbox; a missing folder counts as 0.
  int OutboxFiles() const { return QDir(store_ + "outbox").entryList(QDir::Files).size(); }

 private slots:
  void initTestCase() {
    // The program folder is wiped and recreated on each run. Paths are built by plain
    // concatenation, so VOR_PROGRAM_DIR is expected to end in a separator.
    const QString program = qEnvironmentVariable("VOR_PROGRAM_DIR");
    QDir(program).removeRecursively();
    QDir().mkpath(program);
    QVERIFY(QFile::copy(qEnvironmentVariable("KOL_EXAMPLES_DIR") + "/ecodes.txt",
                        program + "ecodes.txt"));
    // A setup file and a log holding the site pass phrase, both for the survey to find and import.
    // cc.dat is written so the survey can be shown never to import it.
    WriteText(program + "wrnkolsvc.inf", "LOGGING=yes\r\nRESPONSEDIR=/tmp\r\n");
    WriteText(program + "lodgeline.log",
              "12/12/2026 10:00:00 (createSessionLodgeline) Passphrase=" +
                  QByteArray(kSitePassPhrase) + "\r\n");
    WriteText(program + "cc.dat", "SETKEYS,0,,,PHRASEKEYS\r\n");
    store_ = Scratch("store");
    screens_ = Scratch("screens");
    // The working directory is set before the window exists; the survey's "Current dir" line
    // reports it.
    QVERIFY(::chdir(Scratch("jvm").toUtf8().constData()) == 0);
    window_ = std::make_unique<Tfrmadaptcheck>(QStringList{});
    // Replacing the hooks keeps message boxes, questions and the browser from opening, and lets
    // the tests assert on what would have been shown.
    window_->show_message = [this](const QString&, const QString& text) { messages_ << text; };
    window_->ask_ok = [this](const QString& title, const QString& text) {
      questions_ << title + "|" + text;
      return answer_;
    };
    window_->open_url = [this](const QString& address) { opened_ << address; };
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  void startsWithItsCaptionTabsAndTheLodgeParameters() {
    // The title carries the version, and the tab order checked here is what the indexes 0 to 5
    // used below rely on.
    QCOMPARE(window_->windowTitle(), QStringLiteral("Check / debug Client Adaptor setup  2.1.3.0"));
    QStringList tabs;
    for (int i = 0; i < window_->pgcMain->count(); ++i) tabs << window_->pgcMain->tabText(i);
    QCOMPARE(tabs, (QStringList{"Session", "Crypto / VOR store", "Error list", "Web browser",
                                "Calender", "Find Kav"}));
    QCOMPARE(window_->pgcMain->currentIndex(), 0);
    // Newest on top; the proxy host shows under a bold proxy button; a password never shows.
    QCOMPARE(Pane().mid(0, 2), (QStringList{"lodge_parm2=-Dhttp.proxyPassword=********",
                                            "lodge_parm1=-Dhttp.proxyHost=proxy.example"}));
    QVERIFY(window_->btnProxy->font().bold());
    QCOMPARE(window_->lblProxy->text(), QStringLiteral("-Dhttp.proxyHost=proxy.example"));
    QVERIFY(!window_->test_mode() && !window_->internal_mode());
    QVERIFY(window_->edtSitePassPhrase->text().isEmpty());
    QCOMPARE(window_->edtSitePassPhrase->echoMode(), QLineEdit::Password);
    QCOMPARE(window_->edtCurrentPassPhrase->text(), QStringLiteral("Lwym-415"));
    QCOMPARE(Status(3), QStringLiteral("SessionId: None"));
    // The session panels stay disabled until a session exists.
    QVERIFY(!window_->stsPanels[3]->isEnabled() && !window_->stsPanels[4]->isEnabled());
  }

  void loadingFailsWithoutAJavaRuntime() {
    // java_jre_dll points at a missing library for this one click only, then is unset so the next
    // load uses the default. The attempt is call 1, and the version query that follows it is call
    // 2.
    qputenv("java_jre_dll", "/no/such/jvm/libjvm.so");
    Click(window_->btnLoad);
    qunsetenv("java_jre_dll");
    QVERIFY2(Pane().contains("---- 1 ---- loadLodgeline"), qPrintable(Pane().join('\n')));
    const QString pane = window_->memResults->toPlainText();
    QVERIFY2(pane.contains("Result: 1011,   "), qPrintable(pane));
    // Without a loaded interface there is no version to show.
    QCOMPARE(Block().first(), QStringLiteral("---- 2 ---- getVersionId"));
    QVERIFY(!Block().last().startsWith("Result: 0,"));
    QCOMPARE(window_->lblVersion->text(), QStringLiteral("API Version :"));
  }

  void sessionCallsFailWithoutTheRuntime() {
    window_->edtSitePassPhrase->setText(kSitePassPhrase);
    window_->edtStoreFolder->setText(store_);
    Click(window_->btnCreateSession);
    // createSessionLodgeline, then TransmissionType, each answered "not loaded".
    const QStringList pane = Pane();
    // Calls 3 and 4: session creation and the TransmissionType element both answer 1003 because
    // nothing is loaded.
    QVERIFY2(pane.contains("---- 3 ---- createSessionLodgeline"), qPrintable(pane.join('\n')));
    // The pass phrase parameter is masked even in a failed call.
    QVERIFY(pane.contains("Passphrase=********"));
    QVERIFY(pane.contains(
        "Result: 1003,   The claims interface has not been loaded (loadLodgeline has not been "
        "called or failed)"));
    QCOMPARE(Block().first(), QStringLiteral("---- 4 ---- setSessionElement"));
    QVERIFY(!window_->site());
    QCOMPARE(Status(1), QStringLiteral("1003"));
    // The status panels reflect the last call, setSessionElement, not the session creation.
    QCOMPARE(Status(0), QStringLiteral("Result: 1003  Function: setSessionElement"));
  }

  void loadsTheInterfaceAndShowsItsVersion() {
    // The second load succeeds as calls 5 and 6, with the version query newest.
    Click(window_->btnLoad);
    QCOMPARE(Block().first(), QStringLiteral("---- 6 ---- getVersionId"));
    QVERIFY(Pane().contains("---- 5 ---- loadLodgeline"));
    QCOMPARE(Block().last(), QStringLiteral("Result: 0,   Success"));
    QVERIFY(window_->lblVersion->text().startsWith("API Version : "));
    QVERIFY(window_->lblVersion->text().size() > QString("API Version : ").size());
    QCOMPARE(window_->btnVersion->text(),
             "Get API Version : " + window_->lblVersion->text().mid(14));
  }

  void sessionCreationRefusesAnEmptyPassPhraseAndReportsFailures_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<int>("code");
    // 9002 comes from a store folder that does not exist, 9004 from a pass phrase the store cannot
    // decrypt. store_ is already set here because initTestCase runs before any data function.
    QTest::newRow("missing store folder") << "/no/such/store" << kSitePassPhrase << 9002;
    QTest::newRow("pass phrase not decrypted") << store_ << "-ERR Faulty key parameter 1"
                                               << 9004;
  }
  void sessionCreationRefusesAnEmptyPassPhraseAndReportsFailures() {
    QFETCH(QString, folder);
    QFETCH(QString, phrase);
    QFETCH(int, code);
    // Snapshot taken before the empty-phrase click, to prove that click reached no call.
    const QString before = window_->memResults->toPlainText();
    messages_.clear();
    window_->edtSitePassPhrase->clear();
    Click(window_->btnCreateSession);
    QCOMPARE(messages_,
             QStringList{"You need to set a passphrase in order to create a session."});
    QCOMPARE(window_->memResults->toPlainText(), before);  // no call made

    window_->edtStoreFolder->setText(folder);
    window_->edtSitePassPhrase->setText(phrase);
    Click(window_->btnCreateSession);
    const QStringList pane = Pane();
    // The first result line must have a header line above it.
    const qsizetype result = pane.indexOf(QRegularExpression("^Result: \\d+,.*")) ;
    QVERIFY(result > 0);
    // The session block is the second newest: its result line names the code.
    bool found = false;
    // Scans the whole pane, so the expected code may come from any block of this attempt.
    for (const QString& line : pane) {
      if (line.startsWith(QStringLiteral("Result: %1,   ").arg(code))) found = true;
    }
    QVERIFY2(found, qPrintable(pane.join('\n')));
    // The typed phrase, including the "-ERR ..." text, must not show anywhere in the pane.
    QVERIFY(!pane.join('\n').contains(phrase));
    QVERIFY(!window_->site());
  }

  void createsASessionWithTheSitePassPhrase() {
    window_->edtStoreFolder->setText(store_);
    window_->edtSitePassPhrase->setText(kSitePassPhrase);
    Click(window_->btnCreateSession);
    QVERIFY(window_->site());
    // The session id is at least 10000. The newest block is the TransmissionType element set to T
    // after creation.
    QVERIFY(window_->api().session_id() >= 10000);
    QCOMPARE(Status(3), QStringLiteral("SessionId: %1").arg(window_->api().session_id()));
    QVERIFY(window_->stsPanels[3]->isEnabled() && window_->stsPanels[4]->isEnabled());
    const QStringList block = Block();
    QCOMPARE(block.mid(1), (QStringList{QStringLiteral("SessionId=%1").arg(window_->api().session_id()),
                                        "ElementName=TransmissionType", "ElementValue=T",
                                        "Result: 0,   Success"}));
    QVERIFY(!window_->memResults->toPlainText().contains(kSitePassPhrase));
  }

  void dummyClaimsOfBothVersionsAreAuthorisedAndSent_data() {
    QTest::addColumn<bool>("version2");
    QTest::addColumn<bool>("send");
    QTest::addColumn<QString>("last_call");
    QTest::addColumn<QString>("message");
    // Rows answered with the wrong pass phrase expect a failure message ending in the code. Only a
    // successful send adds an outbox file.
    QTest::addColumn<QString>("phrase");  // signing takes the session's pass phrase only
    const QString site = kSitePassPhrase;
    const QString wrong = kTokenPassPhrase;
    QTest::newRow("v1 authorise") << false << false << "authorisePCClaim" << "Claim created ok"
                                  << site;
    QTest::newRow("v2 authorise") << true << false << "authoriseContent" << "Claim created ok"
                                  << site;
    QTest::newRow("v1 send") << false << true << "submitPCClaim"
                             << "PCInteractiveTestClaim submited ok." << site;
    QTest::newRow("v2 send") << true << true << "sendContent"
                             << "PCInteractiveTestClaim submited ok." << site;
    QTest::newRow("v1 authorise, wrong pass phrase")
        << false << false << "authorisePCClaim"
        << "Call to function 'authorisePCClaim' failed.\r\nReturn code 9014" << wrong;
    QTest::newRow("v2 send, wrong pass phrase")
        << true << true << "sendContent"
        << "Call to function 'sendContent' failed.\r\nReturn code 3014" << wrong;
  }
  void dummyClaimsOfBothVersionsAreAuthorisedAndSent() {
    QFETCH(bool, version2);
    QFETCH(bool, send);
    QFETCH(QString, last_call);
    QFETCH(QString, message);
    QFETCH(QString, phrase);
    window_->chkUseV2->setChecked(version2);
    window_->edtLocationId->setText("LOC00001");
    // The click toggles the box; the second click runs only when it ended unchecked, so the box is
    // checked whatever its earlier state. A test site sets the recipient checked next.
    window_->chkTestSite->click();
    if (!window_->chkTestSite->isChecked()) window_->chkTestSite->click();
    QCOMPARE(window_->edtRecipient->text(), QStringLiteral("KAVTEST"));
    const int sent_before = OutboxFiles();
    messages_.clear();
    // Queued before the click, because the click blocks inside the dialog.
    AnswerPassPhraseDialog(phrase);
    Click(send ? window_->btnSend : window_->btnAuthorise);
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].startsWith(message), qPrintable(messages_.join('|')));
    // The claim call, then the session reset that ends every claim button.
    const QString pane = window_->memResults->toPlainText();
    // section(' ', 3) takes the fourth space-separated field, e.g. "---- 12 ---- resetSession"
    // gives "resetSession".
    QCOMPARE(Block().first().section(' ', 3), QStringLiteral("resetSession"));
    QVERIFY(pane.contains(" ---- " + last_call + "\n"));
    QVERIFY(!pane.contains(kTokenPassPhrase) && !pane.contains(kSitePassPhrase));
    const bool succeeded = phrase == kSitePassPhrase;
    // A successful send adds exactly one file, e.g. 2 before gives 3; an authorise or a failed
    // send leaves the count unchanged.
    QCOMPARE(OutboxFiles(), sent_before + (send && succeeded ? 1 : 0));
    if (!version2 && !send) {
      QVERIFY(pane.contains("ClaimType=PCStoredClaim"));
      QVERIFY(pane.contains("ClaimSize=1024"));
    }
    if (version2) QVERIFY(pane.contains("BusinessObjectPath=InteractivePatientClaim:"));
  }

  void aFailingCallStopsTheClaimAndTheSessionIsStillReset() {
    window_->chkUseV2->setChecked(false);
    // A provider number of BAD makes setPCClaimElement fail with 9106 before the pass phrase is
    // asked, so no dialog answer is queued. The valid number is restored right after the click so
    // that later claims use it.
    window_->edtProviderNum->setText("BAD");
    messages_.clear();
    Click(window_->btnAuthorise);  // fails before the pass phrase is asked
    window_->edtProviderNum->setText("2447781L");
    QCOMPARE(messages_,
             QStringList{"Call to function 'setPCClaimElement' failed.\r\nReturn code 9106"});
    const QString pane = window_->memResults->toPlainText();
    QCOMPARE(Block().first().section(' ', 3), QStringLiteral("resetSession"));
    // The pane lists newest first, so a smaller index means a later line.
    QVERIFY(pane.indexOf("ElementValue=BAD") < pane.indexOf("ElementName=PatientSanvarCardNum"));

    // Cancelling the pass phrase ends with the cancel message; the session is reset.
    messages_.clear();
    AnswerPassPhraseDialog(QString());
    Click(window_->btnAuthorise);
    QCOMPARE(messages_, QStringList{"The entering of a password was cancelled"});
    QCOMPARE(Block().first().section(' ', 3), QStringLiteral("resetSession"));

    // Sending needs a location id: refused before any call.
    const QString before = window_->memResults->toPlainText();
    window_->edtLocationId->clear();
    messages_.clear();
    Click(window_->btnSend);
    QCOMPARE(messages_,
             QStringList{"A location id must be specified if you want to send a claim."});
    QCOMPARE(window_->memResults->toPlainText(), before);
    // Restored for the later claims and for the settings saved at close.
    window_->edtLocationId->setText("LOC00001");
  }

  void proxyValuesGoToTheSessionWithThePasswordMasked() {
    window_->edtProxyUser->setText("proxyuser");
    window_->edtProxyPass->setText("PROXY-PW-9");
    // The proxy button sends AuthProxyPasswd to the session, with the value masked in the block.
    Click(window_->btnProxy);
    QCOMPARE(Block().mid(1), (QStringList{QStringLiteral("SessionId=%1").arg(window_->api().session_id()),
                                          "ElementName=AuthProxyPasswd", "ElementValue=********",
                                          "Result: 0,   Success"}));
    QVERIFY(!window_->memResults->toPlainText().contains("PROXY-PW-9"));
  }

  void cryptoStoreCreationAsksAndCallsTheClient() {
    window_->pgcMain->setCurrentIndex(1);
    const QString source = Scratch("certs");
    // The destination is nested two levels below a fresh scratch folder, so it does not exist and
    // the create question is asked. Answering true creates it.
    const QString destination = Scratch("crypto") + "new/store";
    window_->edtSourceFolder->setText(source);
    window_->edtDestination->setText(destination);
    window_->edtTrust->setText("/etc/certs/trust.p12");
    window_->edtNewPassPhrase->setText("NEW-SECRET-5");
    questions_.clear();
    answer_ = true;
    Click(window_->btnCreateCrypto);
    QCOMPARE(questions_, QStringList{"Directory not found|Directory doesn't exist. Do you want "
                                     "me to create it? "});
    QVERIFY(QDir(destination).exists());
    // An empty certificate name falls back to fac_sign.p12 in the source folder, while the
    // absolute trust path is left as typed.
    QCOMPARE(window_->edtFacSign->text(), source + "fac_sign.p12");
    QCOMPARE(window_->edtTrust->text(), QStringLiteral("/etc/certs/trust.p12"));
    const QStringList block = Block();
    QCOMPARE(block.first().section(' ', 3), QStringLiteral("createCryptoStore"));
    QVERIFY(block.contains("Passphrase=********") && block.contains("NewPassphrase=********"));
    QVERIFY(block.contains("DestinationFilename=" + destination));
    // The certificate files do not exist: the client refuses (9010 while it has no crypto
    // store support, 9023 once it reads the files), and its answer is shown with its text.
    static const QRegularExpression refused(QStringLiteral("^Result: (9010|9023),   \\S"));
    QVERIFY2(refused.match(block.last()).hasMatch(), qPrintable(block.last()));
    // The store folder is not switched to the destination, because the creation was refused.
    QVERIFY(window_->edtStoreFolder->text() != destination);

    // A folder already holding a crypto store: cancelling the question creates nothing.
    QDir().mkpath(destination + "/CryptoStore");
    answer_ = false;
    questions_.clear();
    const QString before = window_->memResults->toPlainText();
    Click(window_->btnCreateCrypto);
    QCOMPARE(questions_.size(), 1);
    QVERIFY(questions_[0].startsWith("Crypto store exists|This directory already contains"));
    QCOMPARE(window_->memResults->toPlainText(), before);
    answer_ = true;
    window_->pgcMain->setCurrentIndex(0);
  }

  void cryptoFileNamesTakeTheSourceFolder_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    // An absolute name is kept, and a relative name is joined to the source folder. Runs of
    // slashes collapse, e.g. "/d/" with "sub//x.p12" gives "/d/sub/x.p12".
    QTest::newRow("absolute") << "/media/usb" << "/certs/fac_sign.p12" << "/certs/fac_sign.p12";
    QTest::newRow("relative") << "/media/usb/" << "fac_sign.p12" << "/media/usb/fac_sign.p12";
    QTest::newRow("runs collapse") << "/d/" << "sub//x.p12" << "/d/sub/x.p12";
  }
  void cryptoFileNamesTakeTheSourceFolder() {
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(Tfrmadaptcheck::CryptoFilePath(source, name), path);
  }

  void errorListAndBrowserTab() {
    // The window must be active for focus to move to the error number field when tab 2 shows.
    // QTRY_VERIFY waits for that focus. Return looks up 9002 in the copied error-code file, while
    // 123456 yields an empty text.
    window_->activateWindow();
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    window_->pgcMain->setCurrentIndex(2);
    QTRY_VERIFY(window_->edtErrorNumber->hasFocus());
    QTest::keyClicks(window_->edtErrorNumber, "9002");
    QTest::keyClick(window_->edtErrorNumber, Qt::Key_Return);
    QVERIFY(!window_->edtErrorText->text().isEmpty());
    window_->edtErrorNumber->setText("123456");
    Click(window_->btnFindError);
    QVERIFY(window_->edtErrorText->text().isEmpty());

    window_->pgcMain->setCurrentIndex(3);
    opened_.clear();
    window_->cbxAddress->setEditText("example.org/claims");
    Click(window_->btnGo);
    window_->cbxAddress->setEditText("");
    Click(window_->btnGo);
    QCOMPARE(opened_, (QStringList{"http://example.org/claims", "about:blank"}));
    QCOMPARE(window_->cbxAddress->itemText(1), QStringLiteral("http://example.org/claims"));
    window_->pgcMain->setCurrentIndex(4);
    // The calendar tab starts on today's date.
    QCOMPARE(window_->calMonth->selectedDate(), QDate::currentDate());
    window_->pgcMain->setCurrentIndex(0);
    SaveScreenshot(window_.get(), "adaptcheck-main.png");
  }

  void surveyReportHasItsSectionsAndNoSecret() {
    TfrmFindKav* survey = window_->survey();
    window_->pgcMain->setCurrentIndex(5);
    Click(window_->btnShowFindKav);
    QVERIFY(survey->isVisible());
    QCOMPARE(survey->windowTitle(), QStringLiteral("Find Kav Stuff  2.1.3.0"));
    // Writing the runtime's CurrentVersion to the local machine hive before the scan makes its
    // registry line appear with the value 17.
    vor::platform::Registry::WriteString(vor::platform::Hive::kLocalMachine,
                                         "SOFTWARE\\JavaSoft\\Java Runtime Environment",
                                         "CurrentVersion", "17");
    survey->cbxFolder->setEditText(store_);
    Click(survey->btnFind);
    const QStringList report = survey->memReport->toPlainText().split('\n');
    // Each prefix must start some report line; fields are separated by tabs.
    for (const char* start :
         {"Current time\t", "System ver \t", "Current dir \t", "File Name \t", "User name   \t",
          "Computer name \t", "Disk\tSize\tFree", "Class Path:", "Path split",
          "* Critical environment variables *", "kavol_lib_path\t", "lodge_parm1\t",
          "* Every environment variable. (note: this list might not be correct) *",
          "Reg settings",
          "HKey_Local_Machine\\SOFTWARE\\JavaSoft\\Java Runtime Environment\\CurrentVersion\t\t17",
          "Important files in ", "Dirs : ", "Files : ", "Time taken : "}) {
      bool found = false;
      for (const QString& line : report) found = found || line.startsWith(start);
      QVERIFY2(found, qPrintable(QString("no line starting ") + QString::fromUtf8(start)));
    }
    QVERIFY(report.contains("lodge_parm2\t-Dhttp.proxyPassword=********"));
    bool root = false;  // the root file system's space
    for (const QString& line : report) root = root || line.startsWith("/\t");
    QVERIFY2(root, qPrintable(report.mid(7, 12).join('\n')));
    // The installation's files were found, with the program folder's setup and log to import.
    QVERIFY(report.join('\n').contains("\tecodes.txt\t\t"));
    const QString imports = survey->memImport->toPlainText();
    QVERIFY(imports.contains("wrnkolsvc.inf") && imports.contains("lodgeline.log"));
    // cc.dat sits in the program folder but must not be queued for import.
    QVERIFY(!imports.contains("cc.dat"));

    Click(survey->btnImport);
    const QString text = survey->memReport->toPlainText();
    QVERIFY(text.contains("Imported file : " + qEnvironmentVariable("VOR_PROGRAM_DIR") +
                          "lodgeline.log"));
    QVERIFY(text.contains("(createSessionLodgeline) Passphrase=********"));
    // After the import, the list marks imported entries with "* ".
    QVERIFY(survey->memImport->toPlainText().contains("* "));

    const QString saved = Scratch("report") + "KavInfo.txt";
    QString proposed;
    // Replaces the save dialog: it captures the proposed name and returns a fixed path, so saving
    // needs no user.
    survey->ask_save_file = [&](const QString& p) {
      proposed = p;
      return saved;
    };
    Click(survey->btnSave);
    QVERIFY(proposed.endsWith("/KavInfo.txt"));
    const QByteArray file = ReadText(saved);
    QVERIFY(file.contains("Reg settings"));
    // Covers the site, token, proxy and crypto pass phrases typed earlier and the test-mode
    // default phrase.
    for (const char* secret : {kSitePassPhrase, kTokenPassPhrase, "SECRET-PROXY", "PROXY-PW-9",
                               "NEW-SECRET-5", "Lwym-415"}) {
      QVERIFY2(!file.contains(secret), secret);
    }
    survey->resize(900, 640);
    SaveScreenshot(survey, "adaptcheck-survey.png");
  }

  void stopEndsTheScanAtTheNextEntryAndTheSummaryIsStillWritten() {
    TfrmFindKav* survey = window_->survey();
    const QString folder = Scratch("many");
    // A zero timer ticks Stop once the scan starts. Because the scan processes events after each
    // entry, the tick lands after the first file, giving "Files : 1".
    for (int i = 0; i < 50; ++i) WriteText(folder + QString("f%1.txt").arg(i), "x");
    survey->cbxFolder->setEditText(folder);
    // The scan handles the interface's events after each entry: a tick arrives at once.
    QTimer::singleShot(0, survey, [survey] { survey->chkStop->setChecked(true); });
    Click(survey->btnFind);
    const QStringList report = survey->memReport->toPlainText().split('\n');
    // The summary is still written last, and Stop is unticked afterwards so the next scan runs
    // fully.
    QVERIFY(report.last().startsWith("Time taken : "));
    QVERIFY(report.contains("Files : 1"));
    QVERIFY(!survey->chkStop->isChecked());
  }

  void placeholdersAreExpandedWhereTheCallsSayTheyAre() {
    // at(3) is the ElementValue line after the header, SessionId and ElementName lines.
    // "locationid" expands to an empty value here.
    window_->api().SetSessionElement("LocationId", "locationid");
    QCOMPARE(Block().at(3), QStringLiteral("ElementValue="));
    window_->api().SetSessionElement("PmsVersion", "today");
    // "today" becomes the date as ddMMyyyy, e.g. 5 March 2026 gives 05032026. PC claim elements
    // are passed unexpanded.
    QCOMPARE(Block().at(3), "ElementValue=" + QDate::currentDate().toString("ddMMyyyy"));
    window_->api().SetPCClaimElement("DateOfLodgement", "TODAY");  // not expanded here
    QCOMPARE(Block().at(3), QStringLiteral("ElementValue=TODAY"));
    const std::string hhmm = window_->api().ExpandPlaceholders("HhMm");
    // Mixed-case HhMm gives four digits and HHMMSS six. HCLPASSPHRASE expands to empty, and
    // unknown text is returned unchanged.
    QVERIFY(hhmm.size() == 4 && window_->api().ExpandPlaceholders("HHMMSS").size() == 6);
    QCOMPARE(window_->api().ExpandPlaceholders("HCLPASSPHRASE"), std::string());
    QCOMPARE(window_->api().ExpandPlaceholders("other"), std::string("other"));
  }

  void autoFindSavesTheReportToTheOutputFile() {
    TfrmFindKav* survey = window_->survey();
    const QString output = Scratch("auto") + "KavInfoComplete.txt";
    survey->edtOutputFile->setText(output);
    // With every file listed, auto find scans, imports and saves to the output file, then reports
    // completion in the title.
    survey->chkAllFiles->setChecked(true);
    Click(survey->btnAutoFind);
    QCOMPARE(survey->windowTitle(),
             QStringLiteral("Find Kav Stuff  :   Done. Please email KavInfoComplete.txt to "
                            "claims-support@agency.invalid"));
    const QByteArray file = ReadText(output);
    QVERIFY(file.contains("Reg settings") && file.contains("Imported file : "));
    // The setup file appears in the complete file list.
    QVERIFY(file.contains("\twrnkolsvc.inf\t\t"));  // the complete file list
    // SETKEYS is the text of cc.dat, so its absence shows that the key script copy was not
    // imported.
    for (const char* secret : {kSitePassPhrase, "SECRET-PROXY", "SETKEYS"}) {
      QVERIFY2(!file.contains(secret), secret);
    }
  }

  void closingWritesTheSettingsButNoPassPhrase() {
    window_->pgcMain->setCurrentIndex(0);
    // The session is destroyed first so the status shows none before the window closes.
    Click(window_->btnDestroySession);
    QCOMPARE(Status(3), QStringLiteral("SessionId: None"));
    QVERIFY(!window_->site());
    QVERIFY(window_->close());
    const char* key = kSettingsKey;
    QCOMPARE(Registry::ReadString(Hive::kCurrentUser, key, "CryptoStoreLocn").value_or(""),
             store_.toStdString());
    QCOMPARE(Registry::ReadString(Hive::kCurrentUser, key, "LocationID").value_or(""),
             std::string("LOC00001"));
    QCOMPARE(Registry::ReadDword(Hive::kCurrentUser, key, "UseTestSite").value_or(0), 1u);
    // value_or("x") makes a missing value fail the comparison, so each pass phrase value must be
    // written and empty.
    QCOMPARE(Registry::ReadString(Hive::kCurrentUser, key, "HCLPassPhrase").value_or("x"),
             std::string());
    QCOMPARE(Registry::ReadString(Hive::kCurrentUser, key, "ProxyPassWrd").value_or("x"),
             std::string());
    // The raw hive file is scanned as well, in case secrets were stored under other names.
    const QByteArray hive =
        ReadText(QString::fromStdString(Registry::HiveFile(Hive::kCurrentUser)));
    for (const char* secret : {kSitePassPhrase, kTokenPassPhrase, "PROXY-PW-9", "NEW-SECRET-5"}) {
      QVERIFY2(!hive.contains(secret), secret);
    }
    // A new window takes the saved values.
    Tfrmadaptcheck again(QStringList{"t"});
    QVERIFY(again.test_mode());
    QCOMPARE(again.edtStoreFolder->text(), store_);
    QVERIFY(again.chkTestSite->isChecked());
    QVERIFY(again.edtSitePassPhrase->text().isEmpty());
    // Test mode: the token pass phrase starts in clear with the default of the settings.
    QString shown;
    QLineEdit::EchoMode mode = QLineEdit::Password;
    // Ask throws EPasswordCancel when the dialog is rejected. The lambda records the shown text
    // and echo mode before rejecting.
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<TdlgPassword*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      shown = dialog->edtPassword->text();
      mode = dialog->edtPassword->echoMode();
      dialog->reject();
    });
    QVERIFY_THROWS_EXCEPTION(vor::checker::EPasswordCancel, again.password_dialog()->Ask());
    QCOMPARE(shown, QStringLiteral("Lwym-415"));
    QCOMPARE(mode, QLineEdit::Normal);
    // Destroys the main window; the remaining test builds its own windows.
    window_.reset();
  }

  void internalModeFillsTheMakersTestValues() {
    // Internal mode needs USERDOMAIN to equal the InternalDomain setting. The variable is unset
    // right after construction, so the second window starts ordinarily. InternalPassPhrase fills
    // both the site and new pass phrase fields.
    Registry::WriteString(Hive::kCurrentUser, kSettingsKey, "InternalDomain", "VORDEV");
    Registry::WriteString(Hive::kCurrentUser, kSettingsKey, "InternalPassPhrase", "changed-47");
    qputenv("USERDOMAIN", "VORDEV");
    Tfrmadaptcheck internal(QStringList{});
    qunsetenv("USERDOMAIN");
    QVERIFY(internal.internal_mode());
    QCOMPARE(internal.edtSitePassPhrase->text(), QStringLiteral("changed-47"));
    QCOMPARE(internal.edtNewPassPhrase->text(), QStringLiteral("changed-47"));
    // (Location id and the hiding switch come from the settings saved before, which the start
    // reads after the internal values.)
    // Without the domain it is an ordinary start.
    Tfrmadaptcheck outside(QStringList{});
    QVERIFY(!outside.internal_mode());
    QVERIFY(outside.edtSitePassPhrase->text().isEmpty());
  }
};

// QTEST_MAIN creates the application and runs the private slots in declaration order. The moc
// include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(AdaptCheckTest)
#include "checker_test.moc"
