/*
 * Implements UpdateBackend over HTTP. check asks the configured endpoints in order. download
 * streams a package into a capped Package and verifies its signature. install writes the tree
 * directly or goes through pkexec and the tree's install helper. make_updater rejects an empty
 * endpoint list and any non-https endpoint before an Updater is built, so each Updater has at
 * least one endpoint, all https. An Updater keeps only its configuration and a user agent derived
 * from the current version.
 */
#include "updater/updater.h"

#include "updater/detail/http.h"
#include "updater/detail/minisign.h"
#include "updater/detail/privileged.h"
#include "updater/detail/release.h"
#include "updater/detail/semver.h"
#include "updater/detail/tree_install.h"

namespace quorlix::updater {

namespace {
class Updater final : public UpdateBackend {
 public:
  // config_ is declared first, so it is initialised before user_agent_ reads it; "1.2.3" gives
  // "Quorlix/1.2.3".
  explicit Updater(Config config) : config_(std::move(config)), user_agent_("Quorlix/" + config_.current_version) {}

  Result<std::optional<PendingUpdate>> check() override {
    std::string last_error;
    // The first endpoint that answers 204 or a usable release decides. Failures are passed over,
    // and only the last one's text is reported.
    for (const auto& endpoint : config_.settings.endpoints) {
      auto answer = ask(endpoint);
      if (answer) return answer;
      last_error = answer.error();
    }
    return std::unexpected("Could not fetch a valid release JSON from the remote: " + last_error);
  }

  Result<Package> download(const PendingUpdate& update, const PieceReport& report) override {
    QX_TRY(package, Package::with_cap(config_.max_package_bytes));
    std::optional<std::uint64_t> total;
    detail::HttpSink sink;
    // The total stays empty when the answer has no content length.
    sink.on_head = [&](const detail::HttpHead& head) { total = head.content_length; };
    sink.on_data = [&](std::span<const std::uint8_t> piece) -> Result<void> {
      // A piece that passes the cap answers append's failure to the sink; progress is reported
      // only for pieces that were kept.
      if (auto added = package.append(piece); !added) return added;
      if (report) report(piece.size(), total);
      return {};
    };
    detail::HttpRequest request{update.url, "application/octet-stream", user_agent_, config_.extra_ca_file};
    request.stall_seconds = config_.download_stall_seconds;
    QX_TRY(head, detail::http_get(request, sink));
    // The status is checked after the body has arrived. Verification comes last, so only a
    // verified package is returned.
    if (head.status < 200 || head.status > 299)
      return std::unexpected("`Download request failed with status: " + detail::status_text(head.status) + "`");
    if (auto verified = detail::verify_minisign(config_.settings.pubkey, update.signature, package.bytes()); !verified)
      return std::unexpected(verified.error());
    return package;
  }

  Result<void> install(const PendingUpdate& update, const Package& package) override {
    if (config_.install_root.empty())
      return std::unexpected(std::string("This copy of Quorlix does not run from an installed tree, so it cannot install updates"));
    QX_TRY(root, detail::installed_tree(config_.install_root));
    // Through the helper, the signature goes along with the bytes, and the helper verifies them
    // again itself.
    if (detail::tree_needs_privilege(root))
      return detail::install_with_helper(config_.pkexec, root + "/" + detail::kHelperInTree, package.bytes(), update.signature);
    return detail::install_package_tree(package.bytes(), root);
  }

 private:
  // One endpoint: 204, or a release document that is usable.
  Result<std::optional<PendingUpdate>> ask(const std::string& endpoint) {
    std::string body;
    detail::HttpSink sink;
    sink.on_data = [&](std::span<const std::uint8_t> piece) -> Result<void> {
      // The limit is checked before appending, so the body never grows past it.
      if (body.size() + piece.size() > kMaxReleaseDocumentBytes) return std::unexpected(std::string("the answer is larger than 1 MiB"));
      body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      return {};
    };
    detail::HttpRequest request{endpoint, "application/json", user_agent_, config_.extra_ca_file, kCheckTimeoutSeconds};
    QX_TRY(head, detail::http_get(request, sink));
    // A 204 means no update, and the body is not parsed.
    if (head.status == 204) return std::optional<PendingUpdate>{};
    if (head.status < 200 || head.status > 299) return std::unexpected("the update service answered " + detail::status_text(head.status));
    QX_TRY(release, detail::parse_release(body, config_.release_key));
    auto offered = detail::parse_semver(release.version);
    auto running = detail::parse_semver(config_.current_version);
    if (!running) return std::unexpected("the running version `" + config_.current_version + "` is not a semantic version");
    // An offered version equal to or older than the running one is no update; offering 1.2.0 to
    // 1.2.0 answers none.
    if (detail::semver_precedence(*offered, *running) <= 0) return std::optional<PendingUpdate>{};
    return std::optional<PendingUpdate>{PendingUpdate{release.version, config_.current_version, std::move(release.notes),
                                                      std::move(release.pub_date), std::move(release.url), std::move(release.signature)}};
  }

  Config config_;
  std::string user_agent_;
};
}  // namespace

// Endpoints are checked here once, so check never has to handle an empty list or a non-https URL.
Result<std::unique_ptr<UpdateBackend>> make_updater(const Config& config) {
  if (config.settings.endpoints.empty()) return std::unexpected(std::string("Updater does not have any endpoints set."));
  for (const auto& endpoint : config.settings.endpoints)
    if (!detail::is_https(endpoint)) return std::unexpected("The update endpoint must be an https URL: " + endpoint);
  return std::unique_ptr<UpdateBackend>(std::make_unique<Updater>(config));
}

}  // namespace quorlix::updater
