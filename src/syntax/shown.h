// The highlights the page holds of one document, as the engine's replies left them: the tokens of
// its last full highlight, then each edit's reply laid over them the way the page lays it.
//
// The page maps its marks through every edit (a mark never grows at either end and goes once it
// is empty) and then drops every mark touching the reply's changed range, ends included, and
// adds every reply token touching it. Knowing what the page holds lets a parse from scratch send
// only where the page is wrong.
//
// Recording an edit only queues its reply: the marks are brought up to date when they are
// compared, which happens when typing pauses, so the keystroke pays nothing for them.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "syntax/engine.h"

namespace quorlix::syntax {

class ShownHighlights {
 public:
  // What the page holds after a full highlight of a text: its tokens.
  void reset(std::vector<HighlightToken> tokens);
  // The page's marks are not known (nothing was sent yet, or too many replies queued): the next
  // comparison finds them wrong everywhere.
  void forget();
  // An edit and the reply the page lays over its marks after mapping them through it.
  void record(const SyntaxEdit& edit, ChangedRange changed, std::vector<HighlightToken> tokens);

  // Compares the page's marks with `fresh`, the tokens of a parse from scratch of the text they
  // belong to: every place they differ lies in the returned range, and the page's marks equal
  // `fresh` once it patches that range with the fresh tokens touching it. None when they
  // already equal it; the whole text when the marks are not known. Queued replies are laid over
  // the marks first, one at a time, asking `stop` between them (what is done stays done); none
  // of this happens when `stop` answers true, and then `stopped` is set.
  struct Comparison {
    bool stopped = false;
    std::optional<ChangedRange> differ;
  };
  Comparison compare(const std::vector<HighlightToken>& fresh, std::uint64_t text_length, const StopCheck& stop);
  // After the page was sent the fresh tokens over `differ`: it holds `fresh`.
  void settle(std::vector<HighlightToken> fresh);

  [[nodiscard]] std::size_t queued() const { return queue_.size(); }

 private:
  struct Reply {
    SyntaxEdit edit;
    ChangedRange changed;
    std::vector<HighlightToken> tokens;
  };
  void lay(const Reply& reply);

  // More queued replies than this while typing never pauses, and the marks are forgotten rather
  // than kept up with: a comparison then resends the whole text's tokens.
  static constexpr std::size_t kMaxQueued = 4096;

  bool known_ = false;
  std::vector<HighlightToken> marks_;  // not empty, sorted by start, end, capture
  std::deque<Reply> queue_;
};

// Whether a token touches a range, ends included: what the page replaces for a reply.
[[nodiscard]] inline bool touches(const HighlightToken& t, ChangedRange range) {
  return t.end_byte >= range.start_byte && t.start_byte <= range.end_byte;
}

}  // namespace quorlix::syntax
