// TfrmFindKav ("Find Kav Stuff"): the installation survey. Collects into one text report (one
// line per entry, fields separated by tabs) what a support person needs to diagnose an
// installation of the claims adaptor on this Linux machine:
//
//   machine and system facts; disk space of every mounted file system; CLASSPATH and PATH
//   split into their parts; the adaptor's environment variables (lodge_api_log, kavol_lib_path,
//   java_jre_dll, lodge_parm1..20) and every environment variable; the keys of the registry
//   layer's two hives that matter (the Java runtime key of the Settings tab, the machine
//   environment key the script programs write, this checker's settings, Software\Vor); the
//   installation's files found below the program folder and the chosen folder; the contents
//   of the setup, configuration and log files found ("Import logs").
//
// Secrets stay out of the report: values of names that are secrets (AuthProxyPasswd,
// -Dhttp.proxyPassword=..., pass phrases) are shown as "********" in every line, imported
// files included, and the key script copy cc.dat is never imported.
//
// The scan processes the interface's events after each entry, so the window stays responsive
// and "Stop!!!" takes effect at the next entry.
#ifndef VOR_CHECKER_SURVEY_WINDOW_H_
#define VOR_CHECKER_SURVEY_WINDOW_H_

#include <QStringList>
#include <QWidget>
#include <functional>
#include <set>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace vor::checker {

// The login name of this process's user and the machine's name (at most 50 characters each).
QString SystemUserName();
QString ComputerName();
// "<system> <release> <version> <machine>" and the distribution's name when known.
QString SystemVersionText();

class TfrmFindKav : public QWidget {
  Q_OBJECT

 public:
  TfrmFindKav(bool running_alone, QWidget* parent = nullptr);

  // The default file-name list.
  static QStringList DefaultFileNames();

  QPlainTextEdit* memReport = nullptr;
  QPlainTextEdit* memFileNames = nullptr;
  QComboBox* cbxFolder = nullptr;  // the folder scanned besides the program folder
  QCheckBox* chkStop = nullptr;
  QCheckBox* chkAllFiles = nullptr;
  QCheckBox* chkRunningAlone = nullptr;
  QTabWidget* pgcLists = nullptr;
  QPlainTextEdit* memImport = nullptr;
  QPlainTextEdit* memDirs = nullptr;
  QPlainTextEdit* memAllFiles = nullptr;
  QLineEdit* edtRegistryKey = nullptr;
  QLineEdit* edtOutputFile = nullptr;
  QPlainTextEdit* memErrors = nullptr;
  QLabel* lblDirs = nullptr;
  QLabel* lblFiles = nullptr;
  QPushButton* btnAutoFind = nullptr;
  QPushButton* btnFind = nullptr;
  QPushButton* btnImport = nullptr;
  QPushButton* btnSave = nullptr;

  // Asked for the file to save to; empty: cancelled. Default: a save dialog.
  std::function<QString(const QString& proposed)> ask_save_file;

 public slots:
  void FindClick();    // "Find Kav files": the survey
  void ImportClick();  // "Import logs"
  void SaveClick();    // "Save"
  void AutoFindClick();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void Add(const QString& line);
  void AddSecretSafe(const QString& line);
  // Adds a path to the files to import unless it is listed already.
  void AddImport(const QString& path);
  void WalkRegistry(bool current_user, const std::string& key);
  // Walks a folder depth first; `wanted` holds the file names of the list, in lower case.
  void ScanFolder(const QString& folder, const std::set<QString>& wanted);
  bool SaveReport(const QString& path);

  int files_ = 0;
  int dirs_ = 0;
  int depth_ = 0;
  QString base_caption_;
  QString save_folder_;
};

}  // namespace vor::checker

#endif  // VOR_CHECKER_SURVEY_WINDOW_H_
