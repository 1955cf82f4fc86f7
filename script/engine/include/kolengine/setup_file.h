// The setup file wrnkolsvc.inf in the program folder, shared by the three script programs:
// one KEY=value per line, keys matched without regard to letter case, absent keys read as "".
//
// ProgramSettings holds the values derived from it. Both are plain values: copy them freely;
// they are not locked (read them from one thread or after start-up only).
#ifndef KOLENGINE_SETUP_FILE_H_
#define KOLENGINE_SETUP_FILE_H_

#include <string>
#include <string_view>

#include "kolengine/text_lines.h"

namespace kol {

class ProgramLog;

inline constexpr std::string_view kSetupFileName = "wrnkolsvc.inf";

class SetupFile {
 public:
  SetupFile() = default;
  explicit SetupFile(LineList lines) : lines_(std::move(lines)) {}

  // Reads the file; on failure returns false and leaves the list empty.
  bool Load(const std::string& path, std::string* error = nullptr);

  // Value of the first line whose key (text before the first '=') equals `key` ignoring case;
  // "" when none.
  std::string Value(std::string_view key) const;

  const LineList& lines() const { return lines_; }

 private:
  LineList lines_;
};

// True when the value, trimmed of blanks, begins with T, t, Y or y.
bool IsSwitchOn(std::string_view value);

// A folder value with '\' turned into '/' and a '/' appended when it does not end with one
// (so an empty value becomes "/").
std::string FolderSetting(std::string_view value);

struct ProgramSettings {
  bool logging = false;
  std::string log_file;  // LOGDATAFILE as written ('\' turned into '/'); "" = default
  bool use_control_file = false;
  std::string link_file_dir;      // always ends in '/'
  std::string response_dir;       // always ends in '/'
  std::string cert_store = "MY";  // accepted, stored, unused
  char delimiter = ',';
  char qualifier = '"';
  int files_per_cycle = 10;  // FILESPERCYCLE as an integer, 10 when absent or not one
  bool keep_klf = false;

  static ProgramSettings FromSetup(const SetupFile& setup);
};

// Program start: reads <program folder>wrnkolsvc.inf. When it cannot be read, logs
// "ERROR: Setupfile did not load." (the log is still enabled at that point) and goes on with
// an empty setup. Then configures `log` from LOGGING and LOGDATAFILE. `loaded` (optional)
// tells whether the file was read.
SetupFile ReadProgramSetup(const std::string& program_folder, ProgramLog& log,
                           bool* loaded = nullptr);

}  // namespace kol

#endif  // KOLENGINE_SETUP_FILE_H_
