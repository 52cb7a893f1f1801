/*
 * Makes keys, signs, checks signatures and hashes through OpenSSL's EVP calls, with hex text at
 * the borders and raw bytes inside. Making keys and signing throw on failure, while ed25519Verify
 * answers false and the hash functions return an empty string, so their callers must test the
 * result. The functions share no state; OpenSSL objects are held by unique_ptr, so that early
 * returns and exceptions free them too.
 */
#include "Ed25519.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kelvo {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

std::string toHex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Takes two digits per byte, in either case: "3C" gives 3 * 16 + 12 = 60. An empty text succeeds
// with no bytes, and a bad digit leaves the bytes before it in `out`, so callers check both the
// result and the size.
bool fromHex(const std::string& hex, std::vector<unsigned char>& out) {
    if (hex.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        auto nib = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int hi = nib(hex[i]), lo = nib(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

// Drops white space anywhere in the text, not only around it. The cast matters because isspace is
// undefined for negative char values.
std::string stripSpace(const std::string& s) {
    std::string r;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) r += c;
    return r;
}

Pkey readPrivate(const std::string& pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // PEM can hold other kinds of key, so a text that parses is still turned down unless its type
    // is Ed25519.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) throw std::runtime_error("not an Ed25519 private key");
    return key;
}

std::string rawPublicHex(EVP_PKEY* key) {
    unsigned char raw[32];
    size_t len = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != 32)
        throw std::runtime_error("cannot read the Ed25519 public key");
    return toHex(raw, len);
}

}  // namespace

Ed25519KeyPair generateEd25519KeyPair() {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        throw std::runtime_error("Ed25519 key generation failed");
    // Owned at once, so that the throws below cannot leak the key.
    Pkey key(raw);
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // The null cipher writes the key without a passphrase, as readPrivate expects to load it.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot write the private key");
    char* data = nullptr;
    // `data` points into the BIO's own memory, so it is copied into the result before the BIO is
    // freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return {std::string(data, static_cast<size_t>(n)), rawPublicHex(key.get())};
}

std::string ed25519PublicHex(const std::string& privatePem) { return rawPublicHex(readPrivate(privatePem).get()); }

std::string ed25519SignHex(const std::string& privatePem, const std::string& data) {
    Pkey key = readPrivate(privatePem);
    MdCtx ctx(EVP_MD_CTX_new());
    unsigned char sig[64];
    size_t len = sizeof sig;
    // No digest is named because Ed25519 does its own hashing; it also needs the whole message in
    // one call, so there is no update step.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw std::runtime_error("Ed25519 signing failed");
    return toHex(sig, len);
}

bool ed25519Verify(const std::string& publicHex, const std::string& data, const std::string& signatureHex) {
    std::vector<unsigned char> pub, sig;
    if (!fromHex(stripSpace(publicHex), pub) || pub.size() != 32) return false;
    if (!fromHex(stripSpace(signatureHex), sig) || sig.size() != 64) return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size()));
    MdCtx ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // OpenSSL returns 1 for a match and 0 or another value for a mismatch or an error; comparing
    // with 1 keeps an error from counting as valid.
    return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

namespace {
// Feeds `read(buffer) -> bytes` into SHA-256 until it returns 0; -1 means a read error.
template <class Reader>
std::string sha256Of(Reader read) {
    MdCtx ctx(EVP_MD_CTX_new());
    // An empty string stands for failure. Empty input is no failure: it gives the 64 digits of the
    // digest of no bytes.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
    std::vector<char> buf(1 << 16);
    for (;;) {
        const long n = read(buf);
        if (n < 0) return {};
        if (n == 0) break;
        if (EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n)) != 1) return {};
    }
    unsigned char md[32];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return {};
    return toHex(md, len);
}
}  // namespace

std::string sha256Hex(const std::string& data) {
    size_t pos = 0;
    return sha256Of([&](std::vector<char>& buf) -> long {
        // Hands out the text in buffer-sized pieces: 100000 bytes go as 65536, then 34464, then 0,
        // which ends the loop.
        const size_t n = std::min(buf.size(), data.size() - pos);
        std::copy_n(data.data() + pos, n, buf.data());
        pos += n;
        return static_cast<long>(n);
    });
}

std::string sha256FileHex(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    return sha256Of([&](std::vector<char>& buf) -> long {
        f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // Only bad() is an error. The last, short read also sets the fail bit, but gcount() still
        // gives its bytes, and the read after it yields 0.
        if (f.bad()) return -1;
        return static_cast<long>(f.gcount());
    });
}

}  // namespace kelvo
