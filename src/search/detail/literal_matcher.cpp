#include <cstring>

#include "search/detail/engine_matchers.h"

namespace quorlix::search::detail {
namespace {

// A case-sensitive literal is a byte search: the needle is valid UTF-8 and starts a character,
// so every place its bytes occur is a match the engine would report too, stray bytes around it
// included. It needs neither compilation nor the engine's per-match work.
class LiteralMatcher final : public Matcher {
 public:
  explicit LiteralMatcher(std::string needle) : needle_(std::move(needle)) {}

  Result<std::optional<Span>> find(std::string_view subject, std::size_t from, SubjectEnd) override {
    last_.reset();
    if (from > subject.size() || subject.size() - from < needle_.size()) return std::optional<Span>{};
    const void* hit = memmem(subject.data() + from, subject.size() - from, needle_.data(), needle_.size());
    if (!hit) return std::optional<Span>{};
    std::size_t start = static_cast<std::size_t>(static_cast<const char*>(hit) - subject.data());
    last_ = Span{start, start + needle_.size()};
    return last_;
  }

  std::optional<Span> group(std::size_t index) const override { return index == 0 ? last_ : std::nullopt; }
  std::optional<std::size_t> group_number(std::string_view) const override { return std::nullopt; }

 private:
  std::string needle_;
  std::optional<Span> last_;
};

}  // namespace

std::unique_ptr<Matcher> make_literal_matcher(std::string needle) { return std::make_unique<LiteralMatcher>(std::move(needle)); }

}  // namespace quorlix::search::detail
