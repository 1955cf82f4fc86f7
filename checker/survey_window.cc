/*
 * Builds a plain-text survey of the installation for support. FindClick writes the time, system,
 * disks, environment variables, registry values and a file scan into the report pane, with secrets
 * masked. It also fills the import list that ImportClick then reads. ImportClick appends the
 * contents of each listed text file. SaveClick or AutoFindClick writes the report out;
 * AutoFindClick runs find, import and save in that order. The Stop box is shared state: the
 * registry walk and the folder scan check it as they go and end early when it is ticked.
 * ScanFolder processes events, so the box can be clicked during a scan.
 */
#include "survey_window.h"

#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextStream>
#include <QVBoxLayout>
#include <cmath>
#include <set>

#include "checker_settings.h"
#include "lodgeline_calls.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace vor::checker {
namespace {

// Default for the "Done" title, used when the settings hold no SupportMailbox.
constexpr const char* kSupportMailbox = "claims-support@agency.invalid";
// Starting value of the Registry key field; FindClick walks it under both the current-user and the
// local-machine hive.
constexpr const char* kJavaRuntimeKey = "\\SOFTWARE\\JavaSoft\\Java Runtime Environment";
constexpr const char* kEnvironmentKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Every report line that may carry environment, registry or file content goes through this mask.
QString Masked(const QString& line) {
  return QString::fromStdString(MaskSecrets(line.toStdString()));
}

// On an open failure it sets `error` and returns an empty list. Otherwise CRLF becomes LF and one
// trailing newline is dropped, so "a\r\nb\r\n" gives ["a","b"] with no empty last element. An
// empty file gives an empty list rather than one empty string.
QStringList ReadLines(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    *error = path + ": " + file.errorString();
    return {};
  }
  // Read to the end rather than by the reported size: files under /proc report none.
  QString text = QString::fromLocal8Bit(file.readAll());
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  if (text.endsWith('\n')) text.chop(1);
  return text.isEmpty() ? QStringList() : text.split('\n');
}

// True for a regular file without NUL bytes in its first 4 KiB; otherwise `error` says why
// (a folder or a library named by an environment variable is listed, not imported).
bool IsTextFile(const QString& path, QString* error) {
  const QFileInfo info(path);
  // A path that does not exist falls through to open, which reports the failure through `error`.
  if (info.exists() && !info.isFile()) {
    *error = path + ": not a file, not imported";
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = path + ": " + file.errorString();
    return false;
  }
  // Only the first 4096 bytes are inspected.
  if (file.read(4096).contains('\0')) {
    *error = path + ": not a text file, not imported";
    return false;
  }
  return true;
}

// Files whose contents go into the report when they are found.
bool ImportedByName(const QString& lower) {
  // Entries are lowercase because ScanFolder passes the lowercased file name, so
  // "WRNKOLSVClog.txt" matches too.
  static const std::set<QString> names = {
      "cryptostore.properties", "log4j.properties", "certs.map", "wrnkolsvc.inf",
      "wrnkolsvclog.txt",       "lodgeline.log",    "lodgeline.log.1"};
  return names.count(lower) > 0;
}

}  // namespace

// Uses the passwd entry of the effective user and falls back to USER when there is none. The
// result is cut to 50 characters.
QString SystemUserName() {
  QString name;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) {
    name = QString::fromLocal8Bit(entry->pw_name);
  } else {
    name = qEnvironmentVariable("USER");
  }
  return name.left(50);
}

QString ComputerName() {
  char host[256] = {};
  // Passing one byte less than the buffer keeps the last byte zero, so the name stays terminated
  // even when it is truncated. A failure gives an empty name.
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  return QString::fromLocal8Bit(host).left(50);
}

QString SystemVersionText() {
  QString text;
  utsname info{};
  if (::uname(&info) == 0) {
    text = QStringLiteral("%1 %2  %3  %4")
               .arg(QString::fromLocal8Bit(info.sysname), QString::fromLocal8Bit(info.release),
                    QString::fromLocal8Bit(info.version), QString::fromLocal8Bit(info.machine));
  }
  QString error;
  // A missing os-release is ignored, leaving only the uname text.
  for (const QString& line : ReadLines(QStringLiteral("/etc/os-release"), &error)) {
    if (line.startsWith(QLatin1String("PRETTY_NAME="))) {
      // mid(12) skips the 12 characters of "PRETTY_NAME=", and the quotes are removed, so
      // PRETTY_NAME="Example OS 1" appends "Example OS 1".
      text += "  " + line.mid(12).remove('"');
    }
  }
  return text;
}

// Starting contents of the File names tab. FindClick trims and lowercases each line, and
// ScanFolder compares them with whole file names.
QStringList TfrmFindKav::DefaultFileNames() {
  return {"trust.p12", "fac_encrypt.p12", "fac_sign.p12", "certs.map", "cryptostore.properties",
          "lodgeline-sim.jar", "lodgeline-sim-svpms.jar", "log4j.jar", "xerces.jar",
          "log4j.properties", "lodgeline.log", "lodgeline.log.1", "lodgeline.log.2",
          "lodgeline.log.3", "lodgeline.log.4", "lodgeline.log.5", "lodgeline.log.6",
          "lodgeline.log.7", "lodgeline.log.8", "lodgeline.log.9", "lodgeline.log.10",
          "WRNKOLSVClog.txt", "wrnkolsvc.inf", "wrnkolsvc.taken", "dom.jar", "jaxb-api.jar",
          "jaxb-libs.jar", "jaxb-ri.jar", "jaxb-xjc.jar", "jaxp-api.jar", "jax-qname.jar",
          "Junit.jar", "namespace.jar", "sax.jar", "xalan.jar", "xercesImpl.jar", "xsltc.jar",
          "jakarta-oro-*.jar", "log4j-*.jar", "wrnkolrun", "wrnsr", "wrnkolsvc", "scriptbench",
          "adaptcheck", "vordemo", "libVorJNI.so", "libVorCore.so", "libLodgelineC.so",
          "kavonline_function_calls.txt", "ecodes.txt", "default.csv", "libjvm.so",
          "libsofthsm2.so", "HKEY_CURRENT_USER.reg", "HKEY_LOCAL_MACHINE.reg", "*.vor",
          "*.crt", "*.p12", "*.jar", "*.log.*"};
}

// running_alone is kept in a hidden check box that hideEvent reads.
TfrmFindKav::TfrmFindKav(bool running_alone, QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("frmFindKav"));
  base_caption_ = QStringLiteral("Find Kav Stuff");
  memReport = new QPlainTextEdit(this);
  memReport->setObjectName(QStringLiteral("memReport"));
  memReport->setLineWrapMode(QPlainTextEdit::NoWrap);
  memFileNames = new QPlainTextEdit(this);
  memFileNames->setObjectName(QStringLiteral("memFileNames"));
  cbxFolder = new QComboBox(this);
  cbxFolder->setObjectName(QStringLiteral("cbxFolder"));
  cbxFolder->setEditable(true);
  cbxFolder->addItems({QDir::homePath(), QStringLiteral("/opt"), QStringLiteral("/usr/lib/jvm"),
                       QStringLiteral("/")});
  chkStop = new QCheckBox(QStringLiteral("Stop!!!"), this);
  chkAllFiles = new QCheckBox(QStringLiteral("All Files"), this);
  chkRunningAlone = new QCheckBox(QStringLiteral("Running alone"), this);
  chkRunningAlone->setVisible(false);
  chkRunningAlone->setChecked(running_alone);
  pgcLists = new QTabWidget(this);
  memImport = new QPlainTextEdit(this);
  memDirs = new QPlainTextEdit(this);
  memAllFiles = new QPlainTextEdit(this);
  auto* settings = new QWidget(this);
  edtRegistryKey = new QLineEdit(QLatin1String(kJavaRuntimeKey), settings);
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // Falls back to the home folder when the platform reports no desktop location.
  edtOutputFile = new QLineEdit((desktop.isEmpty() ? QDir::homePath() : desktop) +
                                    QStringLiteral("/KavInfoComplete.txt"),
                                settings);
  memErrors = new QPlainTextEdit(settings);
  auto* settings_layout = new QGridLayout(settings);
  settings_layout->addWidget(new QLabel(QStringLiteral("Registry key"), settings), 0, 0);
  settings_layout->addWidget(edtRegistryKey, 0, 1);
  settings_layout->addWidget(new QLabel(QStringLiteral("Output file"), settings), 1, 0);
  settings_layout->addWidget(edtOutputFile, 1, 1);
  settings_layout->addWidget(memErrors, 2, 0, 1, 2);
  pgcLists->addTab(memImport, QStringLiteral("Files to Import"));
  pgcLists->addTab(memDirs, QStringLiteral("Directorys searched"));
  pgcLists->addTab(memAllFiles, QStringLiteral("Complete file list"));
  pgcLists->addTab(memFileNames, QStringLiteral("File names"));
  pgcLists->addTab(settings, QStringLiteral("Settings"));
  lblDirs = new QLabel(QStringLiteral("Dirs : 0"), this);
  lblFiles = new QLabel(QStringLiteral("Files : 0"), this);
  btnAutoFind = new QPushButton(QStringLiteral("Auto find"), this);
  btnFind = new QPushButton(QStringLiteral("Find Kav files"), this);
  btnImport = new QPushButton(QStringLiteral("Import logs"), this);
  btnSave = new QPushButton(QStringLiteral("Save"), this);

  auto* buttons = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{btnAutoFind, btnFind, btnImport, btnSave,
                                                    chkStop, chkAllFiles}) {
    buttons->addWidget(w);
  }
  buttons->addStretch(1);
  auto* folder_row = new QHBoxLayout;
  folder_row->addWidget(new QLabel(QStringLiteral("Folder scanned besides the program folder"),
                                   this));
  folder_row->addWidget(cbxFolder, 1);
  folder_row->addWidget(lblDirs);
  folder_row->addWidget(lblFiles);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addLayout(folder_row);
  layout->addWidget(memReport, 3);
  layout->addWidget(pgcLists, 2);

  connect(btnAutoFind, &QPushButton::clicked, this, &TfrmFindKav::AutoFindClick);
  connect(btnFind, &QPushButton::clicked, this, &TfrmFindKav::FindClick);
  connect(btnImport, &QPushButton::clicked, this, &TfrmFindKav::ImportClick);
  connect(btnSave, &QPushButton::clicked, this, &TfrmFindKav::SaveClick);
  // Replaceable hook. An empty result counts as cancelled, and SaveClick then does nothing.
  ask_save_file = [this](const QString& proposed) {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save"), proposed,
                                        QStringLiteral("Text files (*.txt)"));
  };

  pgcLists->setCurrentIndex(0);
  if (memFileNames->toPlainText().isEmpty()) {
    memFileNames->setPlainText(DefaultFileNames().join('\n'));
  }
  setWindowTitle(base_caption_ + "  " + QStringLiteral(VOR_CHECKER_VERSION ".0"));
  resize(820, 620);
}

void TfrmFindKav::Add(const QString& line) { memReport->appendPlainText(line); }

void TfrmFindKav::AddImport(const QString& path) {
  // Compares whole lines, so a path already in the import list is not added twice.
  if (!memImport->toPlainText().split('\n').contains(path)) memImport->appendPlainText(path);
}

void TfrmFindKav::AddSecretSafe(const QString& line) { Add(Masked(line)); }

void TfrmFindKav::FindClick() {
  QElapsedTimer clock;
  clock.start();
  memReport->clear();
  Add("Current time\t" + QLocale::c().toString(QDateTime::currentDateTime(), "ddd dd-MM-yyyy HH:mm"));
  Add("System ver \t" + SystemVersionText());
  Add("Current dir \t" + QDir::currentPath());
  Add("File Name \t" + QCoreApplication::applicationFilePath() + "\t" VOR_CHECKER_VERSION ".0");
  Add("User name   \t" + SystemUserName());
  Add("Computer name \t" + ComputerName());
  Add(QString());

  Add(QStringLiteral("Disk\tSize\tFree"));
  QString error;
  std::set<QString> seen;
  // fields[1] is the mount point. A mount point seen before is skipped, and file systems reporting
  // zero size are left out. Example: 1000 blocks of 4096 bytes give 4096000 bytes, or 4 MB after
  // rounding. With 250 blocks available, free is 1 MB and the used share is
  // (4096000-1024000)/4096000*100 = 75%.
  for (const QString& mount : ReadLines(QStringLiteral("/proc/mounts"), &error)) {
    const QStringList fields = mount.split(' ');
    if (fields.size() < 2 || !seen.insert(fields[1]).second) continue;
    struct statvfs info {};
    if (::statvfs(fields[1].toLocal8Bit().constData(), &info) != 0) continue;
    const double size = static_cast<double>(info.f_blocks) * info.f_frsize;
    if (size <= 0) continue;
    const double free = static_cast<double>(info.f_bavail) * info.f_frsize;
    const double mb = 1024.0 * 1024.0;
    Add(QStringLiteral("%1\t%2  \t%3\t%4%")
            .arg(fields[1])
            .arg(std::llround(size / mb))
            .arg(std::llround(free / mb))
            .arg(std::llround((size - free) / size * 100.0)));
  }
  Add(QString());

  // Prints the whole value, then each colon-separated part on its own line, all masked.
  auto split_variable = [this](const char* variable, const QString& title, const QString& split) {
    const QString value = qEnvironmentVariable(variable);
    Add(title);
    AddSecretSafe(value);
    Add(QString());
    Add(split);
    for (const QString& part : value.split(':')) AddSecretSafe(part);
    Add(QString());
  };
  split_variable("CLASSPATH", QStringLiteral("Class Path:"), QStringLiteral("Class Path split"));
  split_variable("PATH", QStringLiteral("Path:"), QStringLiteral("Path split"));
  Add(QString());
  Add(QString());

  Add(QStringLiteral("**********************************"));
  Add(QStringLiteral("* Critical environment variables *"));
  Add(QStringLiteral("**********************************"));
  Add(QString());
  // The import list is rebuilt on each run. The three variables' values are appended even when
  // empty; ImportClick skips blank lines.
  memImport->clear();
  for (const char* name : {"lodge_api_log", "kavol_lib_path", "java_jre_dll"}) {
    const QString value = qEnvironmentVariable(name);
    AddSecretSafe(QLatin1String(name) + "\t" + value);
    memImport->appendPlainText(value);
  }
  const QString program = QString::fromStdString(platform::ProgramFolder());
  AddImport(program + "wrnkolsvc.inf");
  // Only the lodge_parm1 to lodge_parm20 variables that are set appear.
  for (int n = 1; n <= 20; ++n) {
    const QByteArray name = "lodge_parm" + QByteArray::number(n);
    if (qEnvironmentVariableIsSet(name.constData())) {
      AddSecretSafe(QString::fromLatin1(name) + "\t" + qEnvironmentVariable(name.constData()));
    }
  }

  Add(QString());
  Add(QStringLiteral("******************************"));
  Add(QStringLiteral("* Every environment variable. (note: this list might not be correct) *"));
  Add(QStringLiteral("******************************"));
  Add(QString());
  QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
  environment.sort();
  for (const QString& line : environment) {
    const qsizetype equals = line.indexOf('=');
    const QString name = line.left(equals);
    // A variable whose name counts as secret shows only the mask; any other line still passes
    // through MaskSecrets for secrets inside the value.
    Add(IsSecretName(name.toStdString()) ? name + "=" + kMaskedSecret : Masked(line));
  }
  Add(QString());

  // Counters are reset here so the labels and totals describe this run only.
  files_ = dirs_ = depth_ = 0;
  lblDirs->setText(QStringLiteral("Dirs : 0"));
  lblFiles->setText(QStringLiteral("Files : 0"));
  Add(QString());
  Add(QStringLiteral("Reg settings"));
  // Each walk returns at once when Stop is ticked or the key is missing.
  WalkRegistry(true, edtRegistryKey->text().toStdString());
  WalkRegistry(false, edtRegistryKey->text().toStdString());
  WalkRegistry(false, kEnvironmentKey);
  WalkRegistry(true, "Software\\Lodgeline API setup checker");
  WalkRegistry(true, "Software\\Vor");
  Add(QString());
  Add(QString());

  const QString folder = cbxFolder->currentText().trimmed();
  Add("Important files in " + program + (folder.isEmpty() ? QString() : " and " + folder));
  Add(QStringLiteral("If you want to make this list more readable paste it into a spreadsheet"));
  memDirs->clear();
  std::set<QString> wanted;
  for (const QString& name : memFileNames->toPlainText().split('\n', Qt::SkipEmptyParts)) {
    wanted.insert(name.trimmed().toLower());
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ScanFolder(QDir(program).absolutePath(), wanted);
  const QString jars = qEnvironmentVariable("kavol_lib_path");
  // The library folder is skipped when its path starts with the program folder's path, which is
  // already scanned in full.
  if (!jars.isEmpty() && !QDir(jars).absolutePath().startsWith(QDir(program).absolutePath())) {
    ScanFolder(QDir(jars).absolutePath(), wanted);
  }
  if (!folder.isEmpty() && QDir(folder).absolutePath() != QDir(program).absolutePath()) {
    ScanFolder(QDir(folder).absolutePath(), wanted);
  }
  QApplication::restoreOverrideCursor();
  // Unticked after the scans so the next run is not stopped at its first check.
  chkStop->setChecked(false);

  Add(QString());
  Add(lblDirs->text());
  Add(lblFiles->text());
  const qint64 seconds = clock.elapsed() / 1000;
  // Minutes and seconds are zero-padded to two digits: 125 seconds gives "02:05".
  Add(QStringLiteral("Time taken : %1:%2")
          .arg(seconds / 60, 2, 10, QLatin1Char('0'))
          .arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

// Lists each value of the key and then recurses depth-first into each subkey. DWORD values print
// as numbers and all others as text; a value that cannot be read is skipped. Leading backslashes
// are stripped only from the displayed path, while reads use the full key.
void TfrmFindKav::WalkRegistry(bool current_user, const std::string& key) {
  if (chkStop->isChecked()) return;
  const platform::Hive hive =
      current_user ? platform::Hive::kCurrentUser : platform::Hive::kLocalMachine;
  if (!platform::Registry::KeyExists(hive, key)) return;
  std::string path = key;
  while (!path.empty() && path.front() == '\\') path.erase(0, 1);
  const QString root = current_user ? QStringLiteral("HKey_Current_User\\")
                                    : QStringLiteral("HKey_Local_Machine\\");
  for (const std::string& name : platform::Registry::ValueNames(hive, key)) {
    const auto value = platform::Registry::Read(hive, key, name);
    if (!value) continue;
    QString text = value->type == platform::ValueType::kDword
                       ? QString::number(value->dword)
                       : QString::fromStdString(value->text);
    if (IsSecretName(name)) text = kMaskedSecret;
    Add(root + QString::fromStdString(path) + "\\" + QString::fromStdString(name) + "\t\t" +
        Masked(text));
  }
  for (const std::string& sub : platform::Registry::SubKeys(hive, key)) {
    WalkRegistry(current_user, key + "\\" + sub);
  }
}

// Visits entries depth-first in name order, hidden and system entries included. processEvents lets
// the Stop box and hideEvent take effect while the scan runs.
void TfrmFindKav::ScanFolder(const QString& folder, const std::set<QString>& wanted) {
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot,
                                 QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (chkStop->isChecked()) return;
    QApplication::processEvents();
    if (entry.isDir()) {
      // Symlinked folders are neither counted nor entered.
      if (entry.isSymLink()) continue;  // a linked folder could loop
      ++dirs_;
      memDirs->appendPlainText(entry.absoluteFilePath());
      lblDirs->setText(QStringLiteral("Dirs : %1").arg(dirs_));
      if (entry.absoluteFilePath().contains(QLatin1String("/lib/jvm/"))) {
        Add("\t\t\t\t" + entry.absoluteFilePath());
      }
      ++depth_;
      ScanFolder(entry.absoluteFilePath(), wanted);
      --depth_;
      continue;
    }
    ++files_;
    lblFiles->setText(QStringLiteral("Files : %1").arg(files_));
    const QString lower = entry.fileName().toLower();
    const QString line =
        entry.lastModified().toString(QStringLiteral("dd/MM/yyyy hh:mm")) + "\t" +
        QString::number(entry.size()) + "\t" + entry.fileName() + "\t\t" + folder;
    // The last three characters of the lowercased name catch vor, crt, p12 and jar files whatever
    // the name list holds; "fac_sign.p12" gives "p12".
    const QString ending = lower.right(3);
    const bool is_wanted = wanted.count(lower) > 0 || ending == "vor" || ending == "crt" ||
                           ending == "p12" || ending == "jar";
    if (is_wanted) Add(line);
    // Import candidates are chosen by name alone, independent of the wanted list.
    if (ImportedByName(lower)) AddImport(entry.absoluteFilePath());
    // With All Files ticked, every file is listed except those under a /.cache/ folder or ending
    // in "url".
    const bool rejected = folder.contains(QLatin1String("/.cache/")) || ending == "url";
    if (chkAllFiles->isChecked() && !rejected) memAllFiles->appendPlainText(line);
  }
}

void TfrmFindKav::ImportClick() {
  // A path that fails the text check or cannot be read puts its error at the top of the report and
  // is skipped. Empty files add nothing. Each imported path gets a "* " prefix in the list so the
  // list shows what was imported.
  QStringList list = memImport->toPlainText().split('\n');
  const QString bang(53, QLatin1Char('!'));
  for (QString& path : list) {
    if (path.trimmed().isEmpty()) continue;
    // The key script copy holds the pre-shared keys: never into a report.
    if (QFileInfo(path).fileName() == QLatin1String("cc.dat")) continue;
    QString error;
    QStringList lines;
    if (IsTextFile(path, &error)) lines = ReadLines(path, &error);
    if (!error.isEmpty()) {
      memReport->setPlainText(error + "\n" + memReport->toPlainText());
      continue;
    }
    if (lines.isEmpty()) continue;
    Add(QString());
    Add(QString());
    Add(bang);
    Add("Imported file : " + path);
    Add(bang);
    Add(QString());
    for (const QString& line : lines) AddSecretSafe(line);
    path.prepend(QStringLiteral("* "));
  }
  memImport->setPlainText(list.join('\n'));
}

// Truncates any existing file. On failure the error goes to the top of the Settings error pane and
// false is returned.
bool TfrmFindKav::SaveReport(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    memErrors->setPlainText(path + ": " + file.errorString() + "\n" + memErrors->toPlainText());
    return false;
  }
  QTextStream(&file) << memReport->toPlainText() << '\n';
  return true;
}

void TfrmFindKav::SaveClick() {
  // The first save starts in the output file's folder; later saves start in the last folder
  // chosen.
  if (save_folder_.isEmpty()) save_folder_ = QFileInfo(edtOutputFile->text()).absolutePath();
  const QString path = ask_save_file(save_folder_ + "/KavInfo.txt");
  if (path.isEmpty()) return;
  save_folder_ = QFileInfo(path).absolutePath();
  SaveReport(path);
}

// Runs find, import and save in order, updating the title at each stage. The complete file list is
// appended to the report before saving, and it holds lines only when All Files was ticked during
// the scan.
void TfrmFindKav::AutoFindClick() {
  show();
  const QString output = edtOutputFile->text();
  const QString name = QFileInfo(output).fileName();
  setWindowTitle(base_caption_ +
                 "  :   Searching your hard disk for files, tick the stop box to stop it");
  FindClick();
  setWindowTitle(base_caption_ + "  :   Importing some files");
  ImportClick();
  setWindowTitle(base_caption_ + "  :   Saving output to your desktop as " + name);
  for (const QString& line : memAllFiles->toPlainText().split('\n', Qt::SkipEmptyParts)) Add(line);
  SaveReport(output);
  setWindowTitle(base_caption_ + "  :   Done. Please email " + name + " to " +
                 QString::fromStdString(TCheckerSettings::Text("SupportMailbox", kSupportMailbox)));
}

void TfrmFindKav::hideEvent(QHideEvent* event) {
  // When running alone, hiding the window ticks Stop, so a scan still in progress ends at its next
  // check.
  if (chkRunningAlone->isChecked()) chkStop->setChecked(true);
  QWidget::hideEvent(event);
}

}  // namespace vor::checker
