// wrnkolsvc: the script service, run in the foreground (under systemd or by hand). SIGTERM and
// SIGINT stop it, SIGUSR1 pauses and SIGUSR2 continues it.
#include <exception>
#include <iostream>

#include "service_control.h"
#include "wrnkol_service.h"

int main() {
  // First, before any thread exists: the control signals are taken synchronously.
  vor::script::TServiceControl control;
  try {
    vor::script::TWRNKOLService service(control);
    service.ServiceCreate();
    service.ServiceStart();
    service.ServiceExecute();
    service.ServiceStop();
  } catch (const std::exception& failure) {
    std::cerr << "wrnkolsvc: " << failure.what() << '\n';
    return 1;
  }
  return 0;
}
