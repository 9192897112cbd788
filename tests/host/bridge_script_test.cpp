// The bridge the page calls the host through, run in a JavaScript engine of its own: every call
// reaches the host as the JSON text of its message, however it is written out.
#include "host/gtk/bridge_script.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <string>

#include "host/host.h"

namespace quorlix::host {
namespace {

struct ContextFree {
  void operator()(JSCContext* c) const { g_object_unref(c); }
};
struct ValueFree {
  void operator()(JSCValue* v) const { g_object_unref(v); }
};
using Context = std::unique_ptr<JSCContext, ContextFree>;
using Value = std::unique_ptr<JSCValue, ValueFree>;

// A page with the one message handler the bridge looks for, which keeps what is posted.
Context page_with_bridge() {
  Context c(jsc_context_new());
  const std::string page =
      "globalThis.window = globalThis; window.top = window; globalThis.posted = [];"
      "window.webkit = { messageHandlers: { quorlix: { postMessage(text) { posted.push(text);"
      " return Promise.resolve('{\"ok\":null}'); } } } };";
  Value(jsc_context_evaluate(c.get(), page.c_str(), static_cast<gssize>(page.size())));
  const std::string bridge = bridge_script("main", "k\"ey");
  Value(jsc_context_evaluate(c.get(), bridge.c_str(), static_cast<gssize>(bridge.size())));
  return c;
}

std::string evaluate(JSCContext* c, const std::string& code) {
  Value v(jsc_context_evaluate(c, code.c_str(), static_cast<gssize>(code.size())));
  if (JSCException* e = jsc_context_get_exception(c)) return std::string("exception: ") + jsc_exception_get_message(e);
  char* text = jsc_value_to_string(v.get());
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

TEST(BridgeScript, ACallIsPostedAsTheJsonOfItsMessage) {
  // Arguments as the page sends them: a window save with a long line, text that JSON escapes,
  // values left out (undefined, a function) and kept (null), a channel, none at all.
  const char* cases[] = {
      R"({path: "/home/ana/notes ü/app.log", content: "X" + "é{\"id\":1}\u2028".repeat(20000) + "\n\t\\end",
          window: {startLine: 0, endLine: 2, expectedLines: ["a", "é".repeat(30000)], lastLineShownBytes: 16776366},
          format: null, options: undefined, expectedBaseline: {stamp: "77326664:1797495324.830671879:11108416", lossy: false}})",
      R"({query: "a\ud800b", options: {isRegex: true}, startOffset: 0, maxMatches: 200, resume: null, skip: () => 1, n: NaN})",
      R"({onEvent: {toJSON() { return "__CHANNEL__:7"; }}, list: [undefined, () => 1, 3]})",
      "{}",
      "undefined",
      "null",
  };
  for (const char* args : cases) {
    Context c = page_with_bridge();
    const std::string check = std::string("(() => { const args = (") + args +
                              "); window.__QUORLIX_INTERNALS__.invoke('save_file', args);"
                              " const want = JSON.stringify({key: 'k\"ey', cmd: 'save_file', args: args === undefined ? {} : args});"
                              " const got = posted.length === 1 ? posted[0] : String(posted.length) + ' posts';"
                              " if (got === want) return 'same'; let i = 0; while (got[i] === want[i]) ++i;"
                              " return 'at ' + i + ': ' + got.slice(i, i + 60) + ' against ' + want.slice(i, i + 60); })()";
    EXPECT_EQ(evaluate(c.get(), check), "same") << args;
  }
  Context c = page_with_bridge();
  EXPECT_EQ(evaluate(c.get(),
                     "(() => { window.__QUORLIX_INTERNALS__.invoke('write_bytes', new Uint8Array([0, 7, 255]));"
                     " return posted[0]; })()"),
            R"({"key":"k\"ey","cmd":"write_bytes","bytes":[0,7,255]})");
}

TEST(BridgeScript, EachCallbackGetsWhatTheHostSentItThroughOneFunction) {
  // As the web view runs the function: the body inside an async function of its two arguments.
  // A callback heard once is dropped after it; a number no callback has is ignored.
  const std::string call = "(async function (callback, payload) {" + std::string(deliver_function_body()) + "})";
  const std::string payloads[] = {
      R"({"event":"file-changed","id":3,"payload":{"path":"/home/ana/notes ü 日本 🚀 /app.log","error":null}})",
      R"({"event":"line-index-progress","id":4,"payload":{"linesIndexed":18446744073709551615,"percent":99.5,"line":"a\u2028b</script>\"\n"}})",
      R"({"event":"x","id":5,"payload":"\ufffd"})",
  };
  for (const auto& payload : payloads) {
    Context c = page_with_bridge();
    const std::string text = Json(payload).dump();
    const std::string check =
        "const got = [], q = window.__QUORLIX_INTERNALS__;"
        " const each = q.transformCallback((p) => got.push(['each', p]));"
        " const once = q.transformCallback((p) => got.push(['once', p]), true);"
        " for (const id of [each, once, once, 999]) " +
        call + "(id, " + text +
        ");"
        " JSON.stringify(got) === JSON.stringify([['each', JSON.parse(" +
        text + ")], ['once', JSON.parse(" + text + ")]]) ? 'same' : JSON.stringify(got)";
    EXPECT_EQ(evaluate(c.get(), check), "same") << payload;
  }
  // A page without the bridge (another site in the view) is left alone.
  Context bare(jsc_context_new());
  evaluate(bare.get(), "globalThis.window = globalThis; globalThis.failed = false; " + call + "(1, '{}').catch(() => { failed = true; })");
  EXPECT_EQ(evaluate(bare.get(), "failed ? 'failed' : 'quiet'"), "quiet");
}

}  // namespace
}  // namespace quorlix::host
