#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "search/detail/pcre2_matcher.h"

namespace quorlix::search::detail {
namespace {

// A JIT match runs on 32 KiB of the thread's own stack until a pattern needs more; only then does
// its matcher make a stack of its own, which grows on demand up to this size, and a pattern that
// needs more still fails the search with the limit text instead of overflowing. Deeply nested or
// backtracking-heavy patterns are the only ones that come near it. Made up front, the 8 MiB
// mapping cost every matcher (one per search worker and page of results) a map and an unmap.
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
struct CompileContextFree {
  void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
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
  }

  Result<std::optional<Span>> find(std::string_view subject, std::size_t from, SubjectEnd end) override {
    has_match_ = false;
    if (!data_) return std::unexpected(std::string("out of memory for the search"));
    std::uint32_t flags = end == SubjectEnd::Cut ? PCRE2_NOTEOL : 0;
    const auto match = [&] {
      return pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, flags, data_.get(),
                         context_.get());
    };
    int rc = match();
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !stack_ && give_jit_stack()) rc = match();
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
  // The matcher's own JIT stack, for the patterns that outgrow the thread's 32 KiB.
  bool give_jit_stack() {
    context_.reset(pcre2_match_context_create(nullptr));
    stack_.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
    if (!context_ || !stack_) {
      context_.reset();
      stack_.reset();
      return false;
    }
    pcre2_jit_stack_assign(context_.get(), nullptr, stack_.get());
    return true;
  }

  std::unique_ptr<pcre2_code, CodeFree> code_;
  std::unique_ptr<pcre2_match_data, MatchDataFree> data_;
  std::unique_ptr<pcre2_match_context, MatchContextFree> context_;
  std::unique_ptr<pcre2_jit_stack, JitStackFree> stack_;
  bool has_match_ = false;
};

// ---- Whether a pattern keeps to one line.
//
// Searching a file in pieces cut at line starts is exact only for patterns whose match attempts
// never read past the line feed that ends their line. Rather than parse the whole grammar, the
// scan below accepts a known list of constructs that cannot match a line feed and refuses
// everything else: a refusal only costs the pieces, never a match.

// General categories a line feed (Cc) is not in.
constexpr std::string_view kLineProperties[] = {"L",  "Lu", "Ll", "Lt", "Lm", "Lo", "L&", "N",  "Nd", "Nl", "No", "M",  "Mn", "Mc",
                                                "Me", "P",  "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "S",  "Sm", "Sc", "Sk", "So"};
// POSIX classes without a line feed.
constexpr std::string_view kLinePosixClasses[] = {"alpha", "digit",  "alnum", "upper", "lower", "word",
                                                  "punct", "xdigit", "graph", "print", "blank"};
// Inline option letters that leave `.` and the line feed alone (s and x are refused).
constexpr std::string_view kLineFlags = "imnJU^-";

class LineScan {
 public:
  explicit LineScan(std::string_view p) : p_(p) {}

  bool run() {
    if (p_.find('\n') != std::string_view::npos) return false;
    while (i_ < p_.size()) {
      const char c = p_[i_];
      if (c == '\\') {
        if (!escape(false)) return false;
      } else if (c == '[') {
        if (!char_class()) return false;
      } else if (c == '(') {
        if (!group()) return false;
      } else {
        ++i_;
      }
    }
    return true;
  }

 private:
  // A \p or \P at i_ (the backslash); accepts only \p of a category in kLineProperties.
  bool property() {
    if (p_[i_ + 1] != 'p' || i_ + 2 >= p_.size()) return false;
    std::string_view name;
    if (p_[i_ + 2] == '{') {
      const std::size_t close = p_.find('}', i_ + 3);
      if (close == std::string_view::npos) return false;
      name = p_.substr(i_ + 3, close - i_ - 3);
      i_ = close + 1;
    } else {
      name = p_.substr(i_ + 2, 1);
      i_ += 3;
    }
    return std::find(std::begin(kLineProperties), std::end(kLineProperties), name) != std::end(kLineProperties);
  }

  // An escape at i_ (the backslash), outside or inside a class. Sets code_ to the character it
  // stands for when it stands for one.
  bool escape(bool in_class) {
    code_.reset();
    if (i_ + 1 >= p_.size()) return false;
    const char e = p_[i_ + 1];
    const bool alnum = (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z') || (e >= '0' && e <= '9');
    if (!alnum) {
      // An escaped punctuation character or a character of its own.
      i_ += 1;
      code_ = next_char();
      return true;
    }
    if (e == 'p' || e == 'P') return property();
    if (e == 'Q') {
      if (in_class) return false;
      const std::size_t end = p_.find("\\E", i_ + 2);
      i_ = end == std::string_view::npos ? p_.size() : end + 2;
      return true;
    }
    if (e == 'N' && (in_class || (i_ + 2 < p_.size() && p_[i_ + 2] == '{'))) return false;
    // Single characters other than a line feed.
    constexpr std::string_view kChars = "aeftr";
    constexpr char32_t kCodes[] = {0x07, 0x1B, 0x0C, 0x09, 0x0D};
    if (const std::size_t k = kChars.find(e); k != std::string_view::npos) {
      code_ = kCodes[k];
      i_ += 2;
      return true;
    }
    // Classes without a line feed, assertions that look at the neighbouring characters, and
    // the markers of a quoted run.
    constexpr std::string_view kOutside = "dwShVNbBAE";
    constexpr std::string_view kInside = "dwShV";
    if ((in_class ? kInside : kOutside).find(e) == std::string_view::npos) return false;
    i_ += 2;
    return true;
  }

  // The UTF-8 character at i_, moving past it.
  char32_t next_char() {
    const auto b = static_cast<unsigned char>(p_[i_]);
    const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    char32_t cp = len == 1 ? b : b & (0x3F >> (len - 1));
    for (std::size_t k = 1; k < len && i_ + k < p_.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(p_[i_ + k]) & 0x3F);
    i_ = std::min(p_.size(), i_ + len);
    return cp;
  }

  // One element of a class at i_: a character (code set) or a set (code none).
  bool class_element(std::optional<char32_t>& code) {
    code.reset();
    if (p_[i_] == '\\') {
      if (!escape(true)) return false;
      code = code_;
      return true;
    }
    if (p_.substr(i_, 2) == "[:" || p_.substr(i_, 2) == "[." || p_.substr(i_, 2) == "[=") {
      const std::size_t close = p_.find(":]", i_ + 2);
      if (p_[i_ + 1] != ':' || close == std::string_view::npos) return false;
      const std::string_view name = p_.substr(i_ + 2, close - i_ - 2);
      i_ = close + 2;
      return std::find(std::begin(kLinePosixClasses), std::end(kLinePosixClasses), name) != std::end(kLinePosixClasses);
    }
    code = next_char();
    return true;
  }

  // A class at i_ (the bracket). A negated class matches a line feed; a range is checked by
  // its ends.
  bool char_class() {
    ++i_;
    if (i_ < p_.size() && p_[i_] == '^') return false;
    bool first = true;
    while (i_ < p_.size()) {
      if (p_[i_] == ']' && !first) {
        ++i_;
        return true;
      }
      first = false;
      std::optional<char32_t> low;
      if (!class_element(low)) return false;
      if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
        ++i_;
        std::optional<char32_t> high;
        if (!class_element(high)) return false;
        // A range from or to a set is a literal hyphen to the engine (or an error); a range of
        // characters must not reach across the line feed.
        if (low && high && *low <= U'\n' && *high >= U'\n') return false;
      }
    }
    return false;  // unterminated: the engine refuses it anyway
  }

  // A group opening at i_. Refused: backtracking verbs and option settings (*...), callouts,
  // and the inline options s (dot matches a line feed) and x (a pattern this scan would misread).
  bool group() {
    ++i_;
    if (i_ >= p_.size()) return true;
    if (p_[i_] == '*') return false;
    if (p_[i_] != '?') return true;
    ++i_;
    if (i_ >= p_.size()) return false;
    const char c = p_[i_];
    if (c == '#') {
      const std::size_t close = p_.find(')', i_);
      i_ = close == std::string_view::npos ? p_.size() : close + 1;
      return true;
    }
    if (std::string_view(":=!>|('&R+").find(c) != std::string_view::npos || (c >= '0' && c <= '9')) return true;
    if (c == '<' || c == 'P') return true;  // lookbehind, a named group, a named reference or call
    // Inline options, alone or starting a group.
    std::size_t j = i_;
    while (j < p_.size() && kLineFlags.find(p_[j]) != std::string_view::npos) ++j;
    if (j > i_ && j < p_.size() && (p_[j] == ')' || p_[j] == ':')) {
      if (p_[i_] == '-' && j == i_ + 1) return false;
      i_ = j;
      return true;
    }
    if (c == '-' && i_ + 1 < p_.size() && p_[i_ + 1] >= '0' && p_[i_ + 1] <= '9') return true;  // a relative call
    return false;
  }

  std::string_view p_;
  std::size_t i_ = 0;
  std::optional<char32_t> code_;  // the character the last escape stands for, if one
};

}  // namespace

Result<std::unique_ptr<Matcher>> compile_pcre2(std::string_view pattern, bool case_sensitive, Anchors anchors) {
  // \C matches one byte: a match could start or end inside a character, and a replacement
  // would leave broken UTF-8 behind. Refused when compiling, so no search or replace meets it.
  // A back reference to a group that took no part matches the empty string, as it does in the
  // editor's own search (JavaScript), rather than failing.
  // Line anchors are those of every line, as in an editor's search, the last line (after a final
  // line break) included; a line ends at a CR, an LF or a CRLF, which is one break: `.` matches
  // neither half of it.
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C | PCRE2_MATCH_UNSET_BACKREF;
  options |= anchors == Anchors::Lines ? PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX : PCRE2_DOLLAR_ENDONLY;
  if (!case_sensitive) options |= PCRE2_CASELESS;
  const std::unique_ptr<pcre2_compile_context, CompileContextFree> context(pcre2_compile_context_create(nullptr));
  if (!context) return std::unexpected(std::string("out of memory for the search"));
  // A pattern judging a piece of text whole keeps the engine's own line breaks.
  if (anchors == Anchors::Lines) pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
  int code = 0;
  PCRE2_SIZE offset = 0;
  std::unique_ptr<pcre2_code, CodeFree> re(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &code, &offset, context.get()));
  if (!re && code == PCRE2_ERROR_BACKSLASH_C_CALLER_DISABLED) {
    // The engine's own text ("disabled by the application") tells a user nothing.
    return std::unexpected(
        "invalid search pattern: \\C is not supported: it matches a single byte and can split a character "
        "(use . for one character) at offset " +
        std::to_string(offset));
  }
  if (!re) {
    return std::unexpected("invalid search pattern: " + engine_message(code) + " at offset " + std::to_string(offset));
  }
  // Without JIT (a platform that lacks it) the interpreter gives the same matches, only slower.
  (void)pcre2_jit_compile(re.get(), PCRE2_JIT_COMPLETE);
  return std::make_unique<Pcre2Matcher>(std::move(re));
}

bool pcre2_pattern_stays_in_line(std::string_view pattern) { return LineScan(pattern).run(); }

}  // namespace quorlix::search::detail
