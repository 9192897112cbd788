#define PCRE2_CODE_UNIT_WIDTH 8
#include "syntax/detail/regex.h"

#include <pcre2.h>

namespace quorlix::syntax::detail {

struct Regex::State {
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
  ~State() {
    if (match) pcre2_match_data_free(match);
    if (code) pcre2_code_free(code);
  }
};

host::Result<Regex> Regex::compile(std::string_view pattern) {
  auto state = std::make_shared<State>();
  int error = 0;
  PCRE2_SIZE offset = 0;
  state->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (!state->code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    return std::unexpected("regular expression \"" + std::string(pattern) + "\" at offset " +
                           std::to_string(offset) + ": " + reinterpret_cast<const char*>(message));
  }
  // JIT is only a speed-up; without it the interpreter gives the same answers.
  (void)pcre2_jit_compile(state->code, PCRE2_JIT_COMPLETE);
  state->match = pcre2_match_data_create_from_pattern(state->code, nullptr);
  if (!state->match) return std::unexpected(std::string("out of memory for a regular expression"));
  return Regex(std::move(state));
}

bool Regex::search(std::string_view subject) const {
  const char* bytes = subject.data() ? subject.data() : "";
  const int rc = pcre2_match(state_->code, reinterpret_cast<PCRE2_SPTR>(bytes), subject.size(), 0, 0,
                             state_->match, nullptr);
  return rc >= 0;
}

}  // namespace quorlix::syntax::detail
