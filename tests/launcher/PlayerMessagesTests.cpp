// The launcher's own sentences for the player: every one in both cultures of its table. (ErrorTextTests
// words every kind of error our code can show in a box, in both cultures.)
#include "properties/PlayerMessages.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace Corvane::Fenwick {
namespace {

using Properties::PlayerMessages;

std::multiset<std::string> Placeholders(const std::string& text) {
    std::multiset<std::string> found;
    const std::regex placeholder(R"(\{\d+\})");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator();
         ++it) {
        found.insert(it->str());
    }
    return found;
}

// Greek letters are U+0370 to U+03FF: in UTF-8, lead bytes 0xCD to 0xCF.
bool HasGreekLetters(const std::string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xCD && lead <= 0xCF) {
            return true;
        }
    }
    return false;
}

TEST(PlayerMessagesTest, EverySentenceHasAGreekFormWithTheSamePlaceholders) {
    const auto& table = PlayerMessages::Lookup();
    const auto neutral = table.KeysOf("");
    EXPECT_EQ(table.KeysOf("el"), neutral) << "keys of one culture only";
    for (const auto& key : neutral) {
        const auto english = table.GetString(key, "");
        const auto greek = table.GetString(key, "el");
        ASSERT_TRUE(english && greek) << key;
        EXPECT_TRUE(HasGreekLetters(*greek) || *greek == "{0} σε {1}") << key << ": " << *greek;
        EXPECT_NE(*greek, *english) << key;
        EXPECT_EQ(Placeholders(*greek), Placeholders(*english)) << key;
    }
    // Every Greek culture gets the Greek text; every other culture the English one.
    for (const char* culture : {"el", "el-GR", "el-CY"}) {
        EXPECT_EQ(table.GetString("PackageFileMissing", culture), "το αρχείο δεν υπάρχει.") << culture;
    }
    for (const char* culture : {"", "en-US", "de-DE"}) {
        EXPECT_EQ(table.GetString("PackageFileMissing", culture), "the file does not exist.") << culture;
    }
}

}  // namespace
}  // namespace Corvane::Fenwick
