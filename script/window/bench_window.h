// TForm1: the script window ("WRN KOL Testing Interface"). The user picks a claim script
// with "...", runs it with "Execute Script" and reads the response in the memo.
//
// Construction is the window's start: FormCreate (integrity check off, setup file, environment
// settings, function list without SETJAVA) and then the script service's module, created but
// never started (its ServiceCreate reads the setup, environment and function list again,
// loads ecodes.txt and logs "Service Created."). The error-code list it reads serves the
// window's error texts. Construct it on the interface thread (the service module holds the
// control signals of that thread back while it is created; they arrive right afterwards).
//
// A script runs on its own thread (TScriptRun): the window stays responsive, the script output
// appears in the memo line by line while it runs, and at the end the memo shows the response.
// One run at a time; "Execute Script" is disabled during a run. Closing the window during a
// run stops the script before its next line and waits for the session clean-up, so the log is
// complete and no claims session is left behind.
//
// The file dialog's folder is kept in the user's settings (QSettings "vor"/"scriptbench",
// key OpenDialog/Folder) from one use and one program start to the next.
#ifndef VOR_SCRIPT_WINDOW_BENCH_WINDOW_H_
#define VOR_SCRIPT_WINDOW_BENCH_WINDOW_H_

#include <QWidget>

#include "kolengine/execute_object.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vor::script {

class TScriptRun;

// The QSettings key of the file dialog's folder.
inline constexpr const char* kDialogFolderKey = "OpenDialog/Folder";

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The controls, named as the window names them (objectName too).
  QLabel* Label1 = nullptr;
  QLineEdit* ScriptEdit = nullptr;
  QPushButton* Button1 = nullptr;  // "..."
  QPushButton* Button2 = nullptr;  // "Execute Script"
  QPlainTextEdit* Memo1 = nullptr;
  QFileDialog* OpenDialog1 = nullptr;

  bool running() const;

 public slots:
  // Shows the file dialog; a confirmed choice goes into ScriptEdit.
  void Button1Click();
  // Runs the script named in ScriptEdit (ignored while a run is under way).
  void Button2Click();

 signals:
  // After the memo shows a run's response.
  void RunFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void FormCreate();
  void CreateServiceModule();
  void AppendOutput(const QString& text);
  void ShowResponse(const QString& response);
  void SetRunning(bool running);

  std::string program_folder_;
  kol::ScriptContext context_;
  TScriptRun* run_ = nullptr;  // owned (child); created once the start has read the lists
  bool busy_cursor_ = false;
};

}  // namespace vor::script

#endif  // VOR_SCRIPT_WINDOW_BENCH_WINDOW_H_
