#pragma once
// Ed25519 keys and signatures (OpenSSL) and SHA-256 digests for update packages.
// Keys and signatures travel as lower-case hex text so they survive INI files and
// text-mode transfers.

#include <string>

namespace kelvo {

/// A freshly generated publisher key pair.
struct Ed25519KeyPair {
    std::string privatePem;  ///< PKCS#8 PEM of the private key
    std::string publicHex;   ///< the raw 32-byte public key as 64 hex digits
};

/// Generates a new key pair. Throws std::runtime_error when OpenSSL fails.
Ed25519KeyPair generateEd25519KeyPair();

/// The public key (64 hex digits) of a PKCS#8 PEM private key.
/// Throws std::runtime_error for a text that is no Ed25519 private key.
std::string ed25519PublicHex(const std::string& privatePem);

/// Signs `data` with the PEM private key; returns the 64-byte signature as 128 hex digits.
/// Throws std::runtime_error for a bad key.
std::string ed25519SignHex(const std::string& privatePem, const std::string& data);

/// True only when `signatureHex` (128 hex digits, surrounding white space ignored) is a
/// valid signature of `data` under `publicHex` (64 hex digits). Malformed input is false.
bool ed25519Verify(const std::string& publicHex, const std::string& data, const std::string& signatureHex);

/// SHA-256 of `data` as 64 lower-case hex digits.
std::string sha256Hex(const std::string& data);

/// SHA-256 of the file at `path` as 64 lower-case hex digits; empty when it cannot be read.
std::string sha256FileHex(const std::string& path);

}  // namespace kelvo
