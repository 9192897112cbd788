// File: default_app.h
// Command bodies of this module, as the dispatcher calls them.
#pragma once

#include "lib/invocation.h"

namespace quorlix::default_app {
Result<Json> cmd_default_app_status(Invocation& inv);
Result<Json> cmd_make_default_app(Invocation& inv);

}  // namespace quorlix::default_app
