/*
 * Parses minisign public-key and signature files, each handed over as Base64 of the whole file,
 * and checks a signature over data with libsodium. Both readers decode the outer Base64, split it
 * into lines, check the line count and prefixes, then decode the inner Base64 lines and cut them
 * at fixed offsets: two algorithm bytes, eight key-id bytes, then the key or signature.
 * verify_signature works on the parsed forms and starts libsodium once per process.
 * verify_minisign chains all three and returns the first failure's text.
 */
#include "updater/detail/minisign.h"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace quorlix::updater::detail {

namespace {
void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Only fails when the system offers no randomness, which verification never asks for.
    if (sodium_init() < 0) return;
  });
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Every four characters give at most three bytes, and the extra three cover a short last group:
  // 152 characters give room for 117 bytes before the resize to the decoded length.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // libsodium stops at the first character it cannot use, so the end pointer must reach the end of
  // the text; otherwise trailing junk would be silently dropped.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The file's lines, without their "\n" (or "\r\n"); a final newline ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\n\nb\n" gives "a", "", "b": an empty inner line counts, but the final newline adds no empty
  // line.
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  // Copies exactly N bytes and checks nothing, so callers first make sure the decoded text is long
  // enough.
  std::memcpy(to.data(), from.data(), N);
}
}  // namespace

Result<PublicKey> read_public_key(std::string_view base64_file) {
  auto file = base64_decode(base64_file);
  if (!file) return std::unexpected(std::string(kBadPublicKey));
  auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return std::unexpected(std::string(kBadPublicKey));
  auto key = base64_decode(lines[1]);
  // 42 bytes are the 2-byte algorithm "Ed", the 8-byte key id and the 32-byte Ed25519 key.
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") return std::unexpected(std::string(kBadPublicKey));
  PublicKey out;
  copy_bytes(out.key_id, std::string_view(*key).substr(2, 8));
  copy_bytes(out.key, std::string_view(*key).substr(10, 32));
  return out;
}

Result<Signature> read_signature(std::string_view base64_file) {
  auto file = base64_decode(base64_file);
  if (!file) return std::unexpected(std::string(kBadSignature));
  auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected(std::string(kBadSignature));
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes are the 2-byte algorithm, the 8-byte key id and the 64-byte signature.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return std::unexpected(std::string(kBadSignature));
  Signature out;
  auto algorithm = sig->substr(0, 2);
  if (algorithm == "ED")
    out.prehashed = true;
  else if (algorithm != "Ed")
    return std::unexpected(std::string(kBadSignature));
  copy_bytes(out.key_id, std::string_view(*sig).substr(2, 8));
  copy_bytes(out.signature, std::string_view(*sig).substr(10, 64));
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(out.global_signature, *global);
  return out;
}

Result<void> verify_signature(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data) {
  init_sodium();
  // Comparing key ids first makes a signature by another key fail as kWrongKey rather than as a
  // mismatch.
  if (key.key_id != signature.key_id) return std::unexpected(std::string(kWrongKey));
  int verified;
  if (signature.prehashed) {
    // crypto_generichash_BYTES_MAX is 64, so this is the BLAKE2b-512 hash that the "ED" form
    // signs.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (verified != 0) return std::unexpected(std::string(kDataMismatch));
  // The global signature covers the 64 signature bytes followed by the trusted comment's bytes,
  // without its prefix.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return std::unexpected(std::string(kCommentMismatch));
  return {};
}

Result<void> verify_minisign(std::string_view public_key_setting, std::string_view signature_setting, std::span<const std::uint8_t> data) {
  QX_TRY(key, read_public_key(public_key_setting));
  QX_TRY(signature, read_signature(signature_setting));
  return verify_signature(key, signature, data);
}

}  // namespace quorlix::updater::detail
