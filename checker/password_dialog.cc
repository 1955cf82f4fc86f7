/*
 * Shows a modal dialog that asks for the token pass phrase and returns it. The constructor builds
 * the field and the two check boxes and ties "Hide password" to ApplyHide. Ask loads the check-box
 * states from the settings on its first call only, and in test mode fills in a default. On OK it
 * returns the text; on Cancel or close it throws EPasswordCancel. SaveSettings writes the
 * check-box states back to the settings.
 */
#include "password_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "checker_settings.h"

namespace vor::checker {

// Test-mode fallback used only when the settings hold no DefaultTokenPassPhrase.
inline constexpr const char* kDefaultTokenPassPhrase = "Lwym-415";

TdlgPassword::TdlgPassword(bool test_mode, QWidget* parent)
    : QDialog(parent), test_mode_(test_mode) {
  setObjectName(QStringLiteral("dlgPassword"));
  setWindowTitle(QStringLiteral("Enter token password"));
  edtPassword = new QLineEdit(this);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  chkRemember = new QCheckBox(QStringLiteral("Remember password"), this);
  chkRemember->setChecked(true);
  chkHide = new QCheckBox(QStringLiteral("Hide password"), this);
  chkHide->setChecked(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Password"), edtPassword);
  layout->addLayout(form);
  layout->addWidget(chkRemember);
  layout->addWidget(chkHide);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(chkHide, &QCheckBox::toggled, this, [this] { ApplyHide(); });
  ApplyHide();
}

// Clearing the field before it is shown in clear means text typed while masked is never revealed.
// Setting the check box from code also comes here, because toggled fires on every change.
void TdlgPassword::ApplyHide() {
  if (chkHide->isChecked()) {
    edtPassword->setEchoMode(QLineEdit::Password);
  } else {
    edtPassword->clear();
    edtPassword->setEchoMode(QLineEdit::Normal);
  }
  if (isVisible()) edtPassword->setFocus();
}

std::string TdlgPassword::Ask() {
  if (!shown_before_) {
    shown_before_ = true;
    // Read only once per dialog, so changes made in later showings are not overwritten by the
    // settings.
    chkRemember->setChecked(TCheckerSettings::Switch("RememberTokenPass", true));
    chkHide->setChecked(TCheckerSettings::Switch("HideTokenPass", true));
    if (test_mode_) {
      // Unchecking first matters: it runs ApplyHide, which clears the field, so the default must
      // be filled in afterwards or it would be wiped.
      chkHide->setChecked(false);
      if (edtPassword->text().isEmpty()) {
        edtPassword->setText(QString::fromStdString(
            TCheckerSettings::Text("DefaultTokenPassPhrase", kDefaultTokenPassPhrase)));
      }
    }
  }
  // Without "Remember password", the previous showing's text is dropped before the dialog opens
  // again.
  if (!chkRemember->isChecked()) edtPassword->clear();
  edtPassword->setFocus();
  // Only OK yields Accepted; Cancel, Escape or closing the window all throw.
  if (exec() != QDialog::Accepted) throw EPasswordCancel();
  return edtPassword->text().toStdString();
}

void TdlgPassword::SaveSettings() const {
  TCheckerSettings::WriteSwitch("RememberTokenPass", chkRemember->isChecked());
  TCheckerSettings::WriteSwitch("HideTokenPass", chkHide->isChecked());
  TCheckerSettings::WriteSecret("HCITokenPassPhrase");
}

}  // namespace vor::checker
