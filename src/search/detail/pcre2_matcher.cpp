#include <array>
#include <cstdint>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "search/detail/pcre2_matcher.h"

namespace quorlix::search::detail {
namespace {

// The JIT stack grows on demand up to this size; a pattern that needs more fails the search
// with the limit text instead of overflowing. Deeply nested or backtracking-heavy patterns are
// the only ones that come near it.
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;

std::string engine_message(int code) {
  std::array<PCRE2_UCHAR, 256> buf{};
  int n = pcre2_get_error_message(code, buf.data(), buf.size());
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
}

struct CodeFree {
  void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct JitStackFree {
  void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};

class Pcre2Matcher final : public Matcher {
 public:
  explicit Pcre2Matcher(std::unique_ptr<pcre2_code, CodeFree> code) : code_(std::move(code)) {
    data_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    std::size_t jit_size = 0;
    if (pcre2_pattern_info(code_.get(), PCRE2_INFO_JITSIZE, &jit_size) == 0 && jit_size > 0) {
      context_.reset(pcre2_match_context_create(nullptr));
      stack_.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
      if (context_ && stack_) pcre2_jit_stack_assign(context_.get(), nullptr, stack_.get());
    }
  }

  Result<std::optional<Span>> find(std::string_view subject, std::size_t from, SubjectEnd end) override {
    has_match_ = false;
    if (!data_) return std::unexpected(std::string("out of memory for the search"));
    std::uint32_t flags = end == SubjectEnd::Cut ? PCRE2_NOTEOL : 0;
    int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, flags,
                         data_.get(), context_.get());
    if (rc == PCRE2_ERROR_NOMATCH) return std::optional<Span>{};
    if (rc < 0) {
      // Run-time limits are the pattern's cost on this text, not a fault of the file.
      return std::unexpected("the search pattern needs more work than allowed on this text (" + engine_message(rc) + ")");
    }
    has_match_ = true;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_.get());
    return std::optional<Span>{Span{ov[0], ov[1]}};
  }

  std::optional<Span> group(std::size_t index) const override {
    if (!has_match_ || index >= pcre2_get_ovector_count(data_.get())) return std::nullopt;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_.get());
    if (ov[2 * index] == PCRE2_UNSET) return std::nullopt;
    return Span{ov[2 * index], ov[2 * index + 1]};
  }

  std::optional<std::size_t> group_number(std::string_view name) const override {
    std::string z(name);
    int n = pcre2_substring_number_from_name(code_.get(), reinterpret_cast<PCRE2_SPTR>(z.c_str()));
    if (n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
  }

 private:
  std::unique_ptr<pcre2_code, CodeFree> code_;
  std::unique_ptr<pcre2_match_data, MatchDataFree> data_;
  std::unique_ptr<pcre2_match_context, MatchContextFree> context_;
  std::unique_ptr<pcre2_jit_stack, JitStackFree> stack_;
  bool has_match_ = false;
};

}  // namespace

Result<std::unique_ptr<Matcher>> compile_pcre2(std::string_view pattern, bool case_sensitive) {
  // \C matches one byte: a match could start or end inside a character, and a replacement
  // would leave broken UTF-8 behind. Refused when compiling, so no search or replace meets it.
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
  if (!case_sensitive) options |= PCRE2_CASELESS;
  int code = 0;
  PCRE2_SIZE offset = 0;
  std::unique_ptr<pcre2_code, CodeFree> re(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &code, &offset, nullptr));
  if (!re && code == PCRE2_ERROR_BACKSLASH_C_CALLER_DISABLED) {
    // The engine's own text ("disabled by the application") tells a user nothing.
    return std::unexpected("invalid search pattern: \\C is not supported: it matches a single byte and can split a character "
                           "(use . for one character) at offset " + std::to_string(offset));
  }
  if (!re) {
    return std::unexpected("invalid search pattern: " + engine_message(code) + " at offset " + std::to_string(offset));
  }
  // Without JIT (a platform that lacks it) the interpreter gives the same matches, only slower.
  (void)pcre2_jit_compile(re.get(), PCRE2_JIT_COMPLETE);
  return std::make_unique<Pcre2Matcher>(std::move(re));
}

}  // namespace quorlix::search::detail
