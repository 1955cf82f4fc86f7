/*
 * Reads the setup file as key=value lines, turns chosen keys into ProgramSettings and points the
 * program log at the configured file. ReadProgramSetup loads the file, logs a failed load to the
 * default log file, then builds the settings, from an empty line list after a failure, and
 * configures the log from them.
 */
#include "kolengine/setup_file.h"

#include "kolengine/program_log.h"
#include "kolengine/script_syntax.h"
#include "platform/paths.h"

namespace kol {

bool SetupFile::Load(const std::string& path, std::string* error) {
  lines_.clear();
  return LoadLinesFile(path, &lines_, error);
}

// Compares the text before the first '=' with key, ignoring ASCII case and without trimming, and
// returns everything after that '='; the first match wins and a missing key gives an empty text.
std::string SetupFile::Value(std::string_view key) const {
  for (const std::string& line : lines_) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (EqualsIgnoreCase(std::string_view(line).substr(0, eq), key)) return line.substr(eq + 1);
  }
  return {};
}

// Only the first non-blank character counts: "True", "yes" and " t" are on, "0" and an empty value
// are off.
bool IsSwitchOn(std::string_view value) {
  const std::string_view trimmed = TrimBlanks(value);
  if (trimmed.empty()) return false;
  const char c = trimmed.front();
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

std::string FolderSetting(std::string_view value) {
  std::string folder = vor::platform::ToNativeSeparators(value);
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

ProgramSettings ProgramSettings::FromSetup(const SetupFile& setup) {
  ProgramSettings settings;
  settings.logging = IsSwitchOn(setup.Value("LOGGING"));
  settings.log_file = vor::platform::ToNativeSeparators(setup.Value("LOGDATAFILE"));
  settings.use_control_file = IsSwitchOn(setup.Value("USECONTROLFILE"));
  settings.link_file_dir = FolderSetting(setup.Value("LINKFILEDIR"));
  settings.response_dir = FolderSetting(setup.Value("RESPONSEDIR"));
  const std::string cert_store = setup.Value("CERTSTORE");
  if (!cert_store.empty()) settings.cert_store = cert_store;
  const std::string delimiter(TrimBlanks(setup.Value("ALTDELIMITER")));
  if (!delimiter.empty()) settings.delimiter = delimiter.front();
  const std::string qualifier(TrimBlanks(setup.Value("TEXTQUALIFIER")));
  if (!qualifier.empty()) settings.qualifier = qualifier.front();
  // ParseScriptInteger rejects trailing spaces, so "5 " falls back to 10 like a missing key.
  const std::optional<int32_t> per_cycle = ParseScriptInteger(setup.Value("FILESPERCYCLE"));
  settings.files_per_cycle = per_cycle ? *per_cycle : 10;
  settings.keep_klf = IsSwitchOn(setup.Value("KEEPKLF"));
  return settings;
}

SetupFile ReadProgramSetup(const std::string& program_folder, ProgramLog& log, bool* loaded) {
  SetupFile setup;
  const bool ok = setup.Load(vor::platform::JoinPath(program_folder, kSetupFileName));
  if (!ok) {
    // Reported before the setup could say anything about logging: to the default file.
    log.Configure(true, vor::platform::JoinPath(program_folder, kDefaultLogFileName));
    log.Log("ERROR: Setupfile did not load.");
  }
  if (loaded) *loaded = ok;
  const ProgramSettings settings = ProgramSettings::FromSetup(setup);
  std::string log_file = settings.log_file;
  if (log_file.empty()) log_file = vor::platform::JoinPath(program_folder, kDefaultLogFileName);
  // After a failed load the empty setup turns logging off here, so only the load error reaches the
  // default log.
  log.Configure(settings.logging, log_file);
  return setup;
}

}  // namespace kol
