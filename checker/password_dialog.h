// TdlgPassword ("Enter token password"): asks for the token pass phrase before a claim is
// authorised or sent. A masked field, OK and Cancel, "Remember password" and "Hide password".
//
// "Remember password" keeps the text for the next showing within this program run only; the
// pass phrase is never written to the settings (only the two check boxes are). In test mode the
// field starts in clear and filled with the default pass phrase of the settings.
#ifndef VOR_CHECKER_PASSWORD_DIALOG_H_
#define VOR_CHECKER_PASSWORD_DIALOG_H_

#include <QDialog>
#include <stdexcept>
#include <string>

class QCheckBox;
class QLineEdit;

namespace vor::checker {

// "The entering of a password was cancelled".
class EPasswordCancel : public std::runtime_error {
 public:
  EPasswordCancel() : std::runtime_error("The entering of a password was cancelled") {}
};

class TdlgPassword : public QDialog {
  Q_OBJECT

 public:
  TdlgPassword(bool test_mode, QWidget* parent);

  // Shows the dialog modally; the text on OK, EPasswordCancel otherwise.
  std::string Ask();
  // Writes the two check boxes to the settings.
  void SaveSettings() const;

  QLineEdit* edtPassword = nullptr;
  QCheckBox* chkRemember = nullptr;
  QCheckBox* chkHide = nullptr;

 private:
  void ApplyHide();

  bool test_mode_;
  bool shown_before_ = false;
};

}  // namespace vor::checker

#endif  // VOR_CHECKER_PASSWORD_DIALOG_H_
