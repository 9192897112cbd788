// Owning handles of tree-sitter objects.
#pragma once

#include <memory>

#include <tree_sitter/api.h>

namespace quorlix::syntax::detail {

// Deleters for the unique_ptr aliases below; unique_ptr calls one only for a non-null pointer, so
// each tree-sitter delete function never receives null.
struct ParserDelete {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};
// Freeing a large tree is slow, so parse_afresh moves replaced trees into Leftovers to be freed
// away from the waiting call.
struct TreeDelete {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};
struct QueryDelete {
  void operator()(TSQuery* q) const { ts_query_delete(q); }
};
struct CursorDelete {
  void operator()(TSQueryCursor* c) const { ts_query_cursor_delete(c); }
};

using ParserPtr = std::unique_ptr<TSParser, ParserDelete>;
using TreePtr = std::unique_ptr<TSTree, TreeDelete>;
using QueryPtr = std::unique_ptr<TSQuery, QueryDelete>;
using CursorPtr = std::unique_ptr<TSQueryCursor, CursorDelete>;

}  // namespace quorlix::syntax::detail
