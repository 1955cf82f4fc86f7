// Response files of a script run: <response folder><base>.resp holding the response list and,
// with control files in use, an empty marker <response folder>control/<base>.resp.
#ifndef KOLENGINE_RESPONSE_WRITER_H_
#define KOLENGINE_RESPONSE_WRITER_H_

#include <string>
#include <string_view>

#include "kolengine/text_lines.h"

namespace kol {

// Name of the marker subfolder (of the link-file and the response folders).
inline constexpr std::string_view kControlFolder = "control/";

// `base` of a script file name: the name without its folder and without the text from its
// last dot ("a.b.klf" gives "a.b").
std::string ScriptBaseName(std::string_view script_file_name);

// Writes the response of a script. `response_dir` ends in '/'. Saves `lines` to
// <response_dir><base>.resp (replacing an existing file), empties `lines`, and when
// `use_control_file` creates <response_dir>control/ as needed and writes the empty marker.
// Returns false when the response or the marker could not be written (nothing is logged; when
// the response itself fails `lines` is left as it was).
bool WriteResponse(LineList& lines, std::string_view script_file_name,
                   const std::string& response_dir, bool use_control_file);

// A response that could not be saved (a full or read-only response folder) must not be lost,
// and its script must not run again (it may have lodged a claim). SetAsideScript moves the
// script out of the scan as <script>.failed (unless `keep_script`) and keeps the response text
// beside it as <script>.failed.resp. Returns a text for the log saying where both are; the
// caller logs it together with the response text.
std::string SetAsideScript(const std::string& script_path, const LineList& response,
                           bool keep_script);

// The response of a run that the runner could not finish or that was refused before it
// started: the failed layout with `message` as its script output.
LineList ErrorResponse(const std::string& message);

}  // namespace kol

#endif  // KOLENGINE_RESPONSE_WRITER_H_
