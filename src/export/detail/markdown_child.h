// The Markdown renderer's process as both sides see it: what the parent sends on the child's
// standard input, the limits it runs under, and where the program finds it.
//
//   quorlix-markdown --render <CPU seconds> <address-space bytes>
//
// Standard input: the number of width items on a line, then one line per item ("-" for none,
// else its widths as shortest round-trip decimals separated by spaces), then the Markdown
// source to the end. Standard output: the body as render_markdown makes it. Exit status 0; 2
// for a wrong command line or input. Running out of time or memory kills it (a signal); so
// may another program (kill -9, the out-of-memory killer), which the parent tells apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "export/export.h"

namespace quorlix::exporting::detail {

inline constexpr const char* kMarkdownRendererName = "quorlix-markdown";

// Whether the renderer limits its address space. Not in a build with a sanitizer, whose shadow
// memory alone maps terabytes of it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceLimited = false;
#else
inline constexpr bool kAddressSpaceLimited = true;
#endif

// What the child is given to live on: CPU seconds and bytes of address space.
struct RenderLimits {
  std::uint64_t cpu_seconds;
  std::uint64_t address_space;
};
[[nodiscard]] RenderLimits render_limits(std::size_t source_bytes, std::chrono::seconds deadline);
// Whether a renderer that ended by `signal`, having used `cpu` of CPU time, was ended by its
// limits (the document is too complex) rather than killed from outside.
[[nodiscard]] bool ended_by_limits(int signal, std::chrono::microseconds cpu, const RenderLimits& limits);

// The child's standard input for a render.
[[nodiscard]] std::string encode_render_input(std::string_view source, const TableWidths& widths);
// Its inverse: the widths, and where the source starts in `input`; nothing when malformed.
struct RenderInput {
  TableWidths widths;
  std::size_t source_at = 0;
};
[[nodiscard]] std::optional<RenderInput> decode_render_input(std::string_view input);

// {root}/libexec/quorlix-markdown for a program at {root}/bin/quorlix, else the file beside
// the program (a build tree).
[[nodiscard]] std::string renderer_beside(std::string_view executable);
// The renderer renders use from now on, in place of the one beside the program (tests, whose
// programs lie elsewhere).
void use_markdown_renderer(std::string path);

}  // namespace quorlix::exporting::detail
