/*
 * Builds the script window, fills the script context that runs use from the program setup, and
 * runs the chosen script through TScriptRun. The constructor's order matters: FormCreate fills
 * context_, CreateServiceModule adds the error-code list to it, and only then is the runner
 * created with that context. A run goes Button2Click, then TScriptRun::Start; output reaches the
 * memo through AppendOutput while it runs, and Finished ends in ShowResponse, which undoes the
 * busy state that Button2Click set.
 */
#include "bench_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTextCursor>

#include "kolengine/java_settings.h"
#include "kolengine/phrase_keys.h"
#include "kolengine/program_log.h"
#include "kolengine/setup_file.h"
#include "kolengine/text_lines.h"
#include "platform/paths.h"
#include "script_run.h"
#include "service_control.h"
#include "wrnkol_service.h"

// The window's icon lives in this static library's resources, which the linker would otherwise
// leave out of a program that names none of their symbols.
static void InitBenchResources() { Q_INIT_RESOURCE(scriptbench); }

namespace vor::script {
namespace {

// The form's client area at 96 dots per inch; it grows with the screen's resolution.
constexpr int kClientWidth = 595;
constexpr int kClientHeight = 419;
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 240;

// The explicit length keeps every byte of the string, including non-ASCII UTF-8 sequences.
QString FromStd(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  BuildControls();
  FormCreate();
  CreateServiceModule();
  run_ = new TScriptRun(context_, this);
  connect(run_, &TScriptRun::OutputArrived, this, &TForm1::AppendOutput);
  // The Finished signal's flag is ignored: every finished run shows its response the same way.
  connect(run_, &TScriptRun::Finished, this,
          [this](const QString& response, bool) { ShowResponse(response); });
}

TForm1::~TForm1() {
  // Stopping comes first; SetRunning(false) then restores the application-wide busy cursor, which
  // would otherwise outlive the window.
  if (run_) run_->Stop();
  SetRunning(false);
}

// False until the constructor has created run_, so nothing during BuildControls or FormCreate
// counts as a run.
bool TForm1::running() const { return run_ && run_->running(); }

void TForm1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("WRN KOL Testing Interface"));
  InitBenchResources();
  setWindowIcon(QIcon(QStringLiteral(":/scriptbench/icon.png")));

  Label1 = new QLabel(QStringLiteral("Test Script"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  ScriptEdit = new QLineEdit(this);
  ScriptEdit->setObjectName(QStringLiteral("ScriptEdit"));
  ScriptEdit->setToolTip(QStringLiteral("Full path of the claim script (Enter runs it)"));
  Label1->setBuddy(ScriptEdit);
  Button1 = new QPushButton(QStringLiteral("..."), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setToolTip(QStringLiteral("Choose a script (Ctrl+O)"));
  Button2 = new QPushButton(QStringLiteral("Execute Script"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setToolTip(QStringLiteral("Run the script (F5)"));
  Button2->setDefault(true);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  // The button sizes of the form, in units of the font's height, so they grow with it.
  const int line = fontMetrics().height();
  // Widths follow the font: with a 16-pixel line height, "..." is at least 64 pixels wide and
  // "Execute Script" at least 128.
  Button1->setMinimumWidth(std::max(Button1->sizeHint().width(), line * 4));
  Button2->setMinimumWidth(std::max(Button2->sizeHint().width(), line * 8));

  auto* grid = new QGridLayout(this);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(ScriptEdit, 0, 1);
  grid->addWidget(Button1, 0, 2);
  // The button spans columns 0 and 1 but stays at its own width; the memo spans all three columns
  // and takes all extra height through the row stretch.
  grid->addWidget(Button2, 1, 0, 1, 2, Qt::AlignLeft);
  grid->addWidget(Memo1, 2, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(2, 1);

  setTabOrder(ScriptEdit, Button1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Memo1);
  ScriptEdit->setFocus();

  OpenDialog1 = new QFileDialog(this, QStringLiteral("KAV ONLINE TestFile"));
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setNameFilters(
      {QStringLiteral("CSV Files (*.csv)"), QStringLiteral("KLF (Kav Online Link File) (*.klf)")});
  OpenDialog1->setDefaultSuffix(QStringLiteral("csv"));

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(ScriptEdit, &QLineEdit::returnPressed, this, &TForm1::Button2Click);
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated, this,
          &TForm1::Button1Click);
  connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this,
          &TForm1::Button2Click);

  // Sized as the form at 96 dots per inch, scaled to this screen, and centred on it.
  const QScreen* screen = QApplication::primaryScreen();
  // Scale never drops below 1: at 144 dpi it is 1.5, giving a 892x628 window with a 600x360
  // minimum; below 96 dpi the 96-dpi size is kept.
  const double scale = screen ? std::max(1.0, screen->logicalDotsPerInch() / 96.0) : 1.0;
  setMinimumSize(static_cast<int>(kMinimumWidth * scale), static_cast<int>(kMinimumHeight * scale));
  resize(static_cast<int>(kClientWidth * scale), static_cast<int>(kClientHeight * scale));
  if (screen) {
    QRect area = screen->availableGeometry();
    // Centres on the available area, which leaves out panels and taskbars.
    move(area.center() - rect().center());
  }
}

void TForm1::FormCreate() {
  kol::ScriptIntegrityCheck::SetEnabled(false);
  program_folder_ = platform::ProgramFolder();
  kol::ProgramLog& log = kol::ProgramLog::Global();
  const kol::SetupFile setup = kol::ReadProgramSetup(program_folder_, log);
  const kol::ProgramSettings settings = kol::ProgramSettings::FromSetup(setup);
  kol::WriteEnvironment(setup, log);
  kol::ApplyDefaultJarFolder(program_folder_);

  context_.program_folder = program_folder_;
  // Runs parse with the setup's delimiter and qualifier; the function list omits SETJAVA and is
  // then filled from the program folder.
  context_.syntax = {settings.delimiter, settings.qualifier};
  context_.log = &log;
  context_.switches = kol::EngineSwitches::Window();
  context_.functions = kol::FunctionList(/*with_setjava=*/false);
  kol::LoadFunctionList(program_folder_, context_.functions, log);
}

void TForm1::CreateServiceModule() {
  // The control and the module live only for this call, so the module is never started.
  TServiceControl control;  // the module needs one; it never receives a request here
  TWRNKOLService service(control);
  service.ServiceCreate();
  // The loaded codes serve the window's error texts during runs.
  context_.error_codes.Load(program_folder_ + std::string(kol::kErrorCodeListFileName));
}

void TForm1::Button1Click() {
  QSettings settings(QStringLiteral("vor"), QStringLiteral("scriptbench"));
  // Fallback order: the stored folder if it still exists, then the folder of the typed path, then
  // the home folder.
  QString folder = settings.value(QLatin1String(kDialogFolderKey)).toString();
  if (folder.isEmpty() || !QDir(folder).exists()) {
    const QFileInfo typed(ScriptEdit->text().trimmed());
    folder = typed.absolutePath();
    // An empty edit would give QFileInfo's default folder, so it falls straight through to home.
    if (ScriptEdit->text().trimmed().isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  }
  OpenDialog1->setDirectory(folder);
  // Cancelling leaves both the edit and the stored folder unchanged.
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (chosen.isEmpty()) return;
  const QFileInfo file(chosen.first());
  ScriptEdit->setText(QDir::toNativeSeparators(file.absoluteFilePath()));
  // Stores the chosen file's folder, so the next dialog opens there.
  settings.setValue(QLatin1String(kDialogFolderKey), file.absolutePath());
}

void TForm1::Button2Click() {
  // Enter and F5 reach this slot even while the button is disabled; this check stops a second run
  // from starting.
  if (running()) return;
  // Switched off again before every run instead of relying on the setting made in FormCreate.
  kol::ScriptIntegrityCheck::SetEnabled(false);
  const QByteArray typed = ScriptEdit->text().toUtf8();
  const std::string path(kol::TrimBlanks(std::string_view(typed.constData(), typed.size())));
  // The trimmed path is written back, so the edit shows exactly what runs.
  ScriptEdit->setText(FromStd(path));
  // Both load failures report in the memo and return before SetRunning, so the busy state is never
  // set for them.
  if (!platform::FileExists(path)) {
    Memo1->setPlainText(FromStd("File " + path + " not found."));
    return;
  }
  kol::LineList lines;
  if (!kol::LoadLinesFile(path, &lines)) {
    Memo1->setPlainText(FromStd("Could not load file " + path));
    return;
  }
  Memo1->clear();
  // Repaints at once, so the old text is gone before the run begins.
  Memo1->repaint();
  SetRunning(true);
  run_->Start(std::move(lines));
}

void TForm1::AppendOutput(const QString& text) {
  QTextCursor end(Memo1->document());
  end.movePosition(QTextCursor::End);
  // Text is appended as it arrives, with no line break added, so chunks join as the run sent them.
  end.insertText(text);
  Memo1->ensureCursorVisible();
}

void TForm1::ShowResponse(const QString& response) {
  SetRunning(false);
  // The response replaces the output streamed during the run.
  Memo1->setPlainText(response);
  emit RunFinished();
}

void TForm1::SetRunning(bool running) {
  // Both guards keep override-cursor pushes and restores paired: a second call with the same value
  // changes nothing.
  if (running && !busy_cursor_) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    busy_cursor_ = true;
  } else if (!running && busy_cursor_) {
    QApplication::restoreOverrideCursor();
    busy_cursor_ = false;
  }
  if (Button2) Button2->setEnabled(!running);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (running()) {
    // Hidden first, so the window disappears while Stop waits for the run to end.
    hide();
    run_->Stop();  // ends after the current line; the session clean-up and its log lines run
    SetRunning(false);
  }
  // Closing is never refused, whether or not a run was under way.
  event->accept();
}

}  // namespace vor::script
