/*
 * Builds the document-start script for one window by filling kBridge's two placeholders. The
 * script acts only in the top frame and only when the quorlix message handler exists; it sends
 * each invoke as one JSON text carrying the key, the command and either args or bytes, and turns
 * the reply's err into a thrown error or returns its ok. Host callbacks reach the page through
 * deliver_function_body, which passes the id that transformCallback handed out to the frozen
 * internals' __deliver.
 */
#include "host/gtk/bridge_script.h"

#include "host/host.h"

namespace quorlix::host {

namespace {
// The key lives only in this closure: page code can call invoke, but cannot read the key to
// talk to the message handler directly (the handler refuses messages without it).
constexpr std::string_view kBridge = R"JS((function () {
  "use strict";
  if (window.top !== window) return;
  const key = @KEY@;
  const label = @LABEL@;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.quorlix;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const callbacks = new Map();
  let nextCallback = 1;

  function transformCallback(fn, once) {
    const id = nextCallback++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function deliver(id, payload) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try {
      entry.fn(payload);
    } catch (e) {
      console.error("[Quorlix] a host callback failed", e);
    }
  }
  // The same text as JSON.stringify(args), an argument at a time: the engine writes one text of
  // tens of megabytes several times slower than its parts (a window save of a 16 MiB line carries
  // it twice, as the text and as the lines it replaces: 2.4 s against 0.5 s).
  function argsText(args) {
    const parts = [];
    for (const name of Object.keys(args)) {
      const text = JSON.stringify(args[name]);
      if (text !== undefined) parts.push(JSON.stringify(name) + ":" + text);
    }
    return "{" + parts.join(",") + "}";
  }
  async function invoke(cmd, args) {
    const head = '{"key":' + JSON.stringify(key) + ',"cmd":' + JSON.stringify(String(cmd));
    let text;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      text = head + ',"bytes":' + JSON.stringify(Array.from(new Uint8Array(args instanceof ArrayBuffer ? args : args.buffer))) + "}";
    } else {
      const plain = args !== null && typeof args === "object" && !Array.isArray(args) && typeof args.toJSON !== "function";
      text = head + ',"args":' + (args === undefined ? "{}" : plain ? argsText(args) : JSON.stringify(args)) + "}";
    }
    // As text both ways: the native side reads a long call off its main thread.
    const answer = await post(text);
    const reply = typeof answer === "string" ? JSON.parse(answer) : answer;
    if (reply && Object.prototype.hasOwnProperty.call(reply, "err")) throw reply.err;
    return reply ? reply.ok : null;
  }
  function convertFileSrc(path, protocol) {
    return (protocol || "asset") + "://localhost/" + encodeURIComponent(path);
  }
  const internals = {
    invoke: invoke,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    convertFileSrc: convertFileSrc,
    metadata: Object.freeze({ currentWindow: Object.freeze({ label: label }) }),
  };
  Object.defineProperty(internals, "__deliver", { value: deliver });
  Object.defineProperty(window, "__QUORLIX_INTERNALS__", { value: Object.freeze(internals), writable: false, configurable: false });
})();
)JS";

void replace(std::string& s, std::string_view what, const std::string& with) {
  // Only the first occurrence is replaced, and a missing placeholder leaves the text unchanged;
  // kBridge holds each placeholder once.
  auto at = s.find(what);
  if (at != std::string::npos) s.replace(at, what.size(), with);
}
}  // namespace

std::string_view deliver_function_body() {
  // Does nothing where the bridge never installed itself, as in a child frame or a page without
  // the handler. The payload is parsed from JSON first; __deliver ignores an id that is no longer
  // registered and removes a once callback before calling it, so such a callback runs at most
  // once.
  return "const q = window.__QUORLIX_INTERNALS__; if (q) q.__deliver(callback, JSON.parse(payload));";
}

std::string bridge_script(std::string_view label, std::string_view key) {
  std::string s(kBridge);
  // Dumping through Json inserts the value as a quoted string literal with its quotes and
  // backslashes escaped, so a label x"y becomes "x\"y" and the script reads it back unchanged.
  replace(s, "@KEY@", Json(std::string(key)).dump());
  replace(s, "@LABEL@", Json(std::string(label)).dump());
  return s;
}

}  // namespace quorlix::host
