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

}  // namespace kol

#endif  // KOLENGINE_RESPONSE_WRITER_H_
