/*
 * Writes and reads the session file as JSON. The writer builds the text by hand as nested windows
 * and tabs. The reader is a cursor over the text that moves one byte at a time; string, number and
 * literal readers sit under list, map and record readers. Every failure is a Fault holding a byte
 * offset, and only read_session_text turns that offset into a line and column. Tab records are
 * read field by field through commands::read_tab_field, which works on the same Reader, so its
 * position is shared.
 */
#include "shell/detail/session_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

#include "commands/args.h"
#include "core/json.h"
#include "core/result.h"
#include "core/utf8.h"

namespace quorlix::shell::detail {

// ---------------------------------------------------------------- writing

std::string json_string_literal(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string write_session_text(const SessionState& session) {
  std::string out;
  // Each level adds two spaces, so tab fields at level 5 start with ten spaces.
  auto indent = [&](int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); };
  out += "{\n";
  indent(1);
  out += "\"windows\": ";
  if (session.windows.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (std::size_t w = 0; w < session.windows.size(); ++w) {
      const auto& window = session.windows[w];
      indent(2);
      out += "{\n";
      indent(3);
      out += "\"tabs\": ";
      if (window.tabs.empty()) {
        out += "[]";
      } else {
        out += "[\n";
        for (std::size_t t = 0; t < window.tabs.size(); ++t) {
          const auto& tab = window.tabs[t];
          indent(4);
          out += "{\n";
          indent(5);
          // A tab without a path is written as JSON null, which optional_text reads back as an
          // empty optional.
          out += "\"path\": " + (tab.path ? json_string_literal(*tab.path) : std::string("null")) + ",\n";
          indent(5);
          out += "\"cursorLine\": " + std::to_string(tab.cursor_line) + ",\n";
          indent(5);
          out += "\"cursorColumn\": " + std::to_string(tab.cursor_column) + ",\n";
          indent(5);
          out += "\"scrollTop\": " + shortest_f64(tab.scroll_top) + ",\n";
          indent(5);
          out += "\"mode\": " + json_string_literal(tab.mode) + "\n";
          indent(4);
          // Every tab but the last ends with a comma, which next_element demands when the text is
          // read back.
          out += t + 1 < window.tabs.size() ? "},\n" : "}\n";
        }
        indent(3);
        out += "]";
      }
      // The comma separates "tabs" from "activeTabIndex" whether or not the list was empty.
      out += ",\n";
      indent(3);
      out += "\"activeTabIndex\": " + std::to_string(window.active_tab_index) + "\n";
      indent(2);
      out += w + 1 < session.windows.size() ? "},\n" : "}\n";
    }
    indent(1);
    out += "]";
  }
  out += "\n}";
  return out;
}

// ---------------------------------------------------------------- reading

namespace {

// The cause text and the byte offset where it happened; the offset becomes a line and column only
// when the session read ends.
struct Fault {
  std::string cause;
  std::size_t at;  // byte offset the position is computed from
};
template <class T>
using Read = Result<T, Fault>;

// Checked only by skip_value, so it limits how deeply unknown values may nest.
constexpr int kDepthLimit = 128;

class Reader {
 public:
  using Fault = quorlix::shell::detail::Fault;  // the fault type of commands::read_tab_field's sources

  explicit Reader(std::string_view text) : s_(text) {}

  // Skips JSON's four whitespace bytes, then looks at the next byte without using it. It returns
  // nullopt at the end of the text.
  std::optional<unsigned char> peek_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    return peek();
  }
  std::optional<unsigned char> peek() const {
    if (i_ >= s_.size()) return std::nullopt;
    return static_cast<unsigned char>(s_[i_]);
  }
  void eat() { ++i_; }
  [[nodiscard]] std::size_t index() const { return i_; }

  // Syntax faults point past the byte that was looked at; type faults at what was consumed.
  Fault at_peek(std::string cause) const { return {std::move(cause), std::min(s_.size(), i_ + 1)}; }
  // The fault offset is the cursor itself, just past whatever was last consumed.
  Fault here(std::string cause) const { return {std::move(cause), i_}; }

  [[nodiscard]] std::string position_text(std::size_t at) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t k = 0; k < at && k < s_.size(); ++k)
      if (s_[k] == '\n') ++line, line_start = k + 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(at - line_start);
  }

  // ---- scalars

  Read<std::string> string_body() {  // after the opening quote
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) return std::unexpected(here("EOF while parsing a string"));
      // The byte is consumed before it is checked, so faults here point just past the bad byte.
      auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return out;
      // Raw control bytes must be escaped inside strings; other bytes, including every byte of
      // 0x80 and above, are copied as they are.
      if (c < 0x20) return std::unexpected(here("control character (\\u0000-\\u001F) found while parsing a string"));
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) return std::unexpected(here("EOF while parsing a string"));
      char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto cp = hex4();
          if (!cp) return std::unexpected(cp.error());
          std::uint32_t code = *cp;
          // A low surrogate that has no high surrogate before it fails.
          if (code >= 0xDC00 && code <= 0xDFFF) return std::unexpected(here("lone leading surrogate in hex escape"));
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
              // Moves one byte forward, clamped to the text's end, so the fault points past the
              // byte that was checked.
              i_ = std::min(s_.size(), i_ + 1);
              return std::unexpected(here("unexpected end of hex escape"));
            }
            i_ += 2;
            auto low = hex4();
            if (!low) return std::unexpected(low.error());
            if (*low < 0xDC00 || *low > 0xDFFF) return std::unexpected(here("lone leading surrogate in hex escape"));
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          }
          append_utf8(out, code);
          break;
        }
        default: return std::unexpected(here("invalid escape"));
      }
    }
  }

  // A JSON number as the reader sees it: unsigned, negative integer or float.
  Read<Json> number() {
    // Follows JSON's number grammar: an optional minus, then either a lone 0 or digits that do not
    // start with 0, then an optional fraction and an optional exponent. "01", "1." and "1e" all
    // fail.
    std::size_t start = i_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      eat();
    }
    auto digit = [&] { return peek() && *peek() >= '0' && *peek() <= '9'; };
    // Covers a bare "-" and a minus followed by a non-digit.
    if (!digit()) return std::unexpected(at_peek("invalid number"));
    if (peek() == '0') {
      eat();
      if (digit()) return std::unexpected(at_peek("invalid number"));
    } else {
      while (digit()) eat();
    }
    bool is_float = false;
    if (peek() == '.') {
      is_float = true;
      eat();
      if (!digit()) return std::unexpected(at_peek("invalid number"));
      while (digit()) eat();
    }
    if (peek() == 'e' || peek() == 'E') {
      is_float = true;
      eat();
      if (peek() == '+' || peek() == '-') eat();
      if (!digit()) return std::unexpected(at_peek("invalid number"));
      while (digit()) eat();
    }
    std::string literal(s_.substr(start, i_ - start));
    // A literal with no fraction or exponent becomes an unsigned or signed 64-bit integer. If
    // from_chars overflows, as 18446744073709551616 does, it falls back to a double.
    if (!is_float) {
      if (!negative) {
        std::uint64_t u = 0;
        auto [p, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), u);
        if (ec == std::errc()) return Json(u);
      } else {
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
        if (ec == std::errc()) return Json(v);
      }
    }
    double d = std::strtod(literal.c_str(), nullptr);
    // Literals such as 1e400 become infinite under strtod and are rejected rather than stored.
    if (!std::isfinite(d)) return std::unexpected(here("number out of range"));
    return Json(d);
  }

  // Matches the remaining letters one byte at a time. A mismatch fails with the cursor just past
  // the wrong byte.
  Read<void> ident(std::string_view rest) {  // the rest of null, true or false
    for (char expected : rest) {
      if (i_ >= s_.size()) return std::unexpected(here("EOF while parsing a value"));
      if (s_[i_++] != expected) return std::unexpected(here("expected ident"));
    }
    return {};
  }

  // Consumes a scalar to name it in a type fault; containers are named without being read.
  Read<std::string> describe_unexpected() {
    auto p = peek_ws();
    if (!p) return std::unexpected(at_peek("EOF while parsing a value"));
    switch (*p) {
      case 'n':
        eat();
        if (auto r = ident("ull"); !r) return std::unexpected(r.error());
        return std::string("null");
      case 't':
        eat();
        if (auto r = ident("rue"); !r) return std::unexpected(r.error());
        return std::string("boolean `true`");
      case 'f':
        eat();
        if (auto r = ident("alse"); !r) return std::unexpected(r.error());
        return std::string("boolean `false`");
      case '"': {
        eat();
        auto s = string_body();
        if (!s) return std::unexpected(s.error());
        return commands::describe_json(Json(*s));
      }
      case '[': return std::string("sequence");
      case '{': return std::string("map");
      default:
        if (*p == '-' || (*p >= '0' && *p <= '9')) {
          auto n = number();
          if (!n) return std::unexpected(n.error());
          return commands::describe_json(*n);
        }
        return std::unexpected(at_peek("expected value"));
    }
  }

  // Builds the fault after the unexpected scalar has been consumed, so the offset points past it.
  // If naming the value hits a syntax error, that error is returned instead.
  Fault type_fault(std::string_view expected) {
    auto found = describe_unexpected();
    if (!found) return found.error();
    return here("invalid type: " + *found + ", expected " + std::string(expected));
  }

  Read<std::string> text() {
    auto p = peek_ws();
    if (p == '"') {
      eat();
      return string_body();
    }
    return std::unexpected(type_fault("a string"));
  }

  // A leading 'n' can only be null. Any other byte goes through text(), so a number here fails as
  // "expected a string".
  Read<std::optional<std::string>> optional_text() {
    if (peek_ws() == 'n') {
      eat();
      if (auto r = ident("ull"); !r) return std::unexpected(r.error());
      return std::optional<std::string>{};
    }
    auto t = text();
    if (!t) return std::unexpected(t.error());
    return std::optional<std::string>{std::move(*t)};
  }
  // A tab's path is kept as the file holds it, a NUL too: loading finds no file under such a
  // path, so the tab comes back as missing instead of failing the whole session.
  Read<std::optional<std::string>> optional_path() { return optional_text(); }

  // Only non-negative integers pass. A negative integer such as -1 fails as an invalid value, and
  // a float such as 1.5 or 1e2 fails as an invalid type.
  Read<std::uint64_t> u64() {
    auto p = peek_ws();
    if (p && (*p == '-' || (*p >= '0' && *p <= '9'))) {
      auto n = number();
      if (!n) return std::unexpected(n.error());
      if (n->is_number_unsigned()) return n->get<std::uint64_t>();
      if (n->is_number_integer()) return std::unexpected(here(commands::invalid_value(*n, "u64")));
      return std::unexpected(here(commands::invalid_type(*n, "u64")));
    }
    return std::unexpected(type_fault("u64"));
  }

  Read<double> f64() {
    auto p = peek_ws();
    if (p && (*p == '-' || (*p >= '0' && *p <= '9'))) {
      auto n = number();
      if (!n) return std::unexpected(n.error());
      // Integers as well as floats are passed to get<double>; only non-numbers fail here.
      return n->get<double>();
    }
    return std::unexpected(type_fault("f64"));
  }

  // ---- containers

  // Any value, checked and dropped (unknown keys).
  Read<void> skip_value(int depth = 0) {
    auto p = peek_ws();
    if (!p) return std::unexpected(at_peek("EOF while parsing a value"));
    if (*p == '[' || *p == '{') {
      // A container that would sit at depth 128 fails before any of it is read.
      if (depth + 1 >= kDepthLimit) return std::unexpected(at_peek("recursion limit exceeded"));
      if (*p == '[') return list([&] { return skip_value(depth + 1); });
      return map(
          {}, [&](std::size_t) -> Read<void> { return {}; }, depth + 1);
    }
    auto d = describe_unexpected();
    if (!d) return std::unexpected(d.error());
    return {};
  }

  // A list whose elements `element` reads one at a time; `[` must be next.
  Read<void> list(const std::function<Read<void>()>& element) {
    // Consumes the '['. next_element enforces the commas, and end_list consumes the ']' once
    // next_element reports that it is next.
    eat();
    bool first = true;
    for (;;) {
      auto more = next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (auto r = element(); !r) return r;
    }
    return end_list();
  }

  // An object: known fields go to `field` (by index, after the colon), other keys are skipped
  // at `depth`, the object's own nesting. `{` must be next. Duplicate known fields fail.
  Read<void> map(const std::vector<std::string_view>& known, const std::function<Read<void>(std::size_t)>& field, int depth = 0) {
    eat();
    // Only known keys are tracked, so an unknown key may appear more than once and is skipped each
    // time.
    std::vector<bool> seen(known.size(), false);
    bool first = true;
    for (;;) {
      auto p = peek_ws();
      if (!p) return std::unexpected(at_peek("EOF while parsing an object"));
      if (*p == '}') break;
      if (!first) {
        if (*p != ',') return std::unexpected(at_peek("expected `,` or `}`"));
        eat();
        p = peek_ws();
        // A comma directly before '}' is rejected, as JSON requires.
        if (p == '}') return std::unexpected(at_peek("trailing comma"));
      }
      first = false;
      if (!p) return std::unexpected(at_peek("EOF while parsing a value"));
      if (*p != '"') return std::unexpected(at_peek("key must be a string"));
      eat();
      auto key = string_body();
      if (!key) return std::unexpected(key.error());
      auto slot = std::find(known.begin(), known.end(), *key);
      if (slot != known.end() && seen[static_cast<std::size_t>(slot - known.begin())]) {
        Fault f = here("duplicate field `" + *key + "`");
        peek_ws();
        // The offset moves past the whitespace after the key, so the fault points at the colon.
        f.at = i_;
        return std::unexpected(f);
      }
      auto colon = peek_ws();
      if (!colon) return std::unexpected(at_peek("EOF while parsing an object"));
      if (*colon != ':') return std::unexpected(at_peek("expected `:`"));
      eat();
      if (slot == known.end()) {
        // Unknown keys are skipped at this object's own depth, so the depth limit counts from
        // here.
        if (auto r = skip_value(depth); !r) return r;
        continue;
      }
      auto index = static_cast<std::size_t>(slot - known.begin());
      seen[index] = true;
      if (auto r = field(index); !r) return r;
    }
    // The loop exits only when peek_ws has seen '}', so this consumes exactly that byte.
    eat();  // '}'
    return {};
  }

  // A record with `fields` read either from an object or from an array of exactly that many
  // values. `required` says which fields an object must hold.
  Read<void> record(std::string_view name, const std::vector<std::string_view>& fields, const std::vector<bool>& required,
                    const std::function<Read<void>(std::size_t)>& field) {
    auto p = peek_ws();
    if (p == '{') {
      std::vector<bool> got(fields.size(), false);
      // Records which fields were present; the required check runs only after the whole object has
      // been read.
      auto r = map(fields, [&](std::size_t k) {
        got[k] = true;
        return field(k);
      });
      if (!r) return r;
      for (std::size_t k = 0; k < fields.size(); ++k)
        if (required[k] && !got[k]) return std::unexpected(here("missing field `" + std::string(fields[k]) + "`"));
      return {};
    }
    if (p == '[') {
      eat();
      bool first = true;
      // The array form takes exactly fields.size() values in field order. With too many values,
      // end_list meets a comma and then a value, and fails as trailing characters.
      for (std::size_t k = 0; k < fields.size(); ++k) {
        auto more = next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) {
          // For example, [[]] read as WindowState gives "invalid length 1, expected struct
          // WindowState with 2 elements".
          Fault f{"invalid length " + std::to_string(k) + ", expected struct " + std::string(name) + " with " +
                      std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements"),
                  0};
          (void)end_list();
          // The offset is taken after end_list has tried to consume the ']', so it points past the
          // closing bracket.
          f.at = i_;
          return std::unexpected(f);
        }
        if (auto r = field(k); !r) return r;
      }
      return end_list();
    }
    return std::unexpected(type_fault("struct " + std::string(name)));
  }

 private:
  // Returns false at ']' without consuming it, so end_list can consume it. `first` records whether
  // a comma must come before the next element.
  Read<bool> next_element(bool& first) {
    auto p = peek_ws();
    if (!p) return std::unexpected(at_peek("EOF while parsing a list"));
    if (*p == ']') return false;
    if (!first) {
      if (*p != ',') return std::unexpected(at_peek("expected `,` or `]`"));
      eat();
      p = peek_ws();
      if (!p) return std::unexpected(at_peek("EOF while parsing a value"));
      if (*p == ']') return std::unexpected(at_peek("trailing comma"));
    }
    first = false;
    return true;
  }

  Read<void> end_list() {
    auto p = peek_ws();
    if (!p) return std::unexpected(at_peek("EOF while parsing a list"));
    if (*p == ']') {
      eat();
      return {};
    }
    // A stray comma after the last expected element is checked for so the fault can name the
    // trailing comma.
    if (*p == ',') {
      eat();
      if (peek_ws() == ']') return std::unexpected(at_peek("trailing comma"));
    }
    return std::unexpected(at_peek("trailing characters"));
  }

  Read<std::uint32_t> hex4() {
    // When fewer than four bytes remain, the cursor moves to the end so the fault points there.
    if (i_ + 4 > s_.size()) {
      i_ = s_.size();
      return std::unexpected(here("EOF while parsing a string"));
    }
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      // Upper- and lower-case hex digits are both accepted, so "00e9" and "00E9" both give 0xE9.
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::unexpected(here("invalid escape"));
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
  }

  // A view over the caller's text, which must outlive the Reader.
  std::string_view s_;
  std::size_t i_ = 0;
};

Read<TabState> read_tab(Reader& r) {
  // The same fields, order and reader as the page's tab records.
  static const std::vector<std::string_view> fields(std::begin(commands::kTabStateFields), std::end(commands::kTabStateFields));
  // A field is required unless commands::kTabStateOptional lists it. Both tables are built once,
  // on first use.
  static const std::vector<bool> required = [] {
    std::vector<bool> out;
    for (auto field : commands::kTabStateFields)
      out.push_back(std::find(std::begin(commands::kTabStateOptional), std::end(commands::kTabStateOptional), field) ==
                    std::end(commands::kTabStateOptional));
    return out;
  }();
  TabState tab;
  // read_tab_field reads the value for field k itself through the same Reader and stores it in
  // `tab`.
  auto done = r.record("TabState", fields, required, [&](std::size_t k) { return commands::read_tab_field(tab, k, r); });
  if (!done) return std::unexpected(done.error());
  return tab;
}

template <class T>
Read<std::vector<T>> read_list(Reader& r, Read<T> (*element)(Reader&)) {
  std::vector<T> out;
  // Anything other than '[' is consumed as a scalar and reported as "expected a sequence".
  if (r.peek_ws() != '[') return std::unexpected(r.type_fault("a sequence"));
  auto done = r.list([&]() -> Read<void> {
    auto v = element(r);
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

Read<WindowState> read_window(Reader& r) {
  WindowState window;
  // Both fields are required: index 0 is the tab list and index 1 is activeTabIndex, read as an
  // unsigned 64-bit integer.
  auto done = r.record("WindowState", {"tabs", "activeTabIndex"}, {true, true}, [&](std::size_t k) -> Read<void> {
    if (k == 0) {
      auto tabs = read_list<TabState>(r, read_tab);
      if (!tabs) return std::unexpected(tabs.error());
      window.tabs = std::move(*tabs);
      return {};
    }
    auto v = r.u64();
    if (!v) return std::unexpected(v.error());
    window.active_tab_index = *v;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return window;
}

}  // namespace

Result<SessionState> read_session_text(std::string_view text) {
  Reader r(text);
  SessionState session;
  auto fail = [&](const Fault& f) { return std::unexpected(f.cause + r.position_text(f.at)); };
  // Empty or whitespace-only text fails here, before any record is read.
  if (!r.peek_ws()) return fail(r.at_peek("EOF while parsing a value"));
  auto done = r.record("SessionState", {"windows"}, {true}, [&](std::size_t) -> Read<void> {
    auto windows = read_list<WindowState>(r, read_window);
    if (!windows) return std::unexpected(windows.error());
    session.windows = std::move(*windows);
    return {};
  });
  if (!done) return fail(done.error());
  // Only whitespace may follow the top-level record.
  if (r.peek_ws()) return fail(r.at_peek("trailing characters"));
  return session;
}

}  // namespace quorlix::shell::detail
