// The test programs lie in their own folders, not beside the Markdown renderer: every contained
// render in them uses the one the build made.
#include "export/detail/markdown_child.h"

namespace {
const bool renderer_chosen = (quorlix::exporting::detail::use_markdown_renderer(QUORLIX_MARKDOWN_RENDERER), true);
}  // namespace
