// kexcore/builtins/hashing.cpp - digests by the system's cryptographic provider, HMAC and
// PBKDF2 on top of them, and the text forms of digests.
#include "hashing.h"

#include <cstring>

namespace kex::builtins::hashing {

namespace {

// Block sizes are in bytes for HMAC: 64 for MD5, SHA1 and SHA256, and 128 for SHA384 and SHA512.
// Entry 0 is the fallback of algorithmOf.
constexpr Algorithm kAlgorithms[] = {
    {"MD5", CALG_MD5, 64},         {"SHA1", CALG_SHA1, 64},
    {"SHA256", CALG_SHA_256, 64},  {"SHA384", CALG_SHA_384, 128},
    {"SHA512", CALG_SHA_512, 128},
};

// One provider context for the process: acquiring one is far dearer than a digest, and key
// derivation makes thousands of digests.
HCRYPTPROV provider() {
    // The static local is initialised once, and C++ makes that thread-safe. A failed acquisition
    // stays 0 for the life of the process, and every Digest then reports not ok.
    // CRYPT_VERIFYCONTEXT needs no key container.
    static const HCRYPTPROV shared = [] {
        HCRYPTPROV p = 0;
        if (!CryptAcquireContextA(&p, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) p = 0;
        return p;
    }();
    return shared;
}

} // namespace

const Algorithm* algorithmNamed(const char* name) {
    for (const Algorithm& a : kAlgorithms)
        if (lstrcmpiA(a.name, name) == 0) return &a;
    return nullptr;
}

const Algorithm& algorithmOf(ALG_ID id) {
    for (const Algorithm& a : kAlgorithms)
        if (a.id == id) return a;
    // An unknown id yields MD5 rather than an error, and callers cannot tell the difference.
    return kAlgorithms[0];
}

Digest::Digest(ALG_ID algorithm) {
    const HCRYPTPROV p = provider();
    // A zero hash_ marks failure: ok() reports it, and add and finish refuse.
    if (!p || !CryptCreateHash(p, algorithm, 0, 0, &hash_)) hash_ = 0;
}

Digest::~Digest() {
    if (hash_) CryptDestroyHash(hash_);
}

bool Digest::add(const void* data, std::size_t n) {
    // Once any piece has failed, failed_ sticks, so finish can never return a digest of partial
    // data.
    if (!hash_ || failed_) return false;
    const auto* bytes = static_cast<const BYTE*>(data);
    while (n) {
        // CryptHashData takes a DWORD length, so data is fed in pieces of 0x40000000 bytes; 2.5
        // GiB is hashed as 1, 1 and 0.5 GiB.
        const DWORD piece = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
        if (!CryptHashData(hash_, bytes, piece, 0)) {
            failed_ = true;
            return false;
        }
        bytes += piece;
        n -= piece;
    }
    return true;
}

bool Digest::finish(Bytes* out) {
    if (!hash_ || failed_) return false;
    // 64 bytes holds the largest listed digest, SHA512. length comes back as the actual size, for
    // example 20 for SHA1.
    BYTE value[64];
    DWORD length = sizeof value;
    if (!CryptGetHashParam(hash_, HP_HASHVAL, value, &length, 0)) return false;
    out->assign(value, value + length);
    return true;
}

bool digestOf(ALG_ID algorithm, const void* data, std::size_t n, Bytes* out) {
    Digest d(algorithm);
    // Short-circuit evaluation means finish is not attempted when add fails.
    return d.add(data, n) && d.finish(out);
}

Hmac::Hmac(const Algorithm& algorithm, const Bytes& key)
    : algorithm_(algorithm), inner_(algorithm.id) {
    // A key longer than a block is replaced by its digest; then padded to a block.
    Bytes block = key;
    // A key longer than the block is replaced by its digest. For example, a 100-byte key with
    // SHA256 becomes 32 bytes and is then zero-padded to 64.
    if (block.size() > algorithm.blockSize && !digestOf(algorithm.id, key.data(), key.size(), &block))
        ok_ = false;
    block.resize(algorithm.blockSize, 0);
    Bytes innerKey(block.size());
    outerKey_.resize(block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
        // The inner digest is primed with the key XOR 0x36, so later add calls continue that inner
        // hash. The key XOR 0x5C is kept for the outer pass in finish.
        innerKey[i] = static_cast<uint8_t>(block[i] ^ 0x36);
        outerKey_[i] = static_cast<uint8_t>(block[i] ^ 0x5C);
    }
    if (!inner_.add(innerKey.data(), innerKey.size())) ok_ = false;
}

bool Hmac::finish(Bytes* out) {
    Bytes innerDigest;
    // The inner digest covers the inner key and every added piece. The outer digest then hashes
    // the outer key followed by that result.
    if (!ok_ || !inner_.finish(&innerDigest)) return false;
    // algorithm_ is a reference, so the Algorithm must outlive the Hmac; the entries of
    // kAlgorithms are static.
    Digest outer(algorithm_.id);
    return outer.add(outerKey_.data(), outerKey_.size()) &&
           outer.add(innerDigest.data(), innerDigest.size()) && outer.finish(out);
}

bool deriveKey(const Algorithm& algorithm, const Bytes& password, const Bytes& salt,
               uint32_t iterations, std::size_t length, Bytes* out,
               const volatile int32_t* stop) {
    out->clear();
    // Blocks are numbered from 1, with the counter big-endian. A length of 40 with SHA256 takes
    // blocks 1 and 2 (64 bytes), trimmed to 40 at the end. A length of 0 runs no block and returns
    // true with empty output.
    for (uint32_t blockNumber = 1; out->size() < length; ++blockNumber) {
        const uint8_t counter[4] = {static_cast<uint8_t>(blockNumber >> 24),
                                    static_cast<uint8_t>(blockNumber >> 16),
                                    static_cast<uint8_t>(blockNumber >> 8),
                                    static_cast<uint8_t>(blockNumber)};
        // A fresh Hmac is needed for every step because finish consumes the digest.
        Hmac first(algorithm, password);
        Bytes u, t;
        if (!first.add(salt.data(), salt.size()) || !first.add(counter, 4) || !first.finish(&u))
            return false;
        t = u;
        // Iterations of 0 or 1 both yield just the first HMAC.
        for (uint32_t k = 1; k < iterations; ++k) {
            // stop is checked between iterations. When it becomes nonzero, the call returns false
            // and out keeps only the blocks already finished.
            if (stop && *stop) return false;
            Hmac next(algorithm, password);
            // finish writes the next value over u right after u has been fed in; t accumulates the
            // XOR of every value.
            if (!next.add(u.data(), u.size()) || !next.finish(&u)) return false;
            for (std::size_t i = 0; i < t.size(); ++i) t[i] ^= u[i];
        }
        out->insert(out->end(), t.begin(), t.end());
    }
    // Trims the surplus of the last block.
    out->resize(length);
    return true;
}

std::string hexOf(const Bytes& bytes, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // Writes the high nibble first; 0xA7 gives "A7", or "a7" in lower case.
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string base64Of(const Bytes& bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Every 3 bytes become 4 characters. A final group of 1 or 2 bytes is zero-filled and padded
    // with '='; for example, 0x4D 0x61 gives n = 0x4D6100 and the text "TWE=". Empty input gives
    // "".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        text += kDigits[(n >> 18) & 63];
        text += kDigits[(n >> 12) & 63];
        text += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return text;
}

bool bytesOfHex(const std::string& hex, Bytes* out) {
    // An odd length is rejected before out is touched. A bad digit found later leaves out with the
    // bytes decoded so far; an empty string gives true with empty out.
    if (hex.size() % 2) return false;
    out->clear();
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]), low = value(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        // For example, "7f" gives 7 * 16 + 15 = 127.
        out->push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

} // namespace kex::builtins::hashing
