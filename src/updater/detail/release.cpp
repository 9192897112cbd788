/*
 * Turns the update service's release document into a Release. parse_release reads the bounded
 * JSON, checks the version with parse_semver and rewrites an optional pub_date through the RFC
 * 3339 reader and writer. It then takes url and signature from the entry that platform_entry
 * picks. Each failure returns an error text naming the key that was looked up, and is_https checks
 * the package URL last.
 */
#include "updater/detail/release.h"

#include "core/bounded_json.h"
#include "updater/detail/rfc3339.h"
#include "updater/detail/semver.h"

namespace quorlix::updater::detail {

namespace {
// A missing key and an explicit null both give an empty optional; only a value that is not text is
// an error, so "notes": null passes and "notes": 3 fails.
Result<std::optional<std::string>> optional_text(const Json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::unexpected("`" + std::string(key) + "` of the release document is not text");
  return std::optional<std::string>{it->get<std::string>()};
}

// The object that holds `url` and `signature`, and the name it is known by in messages.
Result<std::pair<const Json*, std::string>> platform_entry(const Json& doc, std::string_view release_key) {
  const std::string plain(release_key);
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || platforms->is_null()) {
    // Without platforms, the document itself is the entry, named by the plain release key, if it
    // has url or signature; parse_release reports which one is missing.
    if (doc.contains("url") || doc.contains("signature")) return std::pair{&doc, plain};
    return std::unexpected("the release document has no entry for " + plain);
  }
  if (!platforms->is_object()) return std::unexpected(std::string("`platforms` of the release document is not an object"));
  // The "-tar" key is tried first and wins when both keys exist. A key that is found but is not an
  // object fails at once instead of falling back to the plain key.
  for (const std::string& key : {plain + "-" + std::string(kInstallKind), plain}) {
    auto entry = platforms->find(key);
    if (entry == platforms->end()) continue;
    if (!entry->is_object()) return std::unexpected("the entry " + key + " of the release document is not an object");
    return std::pair{&*entry, key};
  }
  return std::unexpected("the release document has no entry for " + plain);
}
}  // namespace

Result<Release> parse_release(std::string_view body, std::string_view release_key) {
  auto parsed = parse_bounded_json(body);
  if (!parsed) return std::unexpected(std::string("the release document is not JSON"));
  const Json& doc = *parsed;
  if (!doc.is_object()) return std::unexpected(std::string("the release document is not a JSON object"));

  Release release;
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return std::unexpected(std::string("the release document has no version"));
  release.version = version->get<std::string>();
  if (!parse_semver(release.version)) return std::unexpected("the release version `" + release.version + "` is not a semantic version");

  QX_TRY(notes, optional_text(doc, "notes"));
  release.notes = std::move(notes);
  QX_TRY(date, optional_text(doc, "pub_date"));
  if (date) {
    auto when = parse_rfc3339(*date);
    if (!when) return std::unexpected("the release date `" + *date + "` is not an RFC 3339 date and time");
    // The stored date is the normal form rather than the text: "2025-01-31t12:00:00.500z" is kept
    // as "2025-01-31T12:00:00.5Z".
    release.pub_date = format_rfc3339(*when);
  }

  QX_TRY(entry, platform_entry(doc, release_key));
  // platform points into doc, so it is valid only while parsed lives; key is the name actually
  // matched, used in the messages below.
  const auto& [platform, key] = entry;
  auto url = platform->find("url");
  auto signature = platform->find("signature");
  if (url == platform->end() || !url->is_string()) return std::unexpected("the release document has no package URL for " + key);
  if (signature == platform->end() || !signature->is_string()) return std::unexpected("the release document has no signature for " + key);
  release.url = url->get<std::string>();
  release.signature = signature->get<std::string>();
  if (!is_https(release.url)) return std::unexpected("the package URL for " + key + " is not https: " + release.url);
  return release;
}

bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

}  // namespace quorlix::updater::detail
