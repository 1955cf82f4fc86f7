// scriptbench: the script window, in which a claim script is chosen, run and its response read.
#include <QApplication>

#include "bench_window.h"
#include "lodgeline/lodgeline.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("scriptbench"));
  QApplication::setOrganizationName(QStringLiteral("vor"));
  QApplication::setDesktopFileName(QStringLiteral("scriptbench"));
  int code = 0;
  {
    vor::script::TForm1 window;
    window.show();
    code = QApplication::exec();
  }  // a run still under way has been stopped and its session closed
  // The claims interface stays loaded while the window is open; the Java client's sessions
  // end with the program.
  unloadLodgeline();
  return code;
}
