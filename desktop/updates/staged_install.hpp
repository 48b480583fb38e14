// install_staged_update: takes the staged download out of Updates (leaving none, so a failed
// install is not tried again in the run), stops the engine first when asked, and puts the download
// in place of the program file (platform/update_install.hpp). Answers whether it did; a failure is
// logged ("update install failed: {}") and answers false. Blocking: call it off the runtime's
// workers (the blocking pool, or the end of the event loop).
#pragma once

#include "desktop/app/app.hpp"

namespace zav::desktop {

bool install_staged_update(const App& app, bool stop_engine_first);

}  // namespace zav::desktop
