/*
 * Tests how locale names become culture names, singly through CultureNameFromLocale and from the
 * environment through UserInterfaceCultureName, whose cases run as a named parameter table under a
 * ScopedEnvironment.
 */
#include "platform/UserLocale.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/ScopedEnvironment.h"

namespace {

TEST(UserLocaleTest, LocaleNamesBecomeCultureNames) {
    // Whatever follows '.' or '@' is dropped and '_' becomes '-'; C, POSIX, their codeset variants
    // and the empty string give the empty name.
    const std::pair<const char*, const char*> cases[] = {{"el_GR.UTF-8", "el-GR"},
                                                         {"el_GR.UTF-8@euro", "el-GR"},
                                                         {"el", "el"},
                                                         {"en_US", "en-US"},
                                                         {"de_DE@euro", "de-DE"},
                                                         {"C", ""},
                                                         {"POSIX", ""},
                                                         {"C.UTF-8", ""},
                                                         {"", ""}};
    for (const auto& [locale, culture] : cases) {
        EXPECT_EQ(Platform::CultureNameFromLocale(locale), culture) << locale;
    }
}

struct LocaleCase {
    const char* name;
    // An empty optional and an empty string are distinct inputs, so rows can tell an unset
    // variable from an empty one.
    std::optional<std::string> language, all, messages, lang;
    const char* expected;
};

// Gives gtest the row name to print for a failing parameter instead of its bytes.
void PrintTo(const LocaleCase& c, std::ostream* out) {
    *out << c.name;
}

class UserInterfaceCultureTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(UserInterfaceCultureTest, FromTheLocaleEnvironment) {
    const auto& c = GetParam();
    ScopedEnvironment environment;
    environment.Set("LANGUAGE", c.language);
    environment.Set("LC_ALL", c.all);
    environment.Set("LC_MESSAGES", c.messages);
    environment.Set("LANG", c.lang);
    EXPECT_EQ(Platform::UserInterfaceCultureName(), c.expected);
}

const auto none = std::nullopt;

// Rows fix the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG, skip empty values, and make a LANGUAGE
// list count only beside a locale other than C.
INSTANTIATE_TEST_SUITE_P(
    Table, UserInterfaceCultureTest,
    ::testing::Values(LocaleCase{"NothingSet", none, none, none, none, ""},
                      LocaleCase{"LangOnly", none, none, none, "el_GR.UTF-8", "el-GR"},
                      LocaleCase{"MessagesBeforeLang", none, none, "el_GR.UTF-8", "en_US.UTF-8", "el-GR"},
                      LocaleCase{"AllBeforeMessages", none, "de_DE.UTF-8", "el_GR.UTF-8", none, "de-DE"},
                      LocaleCase{"EmptyValuesSkipped", "", "", "", "el_CY.UTF-8", "el-CY"},
                      LocaleCase{"LanguageListFirst", "el:en", none, none, "en_US.UTF-8", "el"},
                      LocaleCase{"LanguageListSkipsEmptyEntries", ":el_GR", none, none, "en_US.UTF-8",
                                 "el-GR"},
                      LocaleCase{"LanguageIgnoredUnderC", "el", "C", none, none, ""},
                      LocaleCase{"LanguageIgnoredWithoutLocale", "el", none, none, none, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
