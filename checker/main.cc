// adaptcheck: checks that the claims adaptor works on this computer and surveys its
// installation. "adaptcheck T" starts in test mode.
#include <QApplication>

#include "main_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("adaptcheck"));
  QApplication::setOrganizationName(QStringLiteral("vor"));
  QApplication::setDesktopFileName(QStringLiteral("adaptcheck"));
  vor::checker::Tfrmadaptcheck window(QApplication::arguments().mid(1));
  window.show();
  return QApplication::exec();
}
