#include "fileio/save.h"

#include "fileio/partial_save.h"
#include "fileio/temp_file.h"
#include "fileio/whole_save.h"

namespace quorlix::fileio {

Result<SaveOutcome> save_document(SaveContext& context, const SaveRequest& request) {
  // Before anything else: the same refusal as an export's.
  if (auto regular = check_regular_target(request.path); !regular) return std::unexpected(regular.error());
  if (request.window) return save_window(context, request);
  return save_whole_file(context, request);
}

}  // namespace quorlix::fileio
