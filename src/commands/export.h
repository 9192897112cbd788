// File: export.h
// Command bodies of this module, as the dispatcher calls them.
#pragma once

#include "shell/invocation.h"

namespace quorlix::exporter {
Result<Json> cmd_export_document(Invocation& inv);

}  // namespace quorlix::exporter
