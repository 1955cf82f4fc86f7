// The script window driven through its real widgets (offscreen platform): choosing a script in
// the file dialog, runs against the simulated claims client through the real LodgelineC and a
// Java runtime in this process, the memo's texts, missing, empty, unreadable and failing
// scripts, a second run, closing during a run, and the screenshots of the documentation.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "bench_window.h"
#include "widget_test_support.h"

using vor::script::TForm1;
using vor::testing::ReadText;
using vor::testing::Scratch;
using vor::testing::WriteText;

namespace {

QString Examples() { return qEnvironmentVariable("KOL_EXAMPLES_DIR", "examples") + "/"; }

}  // namespace

class ScriptBenchTest : public QObject {
  Q_OBJECT

 private:
  QString program_;   // program folder: setup, lists, log
  QString scripts_;   // scripts of the tests
  QString store_;     // the claims session's store folder
  QString screens_;   // screenshots
  std::unique_ptr<TForm1> window_;

  QString LogPath() const { return program_ + "bench.log"; }
  QStringList LogMessages() const {
    QStringList messages;
    for (const QString& line : QString::fromUtf8(ReadText(LogPath())).split("\r\n")) {
      if (!line.isEmpty()) messages << line.mid(line.indexOf('>') + 1);
    }
    return messages;
  }
  // The sample patient claim, loading the claims interface first, on the test's store folder.
  QByteArray PatientClaimScript(bool debug) const {
    QByteArray script = ReadText(Examples() + "scripts/pc_claim.klf");
    script.replace("SET,,STORE,,.", "SET,,STORE,," + store_.toUtf8());
    return "loadLodgeline,0,,,\r\n" + QByteArray(debug ? "SET,,DEBUG,,T\r\n" : "") + script;
  }
  // Runs the script named in ScriptEdit with the button and waits for the response.
  void RunAndWait() {
    QSignalSpy finished(window_.get(), &TForm1::RunFinished);
    QTest::mouseClick(window_->Button2, Qt::LeftButton);
    QVERIFY(!window_->Button2->isEnabled());  // until the response is shown
    QVERIFY(finished.wait(60000));
    QVERIFY(!window_->running());
    QVERIFY(window_->Button2->isEnabled());
  }
  // Shortcuts reach an active window only; a closed dialog leaves no window active here.
  void Activate() {
    window_->activateWindow();
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QCOMPARE(QApplication::activeWindow(), window_.get());
  }
  void SaveScreenshot(const QString& name) {
    const QPixmap shot = window_->grab();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(screens_ + name));
    // Set to the docs folder to renew the pictures of the documentation.
    const QString docs = qEnvironmentVariable("VOR_SCREENSHOT_DIR");
    if (!docs.isEmpty()) QVERIFY(shot.save(docs + "/" + name));
  }

 private slots:
  void initTestCase() {
    program_ = Scratch("program");
    scripts_ = Scratch("scripts");
    store_ = Scratch("store");
    screens_ = Scratch("screens");
    WriteText(program_ + "wrnkolsvc.inf",
              "LOGGING=yes\r\nLOGDATAFILE=" + (program_ + "bench.log").toUtf8() + "\r\n");
    QVERIFY(QFile::copy(Examples() + "kavonline_function_calls.txt",
                        program_ + "kavonline_function_calls.txt"));
    QVERIFY(QFile::copy(Examples() + "ecodes.txt", program_ + "ecodes.txt"));
    qputenv("VOR_PROGRAM_DIR", program_.toUtf8());
    // The Java runtime takes its working folder when it starts.
    QVERIFY(::chdir(Scratch("jvm").toUtf8().constData()) == 0);
    window_ = std::make_unique<TForm1>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

  void startsWithTheControlsAndTextsOfTheForm() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("WRN KOL Testing Interface"));
    QVERIFY(!window_->windowIcon().isNull());
    QCOMPARE(window_->Label1->text(), QStringLiteral("Test Script"));
    QCOMPARE(window_->Button1->text(), QStringLiteral("..."));
    QCOMPARE(window_->Button2->text(), QStringLiteral("Execute Script"));
    QVERIFY(window_->ScriptEdit->text().isEmpty());
    QVERIFY(window_->Memo1->toPlainText().isEmpty());
    QCOMPARE(window_->OpenDialog1->windowTitle(), QStringLiteral("KAV ONLINE TestFile"));
    QCOMPARE(window_->OpenDialog1->nameFilters(),
             (QStringList{"CSV Files (*.csv)", "KLF (Kav Online Link File) (*.klf)"}));
    QCOMPARE(window_->OpenDialog1->defaultSuffix(), QStringLiteral("csv"));
    // The start reads the setup and then creates the service's module (never started).
    const QStringList log = LogMessages();
    QVERIFY2(log.contains("Service Created."), qPrintable(log.join('|')));
    QVERIFY(!log.contains("Service Started."));
    QVERIFY(!log.contains("ERROR: Setupfile did not load."));
    // At least the form's size, and the memo takes what the window gains.
    QVERIFY(window_->width() >= 595 && window_->height() >= 419);
    const QSize memo = window_->Memo1->size();
    window_->resize(window_->size() + QSize(200, 100));
    QTRY_COMPARE(window_->Memo1->size(), memo + QSize(200, 100));
    window_->resize(window_->size() - QSize(200, 100));
  }

  // Before any script loaded the claims interface: the first claims call answers "not
  // loaded" (and the interface cannot give a text for it either).
  void aScriptThatDoesNotLoadTheInterfaceFailsItsFirstCall() {
    WriteText(scripts_ + "noload.klf", "createSessionLodgeline,0,,,/tmp,pw\r\n");
    window_->ScriptEdit->setText(scripts_ + "noload.klf");
    RunAndWait();
    const QString memo = window_->Memo1->toPlainText();
    QVERIFY2(memo.contains("Expected result \"0\" Actual result \"1003\"\nERROR 1003:ERROR\n"),
             qPrintable(memo));
    window_->ScriptEdit->clear();
    window_->Memo1->clear();
  }

  void choosesAScriptInTheDialogThatRemembersItsFolder() {
    const QString script = scripts_ + "claim.klf";
    WriteText(script, PatientClaimScript(/*debug=*/true));
    QString seen_folder;
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      dialog->selectNameFilter("KLF (Kav Online Link File) (*.klf)");
      dialog->selectFile(script);
      QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QCOMPARE(window_->ScriptEdit->text(), script);
    QSettings settings("vor", "scriptbench");
    QCOMPARE(settings.value(vor::script::kDialogFolderKey).toString() + "/", scripts_);

    // Opened again (here with the keyboard), the dialog starts in that folder; cancelling
    // keeps the path.
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      seen_folder = dialog->directory().absolutePath();
      dialog->reject();
    });
    Activate();
    window_->ScriptEdit->setFocus();
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(seen_folder + "/", scripts_);
    QCOMPARE(window_->ScriptEdit->text(), script);
    SaveScreenshot("scriptbench-before.png");
  }

  void runsTheScriptAgainstTheClientShowingOutputAsItComes() {
    QStringList seen;  // the memo's text each time it changed during the run
    auto watch = connect(window_->Memo1, &QPlainTextEdit::textChanged, this,
                         [&] { seen << window_->Memo1->toPlainText(); });
    // Typed with blanks around it: trimmed, shown trimmed, and run.
    const QString script = window_->ScriptEdit->text();
    window_->ScriptEdit->setText("  " + script + " ");
    RunAndWait();
    disconnect(watch);
    QCOMPARE(window_->ScriptEdit->text(), script);
    const QString memo = window_->Memo1->toPlainText();
    QVERIFY2(memo.startsWith("OK\nDEBUG----PRINTED OUTPUT----\nClaim LS"), qPrintable(memo));
    QVERIFY2(memo.contains(" ASSESSED, benefit 4250 cents\n"), qPrintable(memo));
    QVERIFY2(memo.contains("\nOK Lodgeline loaded.\n"), qPrintable(memo));
    QVERIFY2(memo.contains("Script Completed."), qPrintable(memo));
    QVERIFY(!memo.contains('\r'));
    // Output arrived while the script ran: the memo held the first lines before the end.
    bool partial = false;
    for (const QString& text : seen) {
      if (text.startsWith("Script Secuirty OK\nOK Lodgeline loaded.\n") &&
          !text.contains("Script Completed.")) {
        partial = true;
      }
    }
    QVERIFY2(partial, qPrintable(seen.join("\n====\n")));
    // The session was reset and destroyed after the run.
    const QStringList log = LogMessages();
    QVERIFY(log.contains("OK Session Reset."));
    QVERIFY(log.contains("Session Destroyed."));
    QVERIFY(QDir(store_ + "outbox").entryList(QDir::Files).size() == 1);
    SaveScreenshot("scriptbench-after.png");
  }

  void aSecondRunFindsTheInterfaceLoaded() {
    Activate();
    QSignalSpy finished(window_.get(), &TForm1::RunFinished);
    QTest::keyClick(window_.get(), Qt::Key_F5);
    QVERIFY(!window_->Button2->isEnabled());
    QVERIFY(finished.wait(60000));
    const QString memo = window_->Memo1->toPlainText();
    QVERIFY2(memo.contains("\nOK Lodgeline loaded previously.\n"), qPrintable(memo));
    QVERIFY2(memo.contains(" ASSESSED, benefit 4250 cents\n"), qPrintable(memo));
    QCOMPARE(QDir(store_ + "outbox").entryList(QDir::Files).size(), 2);
  }

  void aSuccessfulRunWithoutDebugShowsOkAndThePrintedOutput() {
    const QString script = scripts_ + "quiet.csv";
    WriteText(script, PatientClaimScript(/*debug=*/false));
    window_->ScriptEdit->setText(script);
    // Enter in the path runs it too.
    window_->ScriptEdit->setFocus();
    QSignalSpy finished(window_.get(), &TForm1::RunFinished);
    QTest::keyClick(window_->ScriptEdit, Qt::Key_Return);
    QVERIFY(finished.wait(60000));
    // "OK" and the printed output (one line that ends in its own line break), nothing else.
    const QStringList lines = window_->Memo1->toPlainText().split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("OK"));
    QVERIFY2(lines[1].startsWith("Claim LS") && lines[1].endsWith(" ASSESSED, benefit 4250 cents"),
             qPrintable(lines[1]));
    QCOMPARE(lines[2], QString());
    QCOMPARE(lines[3], QString());
  }

  void filesThatCannotRun_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("memo");
    const QString missing = scripts_ + "missing.klf";
    const QString empty = scripts_ + "empty.klf";
    WriteText(empty, "");
    QTest::newRow("missing") << missing << "File " + missing + " not found.";
    QTest::newRow("folder") << scripts_ << "File " + scripts_ + " not found.";
    // A regular file whose reading fails, even for root.
    QTest::newRow("unreadable") << "/proc/self/mem" << "Could not load file /proc/self/mem";
    QTest::newRow("empty") << empty
                           << "ERROR\nDEBUG----PRINTED OUTPUT----\n\nDEBUG----SCRIPT  OUTPUT----\n"
                              "KOLScript was empty\n";
  }
  void filesThatCannotRun() {
    QFETCH(QString, path);
    QFETCH(QString, memo);
    window_->Memo1->setPlainText("left from before");
    window_->ScriptEdit->setText(path);
    QSignalSpy finished(window_.get(), &TForm1::RunFinished);
    QTest::mouseClick(window_->Button2, Qt::LeftButton);
    if (!window_->Button2->isEnabled()) QVERIFY(finished.wait(60000));
    QCOMPARE(window_->Memo1->toPlainText(), memo);
    QVERIFY(window_->Button2->isEnabled());
  }

  void aFailingScriptShowsItsErrorWithThePassPhraseMasked() {
    const QString script = scripts_ + "fails.klf";
    WriteText(script,
              "loadLodgeline,0,,,\r\n"
              "PRINTF,,,,before,\r\n"
              "createSessionLodgeline,0,,,/no/such/store,secret-phrase\r\n"
              "PRINTF,,,,after,\r\n");
    window_->ScriptEdit->setText(script);
    RunAndWait();
    const QString memo = window_->Memo1->toPlainText();
    QVERIFY2(memo.startsWith("ERROR\nDEBUG----PRINTED OUTPUT----\nbefore\n"), qPrintable(memo));
    QVERIFY2(memo.contains("RUNTIME ERROR Line 3. Function \"createSessionLodgeline /no/such/store "
                           "********\" Expected result \"0\" Actual result \"9002\"\nERROR 9002:"),
             qPrintable(memo));
    QVERIFY(!memo.contains("after"));
    QVERIFY(!memo.contains("secret-phrase"));
  }

  // Last: the window goes away.
  void closingDuringARunStopsItAndClosesTheSession() {
    QByteArray script =
        "loadLodgeline,0,,,\r\ncreateSessionLodgeline,0,S,,\"" + store_.toUtf8() + "\",pw\r\n";
    for (int i = 0; i < 20000; ++i) script += "PRINTF,,,,line,\r\n";
    WriteText(scripts_ + "long.klf", script);
    window_->ScriptEdit->setText(scripts_ + "long.klf");
    const qsizetype destroyed_before = LogMessages().count("Session Destroyed.");
    const qsizetype finished_before = LogMessages().count("Finished Script OK");
    QTest::mouseClick(window_->Button2, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window_->Memo1->toPlainText().contains("Script Variable S set to"),
                             60000);
    QVERIFY(window_->running());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(window_->close());
    QVERIFY(!window_->isVisible());
    QVERIFY(!window_->running());
    QVERIFY2(clock.elapsed() < 10000, "the run should end at its next line");
    // The session of the stopped script was reset and destroyed, and the log says so.
    QCOMPARE(LogMessages().count("Session Destroyed."), destroyed_before + 1);
    QCOMPARE(LogMessages().count("Finished Script OK"), finished_before);
    window_.reset();
  }
};

QTEST_MAIN(ScriptBenchTest)
#include "window_test.moc"
