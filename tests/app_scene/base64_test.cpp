// Base64, the form of configuration blocks in scene files.
#include <cstring>

#include <gtest/gtest.h>

#include "app/scene/base64.h"

namespace glmapp {
namespace {

// Checks the base64 functions against known pairs, by a round trip over all byte values, and by
// texts that must be refused. The pairs run from zero to six bytes, so every remainder modulo 3
// occurs.
TEST(SceneBase64, EncodesAndDecodesEveryTailLength) {
    const struct {
        const char* bytes;
        const char* text;
    } known[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& k : known) {
        const std::vector<uint8_t> bytes(k.bytes, k.bytes + std::strlen(k.bytes));
        EXPECT_EQ(EncodeBase64(bytes), k.text);
        EXPECT_EQ(DecodeBase64(k.text), bytes) << k.text;
    }
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    EXPECT_EQ(DecodeBase64(EncodeBase64(all)), all);
}

TEST(SceneBase64, RefusesAnythingButCanonicalText) {
    // "Zh==" has valid length and padding, but its unused low bits are not zero; accepting it
    // would give "f" a second spelling beside "Zg==".
    for (const char* bad : {"Zg=", "Zg", "Z===", "=Zg=", "Zg==Zg==", "Zm9v\n", "Zm 9", "Zh==",
                            "Zm9=", "Zm-v", "Zm_v", "Zm9v=="}) {
        EXPECT_FALSE(DecodeBase64(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace glmapp
