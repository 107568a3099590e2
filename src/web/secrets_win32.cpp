/*
 * Implements Secrets with Windows CNG: random bytes from the system-preferred generator, and
 * SHA-256 digests. Any failed call gives nullopt instead of partial output. SystemSecrets hands
 * every caller the same function-local instance.
 */
#include <windows.h>
#include <bcrypt.h>

#include "web/device_keys.h"

namespace qv {
namespace {

class BcryptSecrets final : public Secrets {
public:
    std::optional<std::string> Random(size_t bytes) override {
        std::string out(bytes, '\0');
        // A nonzero NTSTATUS is a failure, and the filled buffer is then dropped.
        if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()),
                            BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
            return std::nullopt;
        return out;
    }

    std::optional<std::string> Sha256(std::string_view data) override {
        BCRYPT_ALG_HANDLE algorithm = nullptr;
        // The provider is opened for each call and closed below whether or not hashing worked. The
        // digest stays empty unless both hashing the data and finishing succeed.
        if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return std::nullopt;
        std::optional<std::string> digest;
        BCRYPT_HASH_HANDLE hash = nullptr;
        if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
            std::string out(32, '\0');
            if (BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                               static_cast<ULONG>(data.size()), 0) == 0 &&
                BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()), 32, 0) == 0)
                digest = out;
            BCryptDestroyHash(hash);
        }
        BCryptCloseAlgorithmProvider(algorithm, 0);
        return digest;
    }
};

}  // namespace

Secrets& SystemSecrets() {
    // Built on the first call; C++ makes that first initialization thread-safe.
    static BcryptSecrets secrets;
    return secrets;
}

}  // namespace qv
