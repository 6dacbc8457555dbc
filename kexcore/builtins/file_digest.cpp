// kexcore/builtins/file_digest.cpp - FileDigest, the digest (or keyed digest) of a file's bytes,
// and FileDigestGetKey, a key derived from a password for the keyed form.
#include <windows.h>

#include <memory>
#include <string>

#include "core/keyword_ids.h"
#include "families.h"
#include "file_util.h"
#include "hashing.h"

namespace kex::builtins::files {

namespace {

constexpr DWORD kChunk = 1 << 16;
constexpr int32_t kMaxKeyBytes = 1024;
constexpr int32_t kMaxIterations = 1000000;

// The text form of a digest: 0 upper-case hex, 1 lower-case hex, 2 base64.
bool returnDigest(Call& call, const hashing::Bytes& digest, int32_t format) {
    const std::string text = format == 2 ? hashing::base64Of(digest)
                                         : hashing::hexOf(digest, format == 0);
    return call.returnText(text.c_str(), static_cast<int>(text.size()));
}

// The bytes of a text argument: the text itself (`hex` false) or the bytes its hex digits
// stand for.
bool bytesArg(Call& call, int n, bool hex, hashing::Bytes* out) {
    const Path given = pathArg(call, n);
    std::string narrow;
    if (call.arg[n].flags & KEX_VF_WIDE)
        narrow = text::narrow(call.bds, {given.data(), static_cast<int>(given.size())});
    else if (call.given(n))
        narrow = call.text(n);
    if (!hex) {
        out->assign(narrow.begin(), narrow.end());
        return true;
    }
    return hashing::bytesOfHex(narrow, out) || call.fail(kErrDigestKey);
}

// FileDigest(file, algorithm, format [, key [, key format]]): the digest of the file's bytes by
// "MD5", "SHA1", "SHA256", "SHA384" or "SHA512"; with a key the keyed digest (HMAC), the key
// given as text (key format 0) or as hex digits (1).
bool fileDigest(Call& call) {
    const Path file = pathArg(call, 1);
    const hashing::Algorithm* algorithm = hashing::algorithmNamed(call.text(2));
    const int32_t format = call.integer(3);
    const int32_t keyFormat = text::intOr(call, 5, 0);
    if (!algorithm || format < 0 || format > 2 || keyFormat < 0 || keyFormat > 1)
        return call.fail(kErrRequest);
    if (!checkLength(call, file)) return false;
    if (!isFile(file)) return call.fail(kErrNotFound);
    hashing::Bytes key;
    const bool keyed = call.given(4);
    if (keyed && !bytesArg(call, 4, keyFormat == 1, &key)) return false;

    QuietErrors quiet;
    OwnedHandle h(CreateFileW(w(file), GENERIC_READ,
                              static_cast<DWORD>(call.bds->settings.readShareMode), nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.ok()) return failSystem(call, kErrFileOpen, "CreateFile");
    std::unique_ptr<hashing::Digest> plain;
    std::unique_ptr<hashing::Hmac> withKey;
    if (keyed)
        withKey = std::make_unique<hashing::Hmac>(*algorithm, key);
    else
        plain = std::make_unique<hashing::Digest>(algorithm->id);
    if (keyed ? !withKey->ok() : !plain->ok()) return call.fail(kErrHashing);
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h.get(), chunk.get(), kChunk, &got, nullptr))
            return failSystem(call, kErrFileRead, "ReadFile");
        if (got == 0) break;
        if (!(keyed ? withKey->add(chunk.get(), got) : plain->add(chunk.get(), got)))
            return call.fail(kErrHashing);
        if (call.bds->terminate) return call.returnText(""); // the run ends after this statement
    }
    hashing::Bytes digest;
    if (!(keyed ? withKey->finish(&digest) : plain->finish(&digest))) return call.fail(kErrHashing);
    return returnDigest(call, digest, format);
}

// FileDigestGetKey(bytes, password, iterations [, hash [, salt [, format]]]): a key of that many
// bytes derived from the password and salt by PBKDF2 with HMAC of hash 0 SHA1, 1 SHA256,
// 2 SHA384 or 3 SHA512, in the text form of FileDigest.
bool fileDigestGetKey(Call& call) {
    static const char* const kHashes[] = {"SHA1", "SHA256", "SHA384", "SHA512"};
    const int32_t length = call.integer(1), iterations = call.integer(3);
    const int32_t hash = text::intOr(call, 4, 0), format = text::intOr(call, 6, 0);
    if (length < 1 || length > kMaxKeyBytes || iterations < 1 || iterations > kMaxIterations ||
        hash < 0 || hash > 3 || format < 0 || format > 2)
        return call.fail(kErrRequest);
    hashing::Bytes password, salt, key;
    if (!bytesArg(call, 2, false, &password)) return false;
    if (call.given(5) && !bytesArg(call, 5, false, &salt)) return false;
    if (!hashing::deriveKey(*hashing::algorithmNamed(kHashes[hash]), password, salt,
                            static_cast<uint32_t>(iterations), static_cast<std::size_t>(length),
                            &key, &call.bds->terminate)) {
        if (call.bds->terminate) return call.returnText(""); // the run ends after this statement
        return call.fail(kErrHashing);
    }
    return returnDigest(call, key, format);
}

} // namespace

} // namespace kex::builtins::files

namespace kex::builtins {

using namespace files;

const Entry fileDigestBuiltins[] = {
    {core::kwFileDigest, guarded<fileDigest>},
    {core::kwFileDigestGetKey, guarded<fileDigestGetKey>},
};
const std::size_t fileDigestBuiltinCount = sizeof fileDigestBuiltins / sizeof fileDigestBuiltins[0];

} // namespace kex::builtins
