/*
 * Table tests for Platform::EqualsOrdinalIgnoreCase, each pair checked in both orders, so the
 * comparison must agree with itself either way round.
 */
#include "platform/TextComparison.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextComparisonTest, EqualIgnoringCase) {
    // Case folding spans Latin, Greek and Cyrillic letters, and an invalid byte such as \xff must
    // still match itself.
    const std::pair<std::string, std::string> equal[] = {
        {"", ""},       {"Base", "base"},  {"BASE-01", "base-01"}, {"Ärger", "äRGER"}, {"ΠΑΚΈΤΟ", "πακέτο"},
        {"Жар", "жАР"}, {"a\xff", "A\xff"}};
    for (const auto& [a, b] : equal) {
        EXPECT_TRUE(Platform::EqualsOrdinalIgnoreCase(a, b)) << a << " / " << b;
        EXPECT_TRUE(Platform::EqualsOrdinalIgnoreCase(b, a)) << b << " / " << a;
    }
}

TEST(TextComparisonTest, DifferentTexts) {
    // Folding is one character to one, so Straße differs from STRASSE, and a cut-off byte \xc3
    // differs from a whole character.
    const std::pair<std::string, std::string> different[] = {
        {"base", "base "},    {"base", "bas"},       {"", "a"},     {"a\xff", "a\xfe"}, {"ab", "a\xc3"},
        {"\xc3\xa4", "\xc3"}, {"Straße", "STRASSE"}, {"abc", "abd"}};
    for (const auto& [a, b] : different) {
        EXPECT_FALSE(Platform::EqualsOrdinalIgnoreCase(a, b)) << a << " / " << b;
        EXPECT_FALSE(Platform::EqualsOrdinalIgnoreCase(b, a)) << b << " / " << a;
    }
}

}  // namespace
