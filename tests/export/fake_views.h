// A host whose export views are a stand-in: views are window records of the headless host, and
// each step answers as a test tells it to (or never, or drops its answer unanswered). The test
// thread is the main thread; an export runs on a thread of its own while the test pumps.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export/export.h"
#include "host/headless/headless_host.h"

namespace quorlix::exporting::testing {

class FakeViews : public host::ExportViews {
 public:
  explicit FakeViews(host::HeadlessHost& host) : host_(&host) {}

  // What each step does; the defaults make a successful export of a short page.
  enum class Load { finish, never, other_path_then_page, started_only, fail, other_path_fails_then_page };
  Load load = Load::finish;
  std::optional<std::string> refuse_open;
  std::function<Result<std::optional<double>>(const std::string& script, int call)> evaluate_with =
      [](const std::string& script, int) -> Result<std::optional<double>> {
    return std::optional<double>(script == "window.innerHeight" ? 1235.0 : 1234.2);
  };
  // What the page tells it still waits for, when asked; no answer without it.
  std::optional<std::string> still_loading;
  // What the page answers when the pictures it waits for are stopped ("stopped" once its
  // document is in); no answer without it. A stopped load finishes unless told otherwise.
  std::optional<std::string> stop_pictures;
  bool finish_when_stopped = true;
  std::vector<std::string> stopped;
  enum class Answer { yes, drop, never };
  Answer resize_answer = Answer::yes;
  Answer snapshot_answer = Answer::yes;
  Result<Bytes> snapshot_result = Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};
  Answer print_answer = Answer::yes;
  Result<void> print_result;
  std::string pdf_bytes = "%PDF-1.7 fake";
  bool write_pdf = true;

  // What the pipeline asked for.
  std::vector<host::ExportViewSpec> opened;
  std::vector<std::string> scripts;
  struct Resize {
    std::uint32_t width, height;
    double scale;
  };
  std::vector<Resize> resizes;
  struct Shot {
    double scale;
    std::uint32_t width, height;
  };
  std::vector<Shot> shots;
  std::vector<std::string> printed_to;
  std::vector<host::PdfPage> pages;

  Result<void> open(host::ExportViewSpec spec) override {
    if (refuse_open) return std::unexpected(*refuse_open);
    host::WindowSpec window;
    window.label = spec.label;
    window.url = spec.url;
    window.visible = false;
    if (auto made = host_->create_window(window); !made) return made;
    // Only the view keeps the page-load handler (and its sender): the record gets none.
    auto& handler = handlers_[spec.label] = std::move(spec.on_load);
    opened.push_back(spec);
    using host::PageLoad;
    switch (load) {
      case Load::finish: handler(spec.url, PageLoad::finished, {}); break;
      case Load::other_path_then_page:
        handler("file:///elsewhere.html", PageLoad::finished, {});
        handler(spec.url, PageLoad::started, {});
        handler(spec.url, PageLoad::finished, {});
        break;
      case Load::started_only: handler(spec.url, PageLoad::started, {}); break;
      case Load::fail:
        handler(spec.url, PageLoad::started, {});
        handler(spec.url, PageLoad::failed, "Permission denied");
        break;
      case Load::other_path_fails_then_page:
        handler("file:///elsewhere.html", PageLoad::failed, "Not found");
        handler(spec.url, PageLoad::finished, {});
        break;
      case Load::never: break;
    }
    return {};
  }
  void evaluate(std::string_view label, const std::string& script, std::function<void(Result<std::optional<double>>)> answer) override {
    scripts.push_back(script);
    if (!host_->has_window(label)) return;
    answer(evaluate_with(script, static_cast<int>(scripts.size())));
  }
  void evaluate_text(std::string_view label, const std::string& script,
                     std::function<void(Result<std::optional<std::string>>)> answer) override {
    scripts.push_back(script);
    const auto& text = script.find("readyState") != std::string::npos ? stop_pictures : still_loading;
    if (!host_->has_window(label) || !text) return;
    answer(text);
  }
  void stop_loading(std::string_view label) override {
    stopped.emplace_back(label);
    auto handler = handlers_.find(std::string(label));
    if (!finish_when_stopped || handler == handlers_.end() || !host_->has_window(label)) return;
    for (const auto& spec : opened)
      if (spec.label == label) handler->second(spec.url, host::PageLoad::finished, {});
  }
  void resize(std::string_view, std::uint32_t width, std::uint32_t height, double scale, std::function<void()> answer) override {
    resizes.push_back({width, height, scale});
    keep(resize_answer, [answer] { answer(); });
  }
  void snapshot(std::string_view, double scale, std::uint32_t width, std::uint32_t height,
                std::function<void(Result<Bytes>)> answer) override {
    shots.push_back({scale, width, height});
    keep(snapshot_answer, [answer, r = snapshot_result] { answer(r); });
  }
  void print_pdf(std::string_view, const std::string& path, host::PdfPage page, std::function<void(Result<void>)> answer) override {
    printed_to.push_back(path);
    pages.push_back(page);
    if (write_pdf) std::ofstream(path, std::ios::binary) << pdf_bytes;
    keep(print_answer, [answer, r = print_result] { answer(r); });
  }

  // The view went: its handler and every step it kept go with it.
  void forget(const std::string& label) {
    handlers_.erase(label);
    kept_.clear();
  }

 private:
  void keep(Answer how, std::function<void()> give) {
    if (how == Answer::yes) give();
    if (how == Answer::never) kept_.push_back(std::move(give));
  }
  host::HeadlessHost* host_;
  std::map<std::string, std::function<void(std::string_view, host::PageLoad, std::string_view)>> handlers_;
  std::vector<std::function<void()>> kept_;
};

class FakeHost : public host::HeadlessHost {
 public:
  FakeHost() {
    set_window_event_handler([this](host::Host&, const host::WindowEvent& e) {
      if (e.kind == host::WindowEventKind::Destroyed) {
        views.forget(e.label);
        destroyed.push_back(e.label);
      }
    });
  }
  host::ExportViews* export_views() override { return &views; }
  FakeViews views{*this};
  std::vector<std::string> destroyed;
};

// TMPDIR pointed at a fresh folder for the test, so that what an export leaves behind shows.
class TempRoot {
 public:
  explicit TempRoot(const std::string& name = "qx export tmp") {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data());
    const char* old = std::getenv("TMPDIR");
    if (old) old_ = old;
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~TempRoot() {
    if (old_)
      ::setenv("TMPDIR", old_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::filesystem::remove_all(path_);
  }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path_)) names.push_back(e.path().string());
    return names;
  }

 private:
  std::string path_;
  std::optional<std::string> old_;
};

}  // namespace quorlix::exporting::testing
