/*
 * Holds the platform-independent part of the host: one-shot replies, window permission globs, the
 * busy counter, channels, the per-run invoke key, event listeners, and the path a page message
 * takes into the back end. A raw page message is read at once on the main thread when it is short,
 * or queued to a per-window worker that parses it and posts it back in order. Either way it
 * reaches handle_page_message, which checks key, origin and window, then sends plugin: commands to
 * answer_host_command and all others to the invoke handler. Events and channel messages are shown
 * to on_emit or on_channel first, then posted, so page callbacks run on the main thread.
 */
#include "host/host.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>

#include "core/bounded_json.h"

namespace quorlix::host {

bool is_export_label(std::string_view label) { return label.starts_with(kExportLabelPrefix); }

// ---------------------------------------------------------------- Reply

Reply::Reply(Sink sink) : slot_(std::make_shared<Slot>()) { slot_->sink = std::move(sink); }

// All copies of a Reply share one slot. The first resolve wins the compare-exchange, moves the
// sink out and calls it, so the sink runs at most once even across threads. A second answer aborts
// debug builds and is ignored otherwise, and a Reply without a slot ignores every answer.
void Reply::resolve(Result<Json> result) const {
  if (!slot_) return;
  bool expected = false;
  if (!slot_->done.compare_exchange_strong(expected, true)) {
#ifndef NDEBUG
    std::fputs("quorlix: a page call was answered twice\n", stderr);
    std::abort();
#endif
    return;
  }
  // Moving the sink out releases its captures once this call ends.
  auto sink = std::move(slot_->sink);
  if (sink) sink(std::move(result));
}

bool Reply::answered() const { return slot_ && slot_->done.load(); }

// ---------------------------------------------------------------- permissions

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher for "*" and "?"; labels are short, so backtracking stays cheap.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  // For example, pattern a*c against abxc: a matches, then * records star=1 and mark=1. c then
  // fails on b and on x, each time retrying one text position further, until it matches at t=3 and
  // the pattern is used up, giving true.
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match the empty rest of the text.
  return p == pattern.size();
}

// Grants under one key accumulate rather than replace each other.
void PermissionTable::grant(std::string key, Grant grant) { table_[std::move(key)].push_back(std::move(grant)); }

// An unknown key is denied. A known key is allowed when any pattern of any grant matches the
// label.
bool PermissionTable::allows(std::string_view key, std::string_view window_label) const {
  auto it = table_.find(key);
  if (it == table_.end()) return false;
  for (const auto& g : it->second)
    for (const auto& pattern : g.window_patterns)
      if (glob_match(pattern, window_label)) return true;
  return false;
}

// ---------------------------------------------------------------- activity

Activity::Activity(std::shared_ptr<std::atomic<int>> counter) : counter_(std::move(counter)) {
  // The counter stays raised for exactly the Activity's lifetime. A null counter has no effect.
  if (counter_) counter_->fetch_add(1);
}
Activity::~Activity() {
  if (counter_) counter_->fetch_sub(1);
}

// ---------------------------------------------------------------- channels

Result<std::uint32_t> parse_channel(std::string_view text) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  auto fail = [&] {
    return std::unexpected("invalid channel value `" + quoted_input(text) + "`, expected a string in the `__CHANNEL__:ID` format");
  };
  // Accepts the prefix, an optional '+' and decimal digits that fit a uint32. For example,
  // "__CHANNEL__:+42" gives 42, while "__CHANNEL__:-1", trailing text or a value past 4294967295
  // fail.
  if (!text.starts_with(prefix)) return fail();
  auto digits = text.substr(prefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return fail();
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return fail();
  return value;
}

// next_ is shared, so copies of a Channel draw from one index counter.
Channel::Channel(Host& host, std::string label, std::uint32_t id)
    : host_(&host), label_(std::move(label)), id_(id), next_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

void Channel::send(Json message) {
  // Indexes run 0, 1, 2 in send order, and end() takes the next index after the last message.
  auto index = next_->fetch_add(1);
  host_->channel_post(label_, id_, Json{{"index", index}, {"message", std::move(message)}});
}

void Channel::end() {
  auto index = next_->fetch_add(1);
  host_->channel_post(label_, id_, Json{{"index", index}, {"end", true}});
}

// ---------------------------------------------------------------- keys

std::string random_invoke_key() {
  // 16 random bytes become 32 lowercase hex characters. The process aborts if the bytes cannot be
  // read.
  unsigned char bytes[16];
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  if (!urandom.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
    std::fputs("quorlix: cannot read /dev/urandom for the invoke key\n", stderr);
    std::abort();
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) key += hex[b >> 4], key += hex[b & 15];
  return key;
}

// Every byte up to the longer length is compared without an early exit, so the loop's length does
// not depend on where the keys differ. A length mismatch alone makes them unequal.
bool keys_equal(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

// ---------------------------------------------------------------- Host

Host::Host() : main_thread_(std::this_thread::get_id()), runtime_(std::make_unique<TaskRuntime>()) {}
Host::~Host() = default;

Activity Host::activity() { return Activity(busy_); }

bool Host::has_window(std::string_view label) const {
  for (const auto& l : webview_labels())
    if (l == label) return true;
  return false;
}

void Host::post(std::function<void()> fn) { post_impl(std::move(fn)); }

void Host::on_emit(const std::optional<std::string>&, std::string_view, const Json&) {}
void Host::on_channel(std::string_view, std::uint32_t, const Json&) {}

// The observer sees the event at once on the caller's thread, and delivery to listeners is posted
// to the main thread.
void Host::emit_all(std::string_view event, Json payload) {
  on_emit(std::nullopt, event, payload);
  post([this, event = std::string(event), payload = std::move(payload)] { deliver_event_now(std::nullopt, event, payload); });
}

void Host::emit_to(std::string_view label, std::string_view event, Json payload) {
  std::optional<std::string> target{std::string(label)};
  on_emit(target, event, payload);
  post([this, target, event = std::string(event), payload = std::move(payload)] { deliver_event_now(target, event, payload); });
}

// With a target, only that window's listeners are called. Each callback receives the event name,
// its listener id and the payload.
void Host::deliver_event_now(const std::optional<std::string>& target, const std::string& event, const Json& payload) {
  for (auto& [label, events] : listeners_) {
    if (target && label != *target) continue;
    auto it = events.find(event);
    if (it == events.end()) continue;
    for (auto [id, callback] : it->second)
      call_page_callback_impl(label, callback, Json{{"event", event}, {"id", id}, {"payload", payload}});
  }
}

// The channel number serves as the page callback id.
void Host::channel_post(std::string label, std::uint32_t channel, Json message) {
  on_channel(label, channel, message);
  post([this, label = std::move(label), channel, message = std::move(message)] { call_page_callback_impl(label, channel, message); });
}

bool Host::has_listener(std::string_view label, std::string_view event) const {
  auto w = listeners_.find(label);
  if (w == listeners_.end()) return false;
  auto e = w->second.find(std::string(event));
  // unlisten can leave an event with an empty id map, which counts as no listener.
  return e != w->second.end() && !e->second.empty();
}

void Host::forget_window(std::string_view label) {
  if (auto it = listeners_.find(label); it != listeners_.end()) listeners_.erase(it);
}

void Host::deliver_window_event(const WindowEvent& event) {
  if (window_event_handler_) window_event_handler_(*this, event);
  // The handler sees Destroyed before the window's listeners are dropped.
  if (event.kind == WindowEventKind::Destroyed) forget_window(event.label);
}

void Host::deliver_run_event(const RunEvent& event) {
  if (run_event_handler_) run_event_handler_(*this, event);
}

// Without a builder there is no menu and the call succeeds. A builder error is returned without
// installing anything.
Result<void> Host::build_menu() {
  if (!menu_builder_) return {};
  auto bar = menu_builder_(*this);
  if (!bar) return std::unexpected(bar.error());
  return menu_->install(*bar);
}

void Host::deliver_menu_event(std::string_view id) {
  if (menu_event_handler_) menu_event_handler_(*this, id);
}

void Host::run_setup_hook() {
  if (setup_hook_) setup_hook_(*this);
}

void Host::handle_page_message(PageMessage message) {
  auto refuse = [&](std::string text) { message.reply.resolve(std::unexpected(std::move(text))); };
  // The checks run in order: key, then origin, then export window. The first one that fails
  // answers the call.
  if (!keys_equal(message.key, invoke_key_)) return refuse("the call did not carry this run's invoke key");
  if (!message.origin_uri.starts_with(kPageOrigin)) return refuse("only the Quorlix page may call the back end");
  if (is_export_label(message.window)) return refuse("export views may not call the back end");

  CommandCall call{std::move(message.command), std::move(message.payload), std::move(message.window), std::move(message.reply)};
  if (call.command.starts_with("plugin:")) {
    // A plugin: command also needs a grant for that command whose pattern matches the calling
    // window.
    if (!permissions_.allows(call.command, call.window))
      return call.reply.resolve(std::unexpected(quoted_input(call.command) + " not allowed on window " + quoted_input(call.window)));
    return answer_host_command(call);
  }
  // The busy count covers the whole life of the call, so the headless loop waits for tasks.
  auto activity = std::make_shared<Activity>(busy_);
  auto reply = call.reply;
  // The wrapper's sink holds the Activity, so the busy count stays raised until resolve releases
  // that sink after answering.
  call.reply = Reply([reply, activity](Result<Json> r) { reply.resolve(std::move(r)); });
  std::string name = call.command;
  auto outer = call.reply;
  // outer keeps a handle on the wrapper in case the handler takes call.reply. A false result means
  // the command is unknown, and outer answers "not found".
  bool known = invoke_handler_ && invoke_handler_(call);
  if (!known) outer.resolve(std::unexpected("Command " + quoted_input(name) + " not found"));
}

namespace {

// A page's message read into a call, or the answer of one that does not read.
struct Unreadable {
  Reply reply;
  std::string text;
};
using ReadMessage = std::variant<PageMessage, Unreadable>;

ReadMessage read_page_message(RawPageMessage raw) {
  auto parsed = parse_page_json(raw.text);
  raw.text = std::string();  // the call keeps what it needs; no second copy of a long text
  // Too-deep JSON keeps the parser's own text. Every other failure, or a message without a string
  // cmd, answers "malformed page call".
  if (!parsed && parsed.error().kind == JsonReadFault::Kind::too_deep) return Unreadable{std::move(raw.reply), parsed.error().text};
  if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string())
    return Unreadable{std::move(raw.reply), "malformed page call"};
  Json& message = *parsed;
  Payload payload;
  // A bytes array becomes Bytes, with non-unsigned elements read as 0. Otherwise args is taken as
  // is, and without either the payload is an empty object.
  if (message.contains("bytes") && message["bytes"].is_array()) {
    Bytes bytes;
    for (const auto& b : message["bytes"]) bytes.push_back(b.is_number_unsigned() ? b.get<std::uint8_t>() : 0);
    payload = std::move(bytes);
  } else if (message.contains("args")) {
    payload = std::move(message["args"]);
  } else {
    payload = Json::object();
  }
  // A missing or non-string key is read as an empty string.
  std::string key = message.contains("key") && message["key"].is_string() ? message["key"].get<std::string>() : std::string();
  return PageMessage{std::move(key),     std::move(raw.origin_uri), std::move(raw.window), message["cmd"].get<std::string>(),
                     std::move(payload), std::move(raw.reply)};
}

void hand_on(Host& host, ReadMessage read) {
  if (auto* unreadable = std::get_if<Unreadable>(&read)) return unreadable->reply.resolve(std::unexpected(std::move(unreadable->text)));
  host.handle_page_message(std::get<PageMessage>(std::move(read)));
}

}  // namespace

namespace {
// Counts long messages that have been queued but not yet handed on, across every host in the
// process.
std::atomic<std::size_t> long_page_messages_arriving{0};
}  // namespace

bool long_page_message_arriving() { return long_page_messages_arriving.load() > 0; }
void long_page_message_arrives() { long_page_messages_arriving.fetch_add(1); }
void long_page_message_read() { long_page_messages_arriving.fetch_sub(1); }

struct Host::Reading {
  std::mutex mutex;  // guards waiting and worker
  std::deque<RawPageMessage> waiting;
  bool worker = false;  // a worker is reading them
};

// A window with nothing pending reads a message of at most kPageMessageReadOnMain bytes at once. A
// longer message, or any message while that window has some pending, is queued, so a short message
// never overtakes a long one. For example, long L then short S: L queues with unfinished=1, S
// queues behind it with unfinished=2, and the entry goes only after both are handed on.
void Host::receive_page_message(RawPageMessage message) {
  auto it = reads_.find(message.window);
  if (it == reads_.end() && message.text.size() <= kPageMessageReadOnMain) return hand_on(*this, read_page_message(std::move(message)));
  // The entry holds an Activity, keeping the host busy while the window has reads pending.
  if (it == reads_.end()) it = reads_.emplace(message.window, WindowReads{std::make_shared<Reading>(), 0, activity()}).first;
  auto& window = it->second;
  ++window.unfinished;
  long_page_message_arrives();
  bool start = false;
  {
    std::lock_guard lock(window.reading->mutex);
    window.reading->waiting.push_back(std::move(message));
    // Only the message that finds no worker running starts one.
    start = !std::exchange(window.reading->worker, true);
  }
  if (start) runtime_->spawn([this, reading = window.reading, label = it->first] { read_waiting(reading, label); });
}

// One worker per window at a time reads its messages in arrival order and posts each to the main
// thread in that order, where it is handed on.
void Host::read_waiting(const std::shared_ptr<Reading>& reading, const std::string& window) {
  for (;;) {
    RawPageMessage raw;
    {
      std::lock_guard lock(reading->mutex);
      // The worker flag is cleared under the lock, so a message pushed after this point starts a
      // new worker.
      if (reading->waiting.empty()) {
        reading->worker = false;
        return;
      }
      raw = std::move(reading->waiting.front());
      reading->waiting.pop_front();
    }
    // Parsing happens on the worker thread. Posting one message at a time keeps arrival order on
    // the main thread.
    post([this, window, read = read_page_message(std::move(raw))]() mutable {
      // Before the call is dispatched: work that gives way to arriving calls must not see its own.
      long_page_message_read();
      hand_on(*this, std::move(read));
      // Once none is left, the window's next short message is read at once again.
      if (auto it = reads_.find(window); it != reads_.end() && --it->second.unfinished == 0) reads_.erase(it);
    });
  }
}

namespace {
// Returns null when the payload is bytes, is not an object, or lacks the key.
const Json* arg(const CommandCall& call, const char* key) {
  const auto* json = std::get_if<Json>(&call.payload);
  if (!json || !json->is_object()) return nullptr;
  auto it = json->find(key);
  return it == json->end() ? nullptr : &*it;
}
}  // namespace

void Host::answer_host_command(CommandCall& call) {
  const std::string& c = call.command;
  auto fail = [&](std::string text) { call.reply.resolve(std::unexpected(std::move(text))); };
  if (c == "plugin:event|listen") {
    const Json* event = arg(call, "event");
    const Json* handler = arg(call, "handler");
    if (!event || !event->is_string()) return fail("plugin:event|listen needs an event name");
    // The handler must be a non-negative integer. It is stored as the callback id, and the caller
    // gets back a new listener id from a per-host counter.
    if (!handler || !handler->is_number_integer() || handler->get<std::int64_t>() < 0) return fail("plugin:event|listen needs a handler");
    auto id = next_listener_id_++;
    listeners_[call.window][event->get<std::string>()][id] = handler->get<std::uint32_t>();
    return call.reply.resolve(Json(id));
  }
  if (c == "plugin:event|unlisten") {
    const Json* event = arg(call, "event");
    const Json* id = arg(call, "eventId");
    // unlisten answers null whether or not anything matched.
    if (event && event->is_string() && id && id->is_number_integer()) {
      if (auto w = listeners_.find(call.window); w != listeners_.end())
        if (auto e = w->second.find(event->get<std::string>()); e != w->second.end()) e->second.erase(id->get<std::uint32_t>());
    }
    return call.reply.resolve(Json(nullptr));
  }
  if (c == "plugin:window|close") {
    auto r = request_close(call.window);
    return r ? call.reply.resolve(Json(nullptr)) : fail(r.error());
  }
  if (c == "plugin:window|destroy") {
    auto r = destroy(call.window);
    return r ? call.reply.resolve(Json(nullptr)) : fail(r.error());
  }
  if (c == "plugin:dialog|open" || c == "plugin:dialog|save" || c == "plugin:dialog|message") {
    const Json* options = arg(call, "options");
    // The dialog kind is the text after '|': open, save or message. Missing options become an
    // empty object.
    return dialog_impl(c.substr(c.find('|') + 1), options ? *options : Json::object(), call.window, call.reply);
  }
  // Any other plugin: command is refused here, even when the permission table allowed it.
  fail(c + " not allowed on window " + call.window);
}

}  // namespace quorlix::host
