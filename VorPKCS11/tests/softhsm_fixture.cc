/*
 * Sets up a private SoftHSM2 configuration under a chosen folder and drives the softhsm2-util and
 * pkcs11-tool command-line tools through RunCommand. Start wipes and recreates the softhsm folder,
 * writes a configuration that keeps file-backed tokens there, and exports SOFTHSM2_CONF. It also
 * stores the folder in a function-local static that Folder returns. InitToken and DeleteToken work
 * on tokens by label and serial, and they rely on Start having set the configuration first.
 */
#include "softhsm_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "cert_fixtures.h"

namespace vortest {

namespace {

// Held in a function-local static, so it is built on first call and not during static
// initialisation; it stays empty until Start runs.
std::string& FolderSlot() {
  static std::string folder;
  return folder;
}

}  // namespace

void SoftHsm::Start(const std::string& folder) {
  const std::string root = folder + "/softhsm";
  const std::string tokens = root + "/tokens";
  // Clears what an earlier run left behind, because mkdir fails when the folder already exists.
  RunCommand("rm -rf '" + root + "'");
  if (::mkdir(root.c_str(), 0700) != 0 || ::mkdir(tokens.c_str(), 0700) != 0) {
    throw std::runtime_error("cannot make " + tokens);
  }
  const std::string conf = root + "/softhsm2.conf";
  std::ofstream out(conf);
  out << "directories.tokendir = " << tokens << "\nobjectstore.backend = file\nlog.level = ERROR\n";
  out.close();
  ::setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  FolderSlot() = root;
}

const std::string& SoftHsm::Folder() { return FolderSlot(); }

std::string SoftHsm::InitToken(const std::string& label, const std::string& pin) {
  if (RunCommand("softhsm2-util --init-token --free --label '" + label + "' --so-pin " + kSoPin +
                 " --pin '" + pin + "' >/dev/null 2>&1") != 0) {
    return "";
  }
  std::string slots;
  RunCommand("softhsm2-util --show-slots 2>/dev/null", &slots);
  // Blocks of "Serial number:" then "Label:" per token.
  std::string serial;
  size_t at = 0;
  // Takes each "Serial number:" value and then the next "Label:" value, both with trailing spaces
  // trimmed. The last serial whose label matches exactly is kept, and the result stays "" when
  // none match.
  while ((at = slots.find("Serial number:", at)) != std::string::npos) {
    // The offsets 14 and 6 (further down) are the lengths of "Serial number:" and "Label:", so
    // each search starts just past its tag.
    const size_t value = slots.find_first_not_of(' ', at + 14);
    const size_t end = slots.find('\n', value);
    std::string candidate = slots.substr(value, end - value);
    while (!candidate.empty() && candidate.back() == ' ') candidate.pop_back();
    const size_t label_at = slots.find("Label:", end);
    if (label_at == std::string::npos) break;
    const size_t label_value = slots.find_first_not_of(' ', label_at + 6);
    std::string found = slots.substr(label_value, slots.find('\n', label_value) - label_value);
    while (!found.empty() && found.back() == ' ') found.pop_back();
    if (found == label) serial = candidate;
    at = end;
  }
  return serial;
}

bool SoftHsm::DeleteToken(const std::string& serial) {
  return RunCommand("softhsm2-util --delete-token --serial '" + serial + "' >/dev/null 2>&1") == 0;
}

int Pkcs11Tool(const std::string& arguments, std::string* out) {
  return RunCommand(
      std::string("pkcs11-tool --module ") + kSoftHsmModule + " " + arguments + " 2>&1", out);
}

}  // namespace vortest
