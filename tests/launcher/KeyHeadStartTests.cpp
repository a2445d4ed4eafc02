// The one mechanism behind both protected files' key head starts: a derivation runs ahead only beside a
// second processor, once for a salt, and serves only a read of that salt.
#include <gtest/gtest.h>

#include "Pbkdf2Count.h"
#include "services/KeyHeadStart.h"
#include "support/ProcessorPin.h"
#include "support/ProtectedFile.h"

using Corvane::Fenwick::KeyHeadStart;
using Corvane::LarkspurCommon::LarkspurUtilities;
using Corvane::LarkspurCommon::ProtectedFileSalt;

namespace {

constexpr ProtectedFileSalt FirstSalt = {1, 2, 3};
constexpr ProtectedFileSalt OtherSalt = {4, 5, 6};

}  // namespace

TEST(KeyHeadStart, OneProcessorStartsNothing) {
    Testing::ResetPbkdf2Runs();
    {
        const Support::ProcessorPin pin(1);
        KeyHeadStart keys(&LarkspurUtilities::DeriveManifestKey);
        EXPECT_FALSE(keys.Start(FirstSalt));
        EXPECT_EQ(keys.Take(FirstSalt), nullptr);
    }
    EXPECT_EQ(Testing::Pbkdf2Runs(Support::ProtectedFileIterations), 0);
}

TEST(KeyHeadStart, OneDerivationPerSaltServesOneReadOfThatSalt) {
    Testing::ResetPbkdf2Runs();
    {
        const Support::ProcessorPin pin(2);
        KeyHeadStart keys(&LarkspurUtilities::DeriveManifestKey);
        EXPECT_TRUE(keys.Start(FirstSalt));
        EXPECT_TRUE(keys.Start(FirstSalt));
        EXPECT_TRUE(keys.Start(OtherSalt));
        EXPECT_NE(keys.Take(FirstSalt), nullptr);
        EXPECT_EQ(keys.Take(FirstSalt), nullptr) << "taken already";
        EXPECT_EQ(keys.Take(OtherSalt), nullptr) << "let go by the first read";
    }
    EXPECT_EQ(Testing::Pbkdf2Runs(Support::ProtectedFileIterations), 2);
}
