/*
 * Builds the checker's main window: six tabs above a read-only results pane and a five-panel
 * status bar, with the session, claim and crypto buttons driving TLodgelineAPI calls. Start
 * installs BeforeCall and AfterCall as the API's hooks, so each call writes a block at the top of
 * the pane (header, parameter lines, and the result with its text from the error list) and updates
 * the status panels. Claim buttons run their steps through RunClaimButton, where Check turns a
 * non-zero result into an exception that skips the remaining steps, and the session is then reset.
 * Field values are read from settings at start and written back on close; internal mode prefills
 * values and enables the usage log.
 */
#include "main_window.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>
#include <stdexcept>

#include "checker_settings.h"
#include "password_dialog.h"
#include "platform/paths.h"
#include "survey_window.h"

// Qt requires Q_INIT_RESOURCE to be used outside any namespace, which is why this wrapper sits
// here; the constructor calls it before loading the window icon from the resource.
static void InitCheckerResources() { Q_INIT_RESOURCE(adaptcheck); }

namespace vor::checker {
namespace {

// Values this program would otherwise build in; each is a setting with this default.
constexpr const char* kDefaultCryptoPassPhrase = "Lwym-415";
constexpr const char* kInternalPassPhrase = "quil47";
constexpr const char* kInternalLocationId = "RTF17385";
constexpr const char* kTestRecipient = "KAVTEST";
constexpr const char* kTestServer = "https://test.lodgement.agency.invalid/lodge";
constexpr const char* kProductionRecipient = "KAV";
constexpr const char* kProductionServer = "https://lodgement.agency.invalid/lodge";
// Entries in these list defaults are separated by ';' and are read through Setting, so a setting
// of the same name replaces the whole list.
constexpr const char* kClaimServiceAddresses =
    "https://lodgement.agency.invalid/;https://test.lodgement.agency.invalid/";
constexpr const char* kCertificatePages =
    "https://certificates.agency.invalid/site;https://certificates.agency.invalid/location;"
    "https://certificates.agency.invalid/provider";
constexpr const char* kVendorPages =
    "https://vendor-one.invalid/;https://vendor-two.invalid/;https://vendor-three.invalid/";

// Converts between the API's std::string and Qt text; S reads a line edit's current text.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QLineEdit* edit) { return edit->text().toStdString(); }

// Sets an object name on each widget it creates, so the widget can be found by that name.
QLineEdit* Edit(QWidget* parent, const char* name, const QString& text = {}) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QLatin1String(name));
  return edit;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

QCheckBox* Box(QWidget* parent, const char* name, const QString& caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QLatin1String(name));
  return box;
}

// Returns a ';'-separated setting as a list with empty entries dropped; for example "a;;b;" gives
// two entries, "a" and "b".
QStringList Setting(const char* name, const char* fallback) {
  return Q(TCheckerSettings::Text(name, fallback)).split(';', Qt::SkipEmptyParts);
}

// Restores the normal cursor when a long operation ends, however it ends.
class BusyCursor {
 public:
  // Qt keeps override cursors on a stack, so each constructor is paired with exactly one restore,
  // even when an exception leaves the scope.
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

Tfrmadaptcheck::Tfrmadaptcheck(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent) {
  InitCheckerResources();
  setObjectName(QStringLiteral("frmadaptcheck"));
  setWindowIcon(QIcon(QStringLiteral(":/adaptcheck/icon.png")));
  // Message boxes, questions and browser opens all go through these function members, so the
  // handlers below never call the dialogs directly; they must be set before Start, which already
  // uses them.
  show_message = [this](const QString& title, const QString& text) {
    QMessageBox::information(this, title, text);
  };
  ask_ok = [this](const QString& title, const QString& text) {
    return QMessageBox::question(this, title, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
  };
  open_url = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };

  pgcMain = new QTabWidget(this);
  pgcMain->setObjectName(QStringLiteral("pgcMain"));
  pgcMain->addTab(BuildSessionTab(), QStringLiteral("Session"));
  pgcMain->addTab(BuildCryptoTab(), QStringLiteral("Crypto / VOR store"));
  pgcMain->addTab(BuildErrorTab(), QStringLiteral("Error list"));
  pgcMain->addTab(BuildBrowserTab(), QStringLiteral("Web browser"));
  calMonth = new QCalendarWidget(this);
  calMonth->setObjectName(QStringLiteral("calMonth"));
  pgcMain->addTab(calMonth, QStringLiteral("Calender"));
  pgcMain->addTab(BuildSurveyTab(), QStringLiteral("Find Kav"));

  memResults = new QPlainTextEdit(this);
  memResults->setObjectName(QStringLiteral("memResults"));
  memResults->setReadOnly(true);
  memResults->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(pgcMain);
  split->addWidget(memResults);
  split->setStretchFactor(1, 1);
  setCentralWidget(split);

  // Panel 0 shows the status text and gets three times the stretch of the others; panel 1 shows
  // the last result code, panel 3 the session id, and panel 4 "SITE", which is enabled only while
  // a session exists.
  for (int i = 0; i < 5; ++i) {
    stsPanels[i] = new QLabel(this);
    stsPanels[i]->setObjectName(QStringLiteral("stsPanel%1").arg(i));
    statusBar()->addWidget(stsPanels[i], i == 0 ? 3 : 1);
  }
  stsPanels[4]->setText(QStringLiteral("SITE"));
  SetSite(false);
  stsPanels[3]->setText(QStringLiteral("SessionId: None"));
  stsPanels[3]->setEnabled(false);

  // Focus goes to the error number only when the page being shown is the error tab, found as the
  // page that holds that edit.
  connect(pgcMain, &QTabWidget::currentChanged, this, [this](int index) {
    if (pgcMain->widget(index) == edtErrorNumber->parentWidget()) edtErrorNumber->setFocus();
  });
  frmFindKav = new TfrmFindKav(/*running_alone=*/false, this);

  const QScreen* screen = QApplication::primaryScreen();
  // Scales the starting size by logical DPI over 96, never below 1; at 144 DPI the scale is 1.5
  // and the window opens at 1140 by 960.
  const double scale = screen ? std::max(1.0, screen->logicalDotsPerInch() / 96.0) : 1.0;
  resize(static_cast<int>(760 * scale), static_cast<int>(640 * scale));
  // Start runs after every tab is built, because it fills their fields and hooks the API.
  Start(arguments);
}

Tfrmadaptcheck::~Tfrmadaptcheck() = default;

// Appends ".0" to the build-time version string; this text appears in the title and in the
// PmsVersion values sent with claims.
QString Tfrmadaptcheck::FileVersion() { return QStringLiteral(VOR_CHECKER_VERSION ".0"); }

QWidget* Tfrmadaptcheck::BuildSessionTab() {
  auto* page = new QWidget(this);
  auto* layout = new QGridLayout(page);

  auto* session = new QGroupBox(QStringLiteral("Session"), page);
  auto* s = new QGridLayout(session);
  btnLoad = Button(session, "btnLoad", QStringLiteral("Load Lodgeline"));
  btnVersion = Button(session, "btnVersion", QStringLiteral("Get API Version"));
  lblVersion = new QLabel(QStringLiteral("API Version :"), session);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  edtStoreFolder = Edit(session, "edtStoreFolder");
  edtSitePassPhrase = Edit(session, "edtSitePassPhrase");
  btnCreateSession = Button(session, "btnCreateSession", QStringLiteral("Create session"));
  chkForceDestroy = Box(session, "chkForceDestroy", QStringLiteral("Force destroy"));
  btnDestroySession = Button(session, "btnDestroySession", QStringLiteral("Destroy session"));
  btnUnload = Button(session, "btnUnload", QStringLiteral("Unload Lodgeline"));
  s->addWidget(btnLoad, 0, 0);
  s->addWidget(btnVersion, 0, 1);
  s->addWidget(lblVersion, 0, 2);
  s->addWidget(new QLabel(QStringLiteral("Crypto / VOR store folder"), session), 1, 0);
  s->addWidget(edtStoreFolder, 1, 1, 1, 2);
  s->addWidget(new QLabel(QStringLiteral("Site pass phrase"), session), 2, 0);
  s->addWidget(edtSitePassPhrase, 2, 1, 1, 2);
  s->addWidget(btnCreateSession, 3, 0);
  s->addWidget(btnDestroySession, 3, 1);
  s->addWidget(chkForceDestroy, 3, 2);
  s->addWidget(btnUnload, 4, 0);

  auto* claims = new QGroupBox(QStringLiteral("Dummy claims"), page);
  auto* c = new QGridLayout(claims);
  chkUseV2 = Box(claims, "chkUseV2", QStringLiteral("Use version 2 calls"));
  btnAuthorise = Button(claims, "btnAuthorise", QStringLiteral("Authorise stored PC claim"));
  btnSend = Button(claims, "btnSend", QStringLiteral("Send PCInteractiveTest Claim"));
  chkTestSite = Box(claims, "chkTestSite", QStringLiteral("Use test server"));
  edtRecipient = Edit(claims, "edtRecipient");
  edtServer = Edit(claims, "edtServer");
  c->addWidget(chkUseV2, 0, 0);
  c->addWidget(chkTestSite, 0, 1);
  c->addWidget(btnAuthorise, 1, 0);
  c->addWidget(btnSend, 1, 1);
  c->addWidget(new QLabel(QStringLiteral("Recipient"), claims), 2, 0);
  c->addWidget(edtRecipient, 2, 1);
  c->addWidget(new QLabel(QStringLiteral("Server"), claims), 3, 0);
  c->addWidget(edtServer, 3, 1);

  auto* proxy = new QGroupBox(QStringLiteral("Proxy"), page);
  auto* p = new QGridLayout(proxy);
  edtProxyUser = Edit(proxy, "edtProxyUser");
  edtProxyPass = Edit(proxy, "edtProxyPass");
  btnProxy = Button(proxy, "btnProxy", QStringLiteral("Use proxy"));
  lblProxy = new QLabel(proxy);
  lblProxy->setObjectName(QStringLiteral("lblProxy"));
  chkHidePassPhrases = Box(proxy, "chkHidePassPhrases", QStringLiteral("Hide pass phrases"));
  // Checked here, before its toggled signal is connected at the end of this function, so no echo
  // mode is applied yet; Start applies it once the settings are loaded.
  chkHidePassPhrases->setChecked(true);
  p->addWidget(new QLabel(QStringLiteral("User name"), proxy), 0, 0);
  p->addWidget(edtProxyUser, 0, 1);
  p->addWidget(new QLabel(QStringLiteral("Password"), proxy), 1, 0);
  p->addWidget(edtProxyPass, 1, 1);
  p->addWidget(btnProxy, 2, 0);
  p->addWidget(lblProxy, 2, 1);
  p->addWidget(chkHidePassPhrases, 3, 0, 1, 2);

  layout->addWidget(session, 0, 0, 1, 2);
  layout->addWidget(claims, 1, 0);
  layout->addWidget(proxy, 1, 1);
  layout->setRowStretch(2, 1);

  connect(btnLoad, &QPushButton::clicked, this, &Tfrmadaptcheck::LoadClick);
  connect(btnVersion, &QPushButton::clicked, this, &Tfrmadaptcheck::VersionClick);
  connect(btnCreateSession, &QPushButton::clicked, this, &Tfrmadaptcheck::CreateSessionClick);
  connect(btnDestroySession, &QPushButton::clicked, this, &Tfrmadaptcheck::DestroySessionClick);
  connect(btnUnload, &QPushButton::clicked, this, &Tfrmadaptcheck::UnloadClick);
  connect(btnAuthorise, &QPushButton::clicked, this, &Tfrmadaptcheck::AuthoriseClick);
  connect(btnSend, &QPushButton::clicked, this, &Tfrmadaptcheck::SendClick);
  connect(chkTestSite, &QCheckBox::clicked, this, &Tfrmadaptcheck::TestSiteClick);
  connect(btnProxy, &QPushButton::clicked, this, &Tfrmadaptcheck::ProxyClick);
  connect(chkHidePassPhrases, &QCheckBox::toggled, this, [this] { ApplyHidePassPhrases(); });
  return page;
}

QWidget* Tfrmadaptcheck::BuildCryptoTab() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  // The source folder starts as the home folder with a trailing '/'; CryptoFilePath joins relative
  // file names to it.
  edtSourceFolder = Edit(page, "edtSourceFolder", QDir::homePath() + "/");
  edtFacSign = Edit(page, "edtFacSign", QStringLiteral("fac_sign.p12"));
  edtFacEncrypt = Edit(page, "edtFacEncrypt", QStringLiteral("fac_encrypt.p12"));
  edtTrust = Edit(page, "edtTrust", QStringLiteral("trust.p12"));
  edtKavSign = Edit(page, "edtKavSign", QStringLiteral("Kav_sign.crt"));
  edtKavEncrypt = Edit(page, "edtKavEncrypt", QStringLiteral("Kav_encrypt.crt"));
  // The current pass phrase comes from the DefaultCryptoPassPhrase setting, or the built-in
  // default when that setting is absent.
  edtCurrentPassPhrase = Edit(page, "edtCurrentPassPhrase",
                              Q(TCheckerSettings::Text("DefaultCryptoPassPhrase",
                                                       kDefaultCryptoPassPhrase)));
  edtDestination = Edit(page, "edtDestination");
  edtNewPassPhrase = Edit(page, "edtNewPassPhrase");
  btnCreateCrypto = Button(page, "btnCreateCrypto", QStringLiteral("Create Crypto / VOR"));
  form->addRow(QStringLiteral("Source folder"), edtSourceFolder);
  form->addRow(QStringLiteral("Fac sign file"), edtFacSign);
  form->addRow(QStringLiteral("Fac encrypt file"), edtFacEncrypt);
  form->addRow(QStringLiteral("Trust file"), edtTrust);
  form->addRow(QStringLiteral("Kav public sign key"), edtKavSign);
  form->addRow(QStringLiteral("Kav public encrypt key"), edtKavEncrypt);
  form->addRow(QStringLiteral("Current pass phrase"), edtCurrentPassPhrase);
  form->addRow(QStringLiteral("Destination folder"), edtDestination);
  form->addRow(QStringLiteral("New pass phrase"), edtNewPassPhrase);
  form->addRow(btnCreateCrypto);
  connect(btnCreateCrypto, &QPushButton::clicked, this, &Tfrmadaptcheck::CreateCryptoClick);
  return page;
}

QWidget* Tfrmadaptcheck::BuildErrorTab() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  edtErrorNumber = Edit(page, "edtErrorNumber");
  btnFindError = Button(page, "btnFindError", QStringLiteral("Find error"));
  edtErrorText = Edit(page, "edtErrorText");
  edtErrorText->setReadOnly(true);
  form->addRow(QStringLiteral("Error number"), edtErrorNumber);
  form->addRow(btnFindError);
  form->addRow(QStringLiteral("Error text"), edtErrorText);
  connect(btnFindError, &QPushButton::clicked, this, &Tfrmadaptcheck::FindErrorClick);
  connect(edtErrorNumber, &QLineEdit::returnPressed, this, &Tfrmadaptcheck::FindErrorClick);
  return page;
}

QWidget* Tfrmadaptcheck::BuildBrowserTab() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  auto* row = new QHBoxLayout;
  cbxAddress = new QComboBox(page);
  cbxAddress->setObjectName(QStringLiteral("cbxAddress"));
  cbxAddress->setEditable(true);
  cbxAddress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  btnGo = Button(page, "btnGo", QStringLiteral("Open in browser"));
  row->addWidget(cbxAddress);
  row->addWidget(btnGo);
  layout->addLayout(row);
  layout->addWidget(new QLabel(
      QStringLiteral("Pages open in the desktop's web browser."), page));
  // Buttons pair page addresses with captions up to the shorter of the two lists, so a setting
  // with four addresses still gives three buttons; each lambda keeps its own copy of the address.
  const QStringList pages = Setting("CertificatePages", kCertificatePages);
  const QStringList captions = {QStringLiteral("Site certificate"),
                                QStringLiteral("Location certificate"),
                                QStringLiteral("Provider certificate")};
  auto* buttons = new QHBoxLayout;
  for (int i = 0; i < pages.size() && i < captions.size(); ++i) {
    auto* button = Button(page, "btnCertificatePage", captions[i]);
    const QString address = pages[i];
    connect(button, &QPushButton::clicked, this, [this, address] { OpenAddress(address); });
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  for (const QString& vendor : Setting("VendorPages", kVendorPages)) {
    // The address is HTML-escaped for both the link target and the visible text; linkActivated
    // passes the target on to OpenAddress.
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(vendor.toHtmlEscaped()),
                            page);
    connect(link, &QLabel::linkActivated, this, [this](const QString& a) { OpenAddress(a); });
    layout->addWidget(link);
  }
  layout->addStretch(1);
  connect(btnGo, &QPushButton::clicked, this, &Tfrmadaptcheck::GoClick);
  connect(cbxAddress->lineEdit(), &QLineEdit::returnPressed, this, &Tfrmadaptcheck::GoClick);
  return page;
}

QWidget* Tfrmadaptcheck::BuildSurveyTab() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  edtLocationId = Edit(page, "edtLocationId");
  // Sample patient and provider values used by the dummy claims; LoadSettings replaces them with
  // saved values.
  edtProviderNum = Edit(page, "edtProviderNum", QStringLiteral("2447781L"));
  edtSanvarCard = Edit(page, "edtSanvarCard", QStringLiteral("2950156481"));
  edtPatientRefNum = Edit(page, "edtPatientRefNum", QStringLiteral("1"));
  edtFirstName = Edit(page, "edtFirstName", QStringLiteral("Mary"));
  edtLastName = Edit(page, "edtLastName", QStringLiteral("Citizen"));
  edtDateOfBirth = Edit(page, "edtDateOfBirth", QStringLiteral("01011970"));
  btnShowFindKav = Button(page, "btnShowFindKav", QStringLiteral("Show find Kav screen"));
  form->addRow(QStringLiteral("Location id"), edtLocationId);
  form->addRow(QStringLiteral("Servicing provider number"), edtProviderNum);
  form->addRow(QStringLiteral("Patient card number"), edtSanvarCard);
  form->addRow(QStringLiteral("Patient reference number"), edtPatientRefNum);
  form->addRow(QStringLiteral("First name"), edtFirstName);
  form->addRow(QStringLiteral("Family name"), edtLastName);
  form->addRow(QStringLiteral("Date of birth (ddmmyyyy)"), edtDateOfBirth);
  form->addRow(btnShowFindKav);
  connect(btnShowFindKav, &QPushButton::clicked, this, &Tfrmadaptcheck::ShowFindKavClick);
  return page;
}

void Tfrmadaptcheck::Start(const QStringList& arguments) {
  // From this point every API operation reports to this window, through BeforeCall before the
  // export runs and AfterCall after it.
  api_.before_call = [this](const std::string& f, const std::vector<std::string>& p) {
    BeforeCall(f, p);
  };
  api_.after_call = [this](const std::string& f, int32_t r, int32_t size, const std::string& t) {
    AfterCall(f, r, size, t);
  };
  pgcMain->setCurrentIndex(0);
  calMonth->setSelectedDate(QDate::currentDate());
  edtProxyUser->setText(SystemUserName());

  // Each set environment variable lodge_parm1 to lodge_parm20 is listed at the top of the pane
  // with its secrets masked, so a later number ends up above an earlier one.
  for (int n = 1; n <= 20; ++n) {
    const QByteArray name = "lodge_parm" + QByteArray::number(n);
    if (!qEnvironmentVariableIsSet(name.constData())) continue;
    const QString value = qEnvironmentVariable(name.constData());
    InsertLine(0, Q(MaskSecrets((QString::fromLatin1(name) + "=" + value).toStdString())));
    // A variable whose value begins with -Dhttp.proxyHost (in any case) is shown beside the proxy
    // button, which is made bold to mark that a proxy is set in the environment.
    if (value.left(16).compare(QLatin1String("-Dhttp.proxyHost"), Qt::CaseInsensitive) == 0) {
      lblProxy->setText(Q(MaskSecrets(value.toStdString())));
      QFont bold = btnProxy->font();
      bold.setBold(true);
      btnProxy->setFont(bold);
    }
  }
  // Resets the call block position; the variable lines above are not part of any call.
  block_line_ = 0;

  // Test mode requires "T" (in any case) as the first argument; only the password dialog receives
  // it.
  test_mode_ = !arguments.isEmpty() && arguments.first().compare("T", Qt::CaseInsensitive) == 0;
  const std::string domain = TCheckerSettings::Text("InternalDomain", "");
  // Internal mode needs a non-empty InternalDomain setting that equals the USERDOMAIN environment
  // variable; with no setting it stays off.
  internal_mode_ = !domain.empty() && qEnvironmentVariable("USERDOMAIN") == Q(domain);
  dlgPassword = new TdlgPassword(test_mode_, this);
  if (internal_mode_) {
    UsageLog(QStringLiteral("Started int "));
    edtLocationId->setText(Q(TCheckerSettings::Text("InternalLocationId", kInternalLocationId)));
    const QString phrase = Q(TCheckerSettings::Text("InternalPassPhrase", kInternalPassPhrase));
    edtSitePassPhrase->setText(phrase);
    edtNewPassPhrase->setText(phrase);
    // Internal mode shows pass phrases in clear text; LoadSettings below may still turn hiding
    // back on from the saved HidePassPhrase switch.
    chkHidePassPhrases->setChecked(false);
    edtServer->setText(Q(TCheckerSettings::Text("InternalServer", kTestServer)));
  } else {
    UsageLog(QStringLiteral("Started"));
    edtProxyUser->clear();
    edtProxyPass->clear();
    edtLocationId->clear();
    edtNewPassPhrase->clear();
    edtSitePassPhrase->clear();
  }
  LoadErrorList();
  cbxAddress->addItems(Setting("ClaimServiceAddresses", kClaimServiceAddresses));
  // Runs after the mode defaults, and each field's current text is passed as the fallback, so a
  // saved setting replaces a default and a missing one keeps it.
  LoadSettings();
  // Needed in case the saved switch left the box unchanged, because toggled fires only on a
  // change.
  ApplyHidePassPhrases();
  setWindowTitle(QStringLiteral("Check / debug Client Adaptor setup  ") + FileVersion());
}

void Tfrmadaptcheck::LoadErrorList() {
  // ErrorList.ini of the current folder; otherwise the program folder's ecodes.txt.
  QFile file(QStringLiteral("ErrorList.ini"));
  // A relative name is resolved against the current working folder, not the program folder.
  if (!file.exists()) file.setFileName(Q(platform::ProgramFolder()) + "ecodes.txt");
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    const qsizetype equals = line.indexOf('=');
    // The key is the text before the first '=', so "12=a=b" maps "12" to "a=b"; lines with no '='
    // or that start with '=' are skipped. Lines are not trimmed, so " 12=x" never matches the
    // lookup for "12".
    if (equals > 0) error_list_.emplace(line.left(equals), line.mid(equals + 1));
  }
}

void Tfrmadaptcheck::LoadSettings() {
  auto text = [](QLineEdit* edit, const char* name) {
    edit->setText(Q(TCheckerSettings::Text(name, S(edit))));
  };
  auto box = [](QCheckBox* check, const char* name) {
    check->setChecked(TCheckerSettings::Switch(name, check->isChecked()));
  };
  text(edtStoreFolder, "CryptoStoreLocn");
  text(edtProxyUser, "ProxyUserName");
  text(edtRecipient, "RecipientName");
  text(edtServer, "ServerName");
  box(chkHidePassPhrases, "HidePassPhrase");
  box(chkTestSite, "UseTestSite");
  box(chkUseV2, "UseV2");
  text(edtLocationId, "LocationID");
  text(edtProviderNum, "ProviderNum");
  text(edtSanvarCard, "SanvarCard");
  text(edtPatientRefNum, "PatientRefNum");
  text(edtFirstName, "FirstName");
  text(edtLastName, "LastName");
  // HCLPassPhrase, ProxyPassWrd and HCITokenPassPhrase are never stored, so nothing to load.
}

void Tfrmadaptcheck::SaveSettings() {
  // Besides the listed fields, WriteSecret is called for HCLPassPhrase and ProxyPassWrd, and the
  // password dialog saves its own settings.
  TCheckerSettings::WriteSecret("HCLPassPhrase");
  TCheckerSettings::WriteText("CryptoStoreLocn", S(edtStoreFolder));
  TCheckerSettings::WriteText("ProxyUserName", S(edtProxyUser));
  TCheckerSettings::WriteSecret("ProxyPassWrd");
  TCheckerSettings::WriteText("RecipientName", S(edtRecipient));
  TCheckerSettings::WriteText("ServerName", S(edtServer));
  TCheckerSettings::WriteSwitch("HidePassPhrase", chkHidePassPhrases->isChecked());
  TCheckerSettings::WriteSwitch("UseTestSite", chkTestSite->isChecked());
  TCheckerSettings::WriteSwitch("UseV2", chkUseV2->isChecked());
  TCheckerSettings::WriteText("LocationID", S(edtLocationId));
  TCheckerSettings::WriteText("ProviderNum", S(edtProviderNum));
  TCheckerSettings::WriteText("SanvarCard", S(edtSanvarCard));
  TCheckerSettings::WriteText("PatientRefNum", S(edtPatientRefNum));
  TCheckerSettings::WriteText("FirstName", S(edtFirstName));
  TCheckerSettings::WriteText("LastName", S(edtLastName));
  dlgPassword->SaveSettings();
}

// Settings are written and the find window closed before the close is accepted.
void Tfrmadaptcheck::closeEvent(QCloseEvent* event) {
  SaveSettings();
  frmFindKav->close();
  event->accept();
}

void Tfrmadaptcheck::ApplyHidePassPhrases() {
  // Applies to the four pass phrase and password edits only.
  const auto mode = chkHidePassPhrases->isChecked() ? QLineEdit::Password : QLineEdit::Normal;
  for (QLineEdit* edit : {edtCurrentPassPhrase, edtNewPassPhrase, edtSitePassPhrase,
                          edtProxyPass}) {
    edit->setEchoMode(mode);
  }
}

void Tfrmadaptcheck::SetSite(bool site) {
  site_ = site;
  stsPanels[4]->setEnabled(site);
}

void Tfrmadaptcheck::InsertLine(int at, const QString& line) {
  // The pane holds pane_lines_ lines; an empty document cannot tell "no line" from one empty
  // line, hence the count. Lines are inserted in place, so a long session stays quick.
  QTextCursor cursor(memResults->document());
  // The first line replaces the whole document; after that, a position inside the pane inserts the
  // line before that block, and any position at or past the end appends.
  if (pane_lines_ == 0) {
    memResults->setPlainText(line);
  } else if (at < pane_lines_) {
    cursor.setPosition(memResults->document()->findBlockByNumber(at).position());
    cursor.insertText(line + '\n');
  } else {
    cursor.movePosition(QTextCursor::End);
    cursor.insertText('\n' + line);
  }
  ++pane_lines_;
}

void Tfrmadaptcheck::BeforeCall(const std::string& function,
                                const std::vector<std::string>& parameters) {
  stsPanels[1]->clear();
  stsPanels[0]->setText(QStringLiteral("Calling function %1 please wait...").arg(Q(function)));
  ++call_counter_;
  InsertLine(0, QString());
  InsertLine(0, QStringLiteral("---- %1 ---- %2").arg(call_counter_).arg(Q(function)));
  block_line_ = 1;
  for (const std::string& parameter : parameters) InsertLine(block_line_++, Q(parameter));
  repaint();
}

void Tfrmadaptcheck::AfterCall(const std::string& function, int32_t result, int32_t,
                               const std::string&) {
  // The result is looked up as decimal text, so -1 looks up "-1"; an unknown code shows an empty
  // text.
  const auto known = error_list_.find(QString::number(result));
  const QString text = known == error_list_.end() ? QString() : known->second;
  InsertLine(block_line_++, QStringLiteral("Result: %1,   %2").arg(result).arg(text));
  stsPanels[0]->setText(QStringLiteral("Result: %1  Function: %2").arg(result).arg(Q(function)));
  stsPanels[1]->setText(QString::number(result));
  // Check reads this name, which is set during the API call, so it names the function whose result
  // Check receives.
  last_call_ = function;
}

void Tfrmadaptcheck::Check(int32_t result) const {
  // Zero means success; any other code throws, which skips every later step of the caller until it
  // is caught.
  if (result == 0) return;
  throw std::runtime_error("Call to function '" + last_call_ + "' failed.\r\nReturn code " +
                           std::to_string(result));
}

void Tfrmadaptcheck::ShowVersion() {
  // Reads the result text of the GetVersion call that has just returned 0.
  const QString version = Q(api_.result_text());
  lblVersion->setText(QStringLiteral("API Version : ") + version);
  btnVersion->setText(QStringLiteral("Get API Version : ") + version);
  btnVersion->setToolTip(btnVersion->text());
}

void Tfrmadaptcheck::LoadClick() {
  BusyCursor busy;
  api_.Load();
  // The Load result is not checked; the version is shown only if GetVersion returns 0.
  if (api_.GetVersion() == 0) ShowVersion();
}

void Tfrmadaptcheck::VersionClick() {
  if (api_.GetVersion() == 0) ShowVersion();
}

void Tfrmadaptcheck::CreateSessionClick() {
  if (edtSitePassPhrase->text().isEmpty()) {
    edtSitePassPhrase->setFocus();
    show_message(windowTitle(),
                 QStringLiteral("You need to set a passphrase in order to create a session."));
    return;
  }
  BusyCursor busy;
  // On success the session panel shows the call's result text.
  if (api_.CreateSession(S(edtStoreFolder), S(edtSitePassPhrase)) == 0) {
    SetSite(true);
    stsPanels[3]->setText(QStringLiteral("SessionId: ") + Q(api_.result_text()));
    stsPanels[3]->setEnabled(true);
  }
  api_.SetSessionElement("TransmissionType", "T");
}

void Tfrmadaptcheck::DestroySessionClick() {
  BusyCursor busy;
  // The status panels and site flag change only when the call returns 0; on failure they keep
  // showing the session.
  if (api_.DestroySession(chkForceDestroy->isChecked()) == 0) {
    stsPanels[3]->setText(QStringLiteral("SessionId: None"));
    stsPanels[3]->setEnabled(false);
    SetSite(false);
  }
}

void Tfrmadaptcheck::UnloadClick() {
  BusyCursor busy;
  if (api_.Unload() == 0) {
    stsPanels[3]->setText(QStringLiteral("SessionId: None"));
    stsPanels[3]->setEnabled(false);
    SetSite(false);
  }
}

void Tfrmadaptcheck::BuildDummyClaim(const std::string& claim_type) {
  // Date and time are formatted once, so every element in the claim carries the same values; a
  // time of 09:07:03 gives "090703" for lodgement and "0907" for the service.
  const std::string date = QDate::currentDate().toString("ddMMyyyy").toStdString();
  const QTime now = QTime::currentTime();
  const std::string hhnnss = now.toString("HHmmss").toStdString();
  const std::string hhnn = now.toString("HHmm").toStdString();
  const std::string location = S(edtLocationId);
  // The first path uses the older path, claim, voucher and service calls and uses claim_type; the
  // second uses business objects and ignores claim_type.
  if (!chkUseV2->isChecked()) {
    Check(api_.SetPathName("LocationId", location));
    Check(api_.CreatePCClaim(claim_type));
    Check(api_.SetPCClaimCondition("ClaimSubmissionAuthorised"));
    Check(api_.SetPCClaimCondition("AccountPaid"));
    Check(api_.SetPCClaimElement("DateOfLodgement", date));
    Check(api_.SetPCClaimElement("TimeOfLodgement", hhnnss));
    Check(api_.SetPCClaimElement("ServicingProviderNum", S(edtProviderNum)));
    Check(api_.SetPCClaimElement("PatientSanvarCardNum", S(edtSanvarCard)));
    Check(api_.SetPCClaimElement("PatientReferenceNum", S(edtPatientRefNum)));
    Check(api_.SetPCClaimElement("PatientFirstName", S(edtFirstName)));
    Check(api_.SetPCClaimElement("PatientFamilyName", S(edtLastName)));
    Check(api_.CreatePCVoucher("01"));
    Check(api_.SetVoucherElement("01", "DateOfService", date));
    Check(api_.SetVoucherElement("01", "TimeOfService", hhnn));
    Check(api_.CreateService("01", "A001"));
    Check(api_.SetServiceElement("A001", "ItemNum", "23"));
    Check(api_.SetServiceElement("A001", "ChargeAmount", "2900"));
    return;
  }
  std::string version = FileVersion().toStdString();
  // Gives a PmsVersion such as "<version>.0, <location>", or the version alone when the location
  // is empty.
  if (!location.empty()) version += ", " + location;
  Check(api_.CreateBusinessObject("InteractivePatientClaim", "", ""));
  // Each CreateBusinessObject result text is the handle passed as the parent of the next object,
  // so claim, voucher and service are chained through these strings.
  const std::string claim = api_.result_text();
  Check(api_.SetSessionElement("LocationId", location));
  Check(api_.SetSessionElement("PmsProduct", "adaptcheck"));
  Check(api_.SetSessionElement("PmsVersion", version));
  const std::pair<const char*, std::string> elements[] = {
      {"AccountPaidInd", "Y"},
      {"ClaimSubmissionAuthorised", "Y"},
      {"DateOfLodgement", date},
      {"TimeOfLodgement", hhnnss},
      {"PatientFamilyName", S(edtLastName)},
      {"PatientFirstName", S(edtFirstName)},
      {"PatientDateOfBirth", S(edtDateOfBirth)},
      {"PatientSanvarCardNum", S(edtSanvarCard)},
      {"PatientReferenceNum", S(edtPatientRefNum)},
      {"ServicingProviderNum", S(edtProviderNum)}};
  for (const auto& [name, value] : elements) {
    Check(api_.SetBusinessObjectElement(claim, name, value));
  }
  Check(api_.CreateBusinessObject("Voucher", claim, "01"));
  const std::string voucher = api_.result_text();
  Check(api_.SetBusinessObjectElement(voucher, "DateOfService", date));
  Check(api_.SetBusinessObjectElement(voucher, "TimeOfService", "1200"));
  Check(api_.CreateBusinessObject("Service", voucher, "C001"));
  const std::string service = api_.result_text();
  Check(api_.SetBusinessObjectElement(service, "ItemNum", "23"));
  Check(api_.SetBusinessObjectElement(service, "ChargeAmount", "9999"));
  Check(api_.SetBusinessObjectElement(service, "TimeDuration", "30"));
}

std::string Tfrmadaptcheck::AskTokenPassPhrase() { return dlgPassword->Ask(); }

// Every claim step is wrapped in Check, so the first failure aborts the body; its message is kept
// and shown only after the session has been reset and the busy cursor released.
void Tfrmadaptcheck::RunClaimButton(const std::function<void()>& body) {
  if (!site_) {
    show_message(windowTitle(),
                 QStringLiteral("You must have performed a successful call to "
                                "createSessionLodgeline \r\nbefore using this function"));
  }
  QString failure;
  {
    BusyCursor busy;
    try {
      body();
    } catch (const std::exception& error) {
      failure = QString::fromStdString(error.what());
    }
    // Runs whether the body succeeded or threw, so a half-built claim is not left in the session.
    api_.ResetSession();
  }
  if (!failure.isEmpty()) show_message(windowTitle(), failure);
}

void Tfrmadaptcheck::AuthoriseClick() {
  RunClaimButton([this] {
    // Starts at 1024 and is passed by reference, so the authorise call can update it before it is
    // shown.
    int32_t size = 1024;
    if (chkUseV2->isChecked()) {
      BuildDummyClaim("");
      // Asked only after the claim has been built, so a build failure never prompts for the pass
      // phrase.
      const std::string phrase = AskTokenPassPhrase();
      Check(api_.AuthoriseContent(phrase, size));
    } else {
      BuildDummyClaim("PCStoredClaim");
      const std::string phrase = AskTokenPassPhrase();
      Check(api_.AuthorisePCClaim(phrase, size));
    }
    show_message(windowTitle(), QStringLiteral("Claim created ok. Message size: %1").arg(size));
  });
}

void Tfrmadaptcheck::SendClick() {
  if (edtLocationId->text().isEmpty()) {
    edtLocationId->setFocus();
    show_message(windowTitle(),
                 QStringLiteral("A location id must be specified if you want to send a claim."));
    return;
  }
  RunClaimButton([this] {
    if (chkUseV2->isChecked()) {
      // The second path sets the recipient and server as session elements and the first as path
      // names; both do so before building the claim.
      Check(api_.SetSessionElement("RECIPIENT", S(edtRecipient)));
      Check(api_.SetSessionElement("SERVER", S(edtServer)));
      Check(api_.SetSessionElement("PmsProduct", kApplicationTitle));
      Check(api_.SetSessionElement("PmsVersion", FileVersion().toStdString()));
      BuildDummyClaim("");
      const std::string phrase = AskTokenPassPhrase();
      Check(api_.SendContent("PCI", phrase));
    } else {
      Check(api_.SetPathName("RECIPIENT", S(edtRecipient)));
      Check(api_.SetPathName("SERVER", S(edtServer)));
      BuildDummyClaim("PCInteractiveTestClaim");
      const std::string phrase = AskTokenPassPhrase();
      Check(api_.SubmitPCClaim(phrase));
    }
    show_message(windowTitle(), QStringLiteral("PCInteractiveTestClaim submited ok."));
  });
}

void Tfrmadaptcheck::TestSiteClick() {
  if (chkTestSite->isChecked()) {
    edtRecipient->setText(Q(TCheckerSettings::Text("TestRecipient", kTestRecipient)));
    edtServer->setText(Q(TCheckerSettings::Text("TestServer", kTestServer)));
  } else {
    edtRecipient->setText(Q(TCheckerSettings::Text("ProductionRecipient", kProductionRecipient)));
    edtServer->setText(Q(TCheckerSettings::Text("ProductionServer", kProductionServer)));
  }
}

void Tfrmadaptcheck::ProxyClick() {
  try {
    // If the user id call fails, the password call is skipped; the password appears masked in the
    // pane because its name is a secret name.
    Check(api_.SetSessionElement("AuthProxyUserId", S(edtProxyUser)));
    Check(api_.SetSessionElement("AuthProxyPasswd", S(edtProxyPass)));
  } catch (const std::exception& error) {
    show_message(windowTitle(), QString::fromStdString(error.what()));
  }
}

QString Tfrmadaptcheck::CryptoFilePath(const QString& source_folder, const QString& name) {
  // Absolute names are kept, others are joined to the source folder, and runs of '/' collapse to
  // one; for example "/home/u/" with "trust.p12" gives "/home/u//trust.p12", which becomes
  // "/home/u/trust.p12".
  QString path = name.startsWith('/') ? name : source_folder + "/" + name;
  static const QRegularExpression runs(QStringLiteral("/{2,}"));
  path.replace(runs, QStringLiteral("/"));
  return path;
}

void Tfrmadaptcheck::CreateCryptoClick() {
  // The working folder is saved here and restored after the lambda, whichever way the lambda ends.
  const QString current = QDir::currentPath();
  BusyCursor busy;
  const QString destination = edtDestination->text();
  // The lambda lets each early return skip the rest of the steps and still reach the restore and
  // the usage log below.
  [&] {
    if (!QDir(destination).exists()) {
      if (!ask_ok(QStringLiteral("Directory not found"),
                  QStringLiteral("Directory doesn't exist. Do you want me to create it? "))) {
        return;
      }
      if (destination.isEmpty() || !QDir().mkpath(destination)) {
        show_message(windowTitle(), QStringLiteral("Couldn't create directory for some reason. "
                                                   "Try doing it manually"));
        return;
      }
    }
    // The warning appears only when a CryptoStore subfolder already exists; declining stops before
    // any file names change.
    if (QDir(destination + "/CryptoStore").exists() &&
        !ask_ok(QStringLiteral("Crypto store exists"),
                QStringLiteral("This directory already contains a PKI 1 crypto store. Trying to "
                               "create another PKI 1 crypto store will cause an error. If your "
                               "creating a PKI 2 Vor store then thats ok. Do you wish to "
                               "continue? "))) {
      return;
    }
    // The edits are rewritten in place with the full paths, so the user sees exactly what was
    // passed; once a name is absolute, a second click leaves it as it is.
    for (QLineEdit* field : {edtFacSign, edtFacEncrypt, edtTrust, edtKavSign, edtKavEncrypt}) {
      field->setText(CryptoFilePath(edtSourceFolder->text(), field->text()));
    }
    if (api_.CreateCryptoStore(S(edtFacSign), S(edtFacEncrypt), S(edtTrust), S(edtKavSign),
                               S(edtKavEncrypt), S(edtCurrentPassPhrase), destination.toStdString(),
                               S(edtNewPassPhrase)) == 0) {
      // After success, the session tab's store folder points at the new store, ready for
      // CreateSession.
      edtStoreFolder->setText(destination);
    }
  }();
  QDir::setCurrent(current);
  UsageLog(QStringLiteral("Create crypto"));
}

void Tfrmadaptcheck::FindErrorClick() {
  // Cleared first, so an unknown number leaves the error text empty; the lookup needs the exact
  // key text.
  edtErrorText->clear();
  const auto known = error_list_.find(edtErrorNumber->text());
  if (known != error_list_.end()) edtErrorText->setText(known->second);
  UsageLog(QStringLiteral("Find error ") + edtErrorNumber->text());
}

void Tfrmadaptcheck::OpenAddress(const QString& address) { open_url(address); }

void Tfrmadaptcheck::GoClick() {
  QString address = cbxAddress->currentText().trimmed();
  if (address.isEmpty()) {
    address = QStringLiteral("about:blank");
  } else if (!address.contains(QLatin1String("://")) && !address.startsWith("about:")) {
    address.prepend(QStringLiteral("http://"));
  }
  OpenAddress(address);
  // Moves the address to the top of the history, removing an earlier identical entry so the list
  // holds no duplicate.
  const int old = cbxAddress->findText(address);
  if (old >= 0) cbxAddress->removeItem(old);
  cbxAddress->insertItem(0, address);
  cbxAddress->setCurrentIndex(0);
}

void Tfrmadaptcheck::ShowFindKavClick() {
  frmFindKav->show();
  frmFindKav->raise();
}

void Tfrmadaptcheck::UsageLog(const QString& message) const {
  // Writes only in internal mode, and only to an existing file named by UsageLogFile; the file is
  // never created here.
  if (!internal_mode_) return;
  const QString path = Q(TCheckerSettings::Text("UsageLogFile", ""));
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  QFile file(path);
  if (!file.open(QIODevice::Append | QIODevice::Text)) return;
  // Appends one tab-separated line of timestamp, user name and message.
  QTextStream(&file) << QDateTime::currentDateTime().toString("dd-MM-yyyy hh:mm:ss") << '\t'
                     << SystemUserName() << '\t' << message << '\n';
}

}  // namespace vor::checker
