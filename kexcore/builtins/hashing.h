// kexcore/builtins/hashing.h - message digests by the system's cryptographic provider, with
// keyed digests (HMAC) and key derivation (PBKDF2) built on them; shared by the buffer and file
// families. Private to kexcore/builtins.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kex::builtins::hashing {

using Bytes = std::vector<uint8_t>;

// The digest algorithms scripts may name.
struct Algorithm {
    const char* name; // "MD5", "SHA1", "SHA256", "SHA384", "SHA512"
    ALG_ID id;
    std::size_t blockSize; // bytes per block of the compression function (for HMAC)
};
// The algorithm of a name (any case); nullptr when there is none of that name.
const Algorithm* algorithmNamed(const char* name);
const Algorithm& algorithmOf(ALG_ID id);

// A digest computed over data given in pieces.
class Digest {
public:
    explicit Digest(ALG_ID algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    bool ok() const { return hash_ != 0; }
    bool add(const void* data, std::size_t n);
    // The digest of everything added; false when the provider failed at any step.
    bool finish(Bytes* out);

private:
    HCRYPTHASH hash_ = 0;
    bool failed_ = false;
};

// A keyed digest (HMAC) over data given in pieces.
class Hmac {
public:
    Hmac(const Algorithm& algorithm, const Bytes& key);
    bool ok() const { return inner_.ok() && ok_; }
    bool add(const void* data, std::size_t n) { return inner_.add(data, n); }
    bool finish(Bytes* out);

private:
    const Algorithm& algorithm_;
    Bytes outerKey_;
    Digest inner_;
    bool ok_ = true;
};

// The digest of one block of bytes; false when the provider failed.
bool digestOf(ALG_ID algorithm, const void* data, std::size_t n, Bytes* out);

// PBKDF2 with HMAC of `algorithm`: `length` bytes derived from password and salt. False when
// the provider failed or `stop` (when given) became nonzero on the way.
bool deriveKey(const Algorithm& algorithm, const Bytes& password, const Bytes& salt,
               uint32_t iterations, std::size_t length, Bytes* out,
               const volatile int32_t* stop = nullptr);

// Hex digits of bytes (upper or lower case).
std::string hexOf(const Bytes& bytes, bool upper = true);
// Base64 of bytes.
std::string base64Of(const Bytes& bytes);
// Bytes of an even number of hex digits; false for anything else.
bool bytesOfHex(const std::string& hex, Bytes* out);

} // namespace kex::builtins::hashing
