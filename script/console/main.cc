// wrnkolrun: runs one claim script named on the command line and writes its response.
#include <iostream>
#include <string>
#include <vector>

#include "console_runner.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return vor::script::RunConsoleRunner(arguments, std::cout);
}
