#include "fileio/save.h"

#include "fileio/partial_save.h"
#include "fileio/whole_save.h"

namespace quorlix::fileio {

Result<SaveOutcome> save_document(SaveContext& context, const SaveRequest& request) {
  if (request.window) return save_window(context, request);
  return save_whole_file(context, request);
}

}  // namespace quorlix::fileio
