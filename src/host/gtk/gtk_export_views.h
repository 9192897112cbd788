// The export views on WebKitGTK: scripts evaluated in the view, the view resized and zoomed,
// full-document snapshots cropped and encoded as PNG with cairo, and printing to a PDF file
// through the GTK print system's "Print to File" printer. Main thread only.
#pragma once

#include "host/export_view.h"

namespace quorlix::host {

class GtkHost;

class GtkExportViews final : public ExportViews {
 public:
  explicit GtkExportViews(GtkHost& host) : host_(host) {}

  Result<void> open(ExportViewSpec spec) override;
  void evaluate(std::string_view label, const std::string& script, std::function<void(Result<std::optional<double>>)> answer) override;
  void evaluate_text(std::string_view label, const std::string& script,
                     std::function<void(Result<std::optional<std::string>>)> answer) override;
  void stop_loading(std::string_view label) override;
  void resize(std::string_view label, std::uint32_t width, std::uint32_t height, double scale, std::function<void()> answer) override;
  void snapshot(std::string_view label, double scale, std::uint32_t width, std::uint32_t height,
                std::function<void(Result<Bytes>)> answer) override;
  void print_pdf(std::string_view label, const std::string& path, PdfPage page, std::function<void(Result<void>)> answer) override;

 private:
  GtkHost& host_;
};

}  // namespace quorlix::host
