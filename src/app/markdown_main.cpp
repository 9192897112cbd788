// quorlix-markdown: renders one export's Markdown body for the program, under the limits it is
// given, so that a document whose parse runs away takes nothing of the program with it
// (export/detail/markdown_child.h).
#include "export/export.h"

int main(int argc, char** argv) { return quorlix::exporting::run_markdown_renderer(argc, argv); }
