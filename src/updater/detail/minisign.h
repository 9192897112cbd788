// minisign signatures, verified as minisign verifies them: the key id of the signature must be
// the key's, the signature must hold over the data (or over its BLAKE2b-512 hash in the
// prehashed "ED" form), and the global signature must hold over the signature and the
// trusted comment, so that the comment cannot be changed either.
//
// Both inputs arrive as Base64 of a whole minisign file: the public-key setting encodes a .pub
// file (comment line, key line), the release's signature a .minisig file (comment line,
// signature line, trusted-comment line, global-signature line). Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorlix::updater::detail {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": over BLAKE2b-512 of the data; "Ed" (legacy): over the data
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

inline constexpr std::string_view kBadPublicKey = "The update public key is not a valid minisign public key";
inline constexpr std::string_view kBadSignature = "The update signature is not a valid minisign signature";
inline constexpr std::string_view kWrongKey = "The signature was created with a different key than the one provided";
inline constexpr std::string_view kDataMismatch = "The signature verification failed";
inline constexpr std::string_view kCommentMismatch = "The signature verification failed: the trusted comment was altered";

// Fails with kBadPublicKey.
[[nodiscard]] Result<PublicKey> read_public_key(std::string_view base64_file);
// Fails with kBadSignature.
[[nodiscard]] Result<Signature> read_signature(std::string_view base64_file);
// Fails with kWrongKey, kDataMismatch or kCommentMismatch, checked in that order.
[[nodiscard]] Result<void> verify_signature(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

// Reads both settings and verifies: the first failure's text.
[[nodiscard]] Result<void> verify_minisign(std::string_view public_key_setting, std::string_view signature_setting,
                                           std::span<const std::uint8_t> data);

}  // namespace quorlix::updater::detail
