// Tfrmadaptcheck ("Check / debug Client Adaptor setup"): the checker's main window. It drives
// the claims C interface through its own call layer (TLodgelineAPI) and writes every call, its
// parameters (secrets masked) and its result into the results pane, newest call on top.
//
// Tabs: "Session" (load, version, session, dummy claims of version 1 or 2, proxy), "Crypto /
// VOR store", "Error list", "Web browser" (addresses open in the desktop's browser), "Calender",
// "Find Kav" (test data and the installation survey). Five status panels: call state, last
// code, (unused), session id, "SITE".
//
// Messages and questions go through show_message and ask_ok (message boxes by default) and
// addresses through open_url (the desktop's browser), so that they can be observed.
// Claims calls run on the interface thread with the busy cursor, as the desktop checker did.
#ifndef VOR_CHECKER_MAIN_WINDOW_H_
#define VOR_CHECKER_MAIN_WINDOW_H_

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "lodgeline_calls.h"

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace vor::checker {

class TdlgPassword;
class TfrmFindKav;

class Tfrmadaptcheck : public QMainWindow {
  Q_OBJECT

 public:
  // arguments: the command line after the program name ("T" first: test mode).
  explicit Tfrmadaptcheck(const QStringList& arguments, QWidget* parent = nullptr);
  ~Tfrmadaptcheck() override;

  TLodgelineAPI& api() { return api_; }
  bool site() const { return site_; }
  bool test_mode() const { return test_mode_; }
  bool internal_mode() const { return internal_mode_; }
  TdlgPassword* password_dialog() const { return dlgPassword; }
  TfrmFindKav* survey() const { return frmFindKav; }

  std::function<void(const QString& title, const QString& text)> show_message;
  std::function<bool(const QString& title, const QString& text)> ask_ok;
  std::function<void(const QString& address)> open_url;

  // Controls (objectName as the member's name).
  QTabWidget* pgcMain = nullptr;
  QPlainTextEdit* memResults = nullptr;
  QLabel* stsPanels[5] = {};
  // Session tab
  QPushButton* btnLoad = nullptr;
  QPushButton* btnVersion = nullptr;
  QLabel* lblVersion = nullptr;
  QLineEdit* edtStoreFolder = nullptr;
  QLineEdit* edtSitePassPhrase = nullptr;
  QPushButton* btnCreateSession = nullptr;
  QCheckBox* chkForceDestroy = nullptr;
  QPushButton* btnDestroySession = nullptr;
  QPushButton* btnUnload = nullptr;
  QCheckBox* chkUseV2 = nullptr;
  QPushButton* btnAuthorise = nullptr;
  QPushButton* btnSend = nullptr;
  QCheckBox* chkTestSite = nullptr;
  QLineEdit* edtRecipient = nullptr;
  QLineEdit* edtServer = nullptr;
  QLineEdit* edtProxyUser = nullptr;
  QLineEdit* edtProxyPass = nullptr;
  QPushButton* btnProxy = nullptr;
  QLabel* lblProxy = nullptr;
  QCheckBox* chkHidePassPhrases = nullptr;
  // Crypto tab
  QLineEdit* edtSourceFolder = nullptr;
  QLineEdit* edtFacSign = nullptr;
  QLineEdit* edtFacEncrypt = nullptr;
  QLineEdit* edtTrust = nullptr;
  QLineEdit* edtKavSign = nullptr;
  QLineEdit* edtKavEncrypt = nullptr;
  QLineEdit* edtCurrentPassPhrase = nullptr;
  QLineEdit* edtDestination = nullptr;
  QLineEdit* edtNewPassPhrase = nullptr;
  QPushButton* btnCreateCrypto = nullptr;
  // Error list tab
  QLineEdit* edtErrorNumber = nullptr;
  QPushButton* btnFindError = nullptr;
  QLineEdit* edtErrorText = nullptr;
  // Browser tab
  QComboBox* cbxAddress = nullptr;
  QPushButton* btnGo = nullptr;
  // Calendar tab
  QCalendarWidget* calMonth = nullptr;
  // Survey tab: the test data
  QLineEdit* edtLocationId = nullptr;
  QLineEdit* edtProviderNum = nullptr;
  QLineEdit* edtSanvarCard = nullptr;
  QLineEdit* edtPatientRefNum = nullptr;
  QLineEdit* edtFirstName = nullptr;
  QLineEdit* edtLastName = nullptr;
  QLineEdit* edtDateOfBirth = nullptr;
  QPushButton* btnShowFindKav = nullptr;

  // The program's version as four dot-separated numbers.
  static QString FileVersion();
  // The crypto tab's rule for a file field: relative names get the source folder in front;
  // runs of '/' collapse into one.
  static QString CryptoFilePath(const QString& source_folder, const QString& name);

 public slots:
  void LoadClick();
  void VersionClick();
  void CreateSessionClick();
  void DestroySessionClick();
  void UnloadClick();
  void AuthoriseClick();
  void SendClick();
  void TestSiteClick();
  void ProxyClick();
  void CreateCryptoClick();
  void FindErrorClick();
  void GoClick();
  void ShowFindKavClick();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* BuildSessionTab();
  QWidget* BuildCryptoTab();
  QWidget* BuildErrorTab();
  QWidget* BuildBrowserTab();
  QWidget* BuildSurveyTab();
  void Start(const QStringList& arguments);
  void LoadSettings();
  void SaveSettings();
  void LoadErrorList();
  void ApplyHidePassPhrases();
  void SetSite(bool site);
  void ShowVersion();
  void OpenAddress(const QString& address);
  void UsageLog(const QString& message) const;

  // Results pane handlers of the call layer.
  void BeforeCall(const std::string& function, const std::vector<std::string>& parameters);
  void AfterCall(const std::string& function, int32_t result, int32_t size,
                 const std::string& text);
  void InsertLine(int at, const QString& line);

  // Raises "Call to function '%s' failed.\r\nReturn code %d" for a nonzero result.
  void Check(int32_t result) const;
  void BuildDummyClaim(const std::string& claim_type);
  std::string AskTokenPassPhrase();
  void RunClaimButton(const std::function<void()>& body);

  TLodgelineAPI api_{1024};
  std::map<QString, QString> error_list_;
  TdlgPassword* dlgPassword = nullptr;
  TfrmFindKav* frmFindKav = nullptr;
  bool site_ = false;
  bool test_mode_ = false;
  bool internal_mode_ = false;
  int call_counter_ = 0;
  int block_line_ = 0;  // where the next line of the current call block goes
  int pane_lines_ = 0;  // lines in the results pane
  std::string last_call_;
};

}  // namespace vor::checker

#endif  // VOR_CHECKER_MAIN_WINDOW_H_
