// Evaluates one script in the web view's JavaScript engine (JavaScriptCore, the engine WebKitGTK
// runs the page in) and prints the global `result`. A script that throws fails the run with its
// error, so a test of the page's logic can be run on the engine users have, beside Vitest's.
//
//   page_in_webkit SCRIPT.js
#include <jsc/jsc.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: page_in_webkit SCRIPT.js\n");
    return 2;
  }
  gchar* raw = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(argv[1], &raw, &length, &error)) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
    return 2;
  }
  const GText source(raw);
  const GObjectPtr<JSCContext> context(jsc_context_new());
  const GObjectPtr<JSCValue> done(
      jsc_context_evaluate_with_source_uri(context.get(), source.get(), static_cast<gssize>(length), argv[1], 1));
  if (JSCException* thrown = jsc_context_get_exception(context.get())) {
    const GText report(jsc_exception_report(thrown));
    std::fprintf(stderr, "%s\n", report.get());
    return 1;
  }
  const GObjectPtr<JSCValue> result(jsc_context_get_value(context.get(), "result"));
  const GText text(jsc_value_to_string(result.get()));
  std::printf("%s\n", text.get());
  return 0;
}
