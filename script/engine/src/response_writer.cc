/*
 * Writes a script's response lines to a file named after the script, optionally with a copy in a
 * control folder. It also sets aside a failed script together with its response, and builds the
 * fixed error response.
 */
#include "kolengine/response_writer.h"

#include <cstdio>
#include <filesystem>

#include "platform/paths.h"

namespace kol {

std::string ScriptBaseName(std::string_view script_file_name) {
  const std::string name =
      vor::platform::BaseName(vor::platform::ToNativeSeparators(script_file_name));
  const size_t dot = name.rfind('.');
  // Only the last extension is removed, so "in/claims.run.txt" gives "claims.run".
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool WriteResponse(LineList& lines, std::string_view script_file_name,
                   const std::string& response_dir, bool use_control_file) {
  const std::string base = ScriptBaseName(script_file_name);
  const std::string file_name = base + ".resp";
  // Paths are built by plain concatenation, so response_dir must already end with a separator.
  if (!SaveLinesFile(response_dir + file_name, lines)) return false;
  // lines is emptied before the control copy is saved, so that copy holds no lines.
  lines.clear();
  if (!use_control_file) return true;
  const std::string control_dir = response_dir + std::string(kControlFolder);
  std::error_code ec;
  std::filesystem::create_directories(control_dir, ec);
  if (!std::filesystem::is_directory(control_dir, ec)) return false;
  return SaveLinesFile(control_dir + file_name, lines);
}

std::string SetAsideScript(const std::string& script_path, const LineList& response,
                           bool keep_script) {
  std::string where;
  if (!keep_script) {
    const std::string parked = script_path + ".failed";
    where = std::rename(script_path.c_str(), parked.c_str()) == 0
                ? "script kept as " + parked
                : "script could not be renamed to " + parked;
  }
  // The response is saved beside the script whether or not the rename worked.
  const std::string kept = script_path + ".failed.resp";
  std::string error;
  const std::string text = SaveLinesFile(kept, response, &error)
                               ? "response kept as " + kept
                               : "response could not be kept beside it either (" + error + ")";
  // When keep_script is true, only the outcome for the response is reported.
  return where.empty() ? text : where + ", " + text;
}

LineList ErrorResponse(const std::string& message) {
  return {"ERROR", "DEBUG----PRINTED OUTPUT----", "", "DEBUG----SCRIPT  OUTPUT----", message};
}

}  // namespace kol
