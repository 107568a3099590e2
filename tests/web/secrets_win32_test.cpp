// The system's random bytes and SHA-256, as the devices' keys use them.
#include <gtest/gtest.h>

#include <string>

#include "web/device_keys.h"

namespace qv {
namespace {

// Each byte becomes two lowercase hex digits, high nibble first: 0xba gives "ba".
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) out += std::string{digits[b >> 4], digits[b & 15]};
    return out;
}

// The digests of "abc" and of the empty string are compared as hex against fixed expected values.
TEST(SystemSecrets, Sha256AsPublishedAndRandomBytesThatDiffer) {
    Secrets& s = SystemSecrets();
    EXPECT_EQ(Hex(s.Sha256("abc").value_or("")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hex(s.Sha256("").value_or("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Two 32-byte draws must both succeed, have the requested size and differ.
    std::optional<std::string> a = s.Random(32), b = s.Random(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace qv
