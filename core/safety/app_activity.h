// Is a desktop application of a given family open? Candidates that name an
// application family are neither measured nor cleaned while it is.
#pragma once

#include "core/platform/running_application_list.h"
#include "core/records/models.h"

namespace dustlark::AppActivity {

// Reads the live application list (ProcfsRunningApplicationList) anew.
bool isRunning(AppFamily family);

// True when some application in `applications` belongs to `family`, compared
// by lower-cased name and bundle folder name:
// - claude: name "claude" or bundle folder "claude.app";
// - codex: name "codex" or "chatgpt", or bundle folder "codex.app" or
//   "chatgpt.app";
// - adobe: name equal to an Adobe application name or beginning with it
//   followed by a space; or bundle folder equal to that name followed by
//   ".app", or beginning with it followed by a space.
// An application without name or bundle folder matches nothing.
bool isRunning(AppFamily family, const RunningApplicationList& applications);

}  // namespace dustlark::AppActivity
