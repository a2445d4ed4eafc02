/*
 * Checks the launcher's localized texts end to end: the lookup table holds every key with its
 * exact neutral and Greek text, each accessor returns its own key in the calling thread's UI
 * culture, and the composite formatter fills their placeholders. The tables AllKeys and Accessors
 * are the expected data: Expected maps an accessor's key back to its AllKeys row, and the
 * HasAccessor flag splits keys reachable through an accessor from those only in the table.
 * Cultures are set per thread with ScopedUICulture, so tests that change them restore the previous
 * one on scope exit.
 */
#include "properties/AppResources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "properties/CompositeFormat.h"
#include "properties/UICulture.h"

using Corvane::Fenwick::Format;
using Corvane::Fenwick::FormatError;
using Corvane::Fenwick::ScopedUICulture;
using Corvane::Fenwick::Properties::AppResources;

namespace {

// One row per resource key: Neutral is what culture "" gives, Greek what "el" gives, and
// HasAccessor tells whether the key has an entry in Accessors.
struct KeyTexts {
    const char* Key;
    bool HasAccessor;
    const char* Neutral;
    const char* Greek;
};

// Every text as it must reach the player, byte for byte.
const KeyTexts AllKeys[] = {
    {"AccessDeniedErrorString", true, "You do not have permission to write to {0}.",
     "Δεν έχετε δικαίωμα να γράψετε στο {0}."},
    {"AppAlreadyRunning", true, "The game is already running.", "Το παιχνίδι τρέχει ακόμα."},
    {"AppTitleString", true, "Starting up the game...", "Ξεκινάει το παιχνίδι..."},
    {"CacheCorruptString", false, "The cache appears to be corrupt. It will now be re-built.",
     "Η προσωρινή μνήμη cache φαίνεται να είναι κατεστραμμένη. Τώρα θα ξαναδημιουργηθεί."},
    {"CacheMissingFilesString", false, "The cache appears to have missing files. It will now be re-built.",
     "Φαίνεται να λείπου μερικά αρχεία στην cache. Τώρα θα ξαναδημιουργηθεί."},
    {"CheckUpdatesString", true, "Checking for updates...", "Έλεγχος για ενημερώσεις..."},
    {"CorruptFileString", true, "Some files are corrupt. Please re-install or re-download the game.",
     "Ορισμένα αρχεία είναι κατεστραμμένα. Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
    {"DriveNotFound", true, "Drive {0} not found.", "Ο δίσκος {0} δεν βρέθηκε."},
    {"ErrorTitleString", true, "Ack! An error occured.", "Αμάν! Συνέβη σφάλμα."},
    {"FenwickMissingString", true,
     "The game executable isn't present. Please re-install or re-download the game.",
     "Το εκτελέσιμο αρχείο Fenwick δεν υπάρχει. Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
    {"FinishString", false, "Finishing...", "Ολοκλήρωση..."},
    {"InitString", true, "Initializing...", "Προετοιμασία..."},
    {"LoadDataString", true, "Loading data...", "Φόρτωση δεδομένων"},
    {"ManifestMissingString", true,
     "We can't find the configuration file for the app. Please re-install or re-download the game.",
     "Δεν μπορούμε να βρούμε το αρχείο ρυθμίσεων για την εφαρμογή. Παρακαλούμε επανεγκαταστήστε ή κατεβάστε "
     "ξανά το παιχνίδι."},
    {"ManifestVersionMismatchString", true,
     "The manifest file is for a different version of the bootstrapper.",
     "Το αρχείο manifest είναι για μια διαφορετική έκδοση του bootstrapper."},
    {"MissingFileString", true, "Some files are missing. Please re-install or re-download the game.",
     "Μερικά αρχεία λείπουν. Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
    {"NotEnoughSpaceErrorString", true, "You must have at least {0} MB free space on {1}.",
     "Πρέπει να έχετε τουλάχιστον {0} MB ελεύθερο χώρο στον {1}."},
    {"RebuildCacheString", true, "Rebuilding cache...", "Ανακατασκευή cache..."},
    {"UnpackResourcesString", false, "Unpacking resources...", "Εξαγωγή αρχείων..."},
    {"UpdateResourcesString", false, "Updating resources...", "Ενημέρωση αρχείων..."},
    {"VerifyCacheString", false, "Verifying the cache...", "Επαλήθευση της cache..."},
    {"VerifyIntegrityString", false, "Verifying the integrity of the game files...",
     "Επαλήθευση της ακεραιότητας των αρχείων του παιχνιδιού..."},
};

// Linear search of AllKeys; an Accessors key missing from the table throws logic_error, so a
// mismatch between the two tables fails the test instead of comparing against nothing.
const KeyTexts& Expected(std::string_view key) {
    for (const auto& entry : AllKeys) {
        if (key == entry.Key) {
            return entry;
        }
    }
    throw std::logic_error("unknown key");
}

// Pairs a key with the static accessor that should return that key's text, so one loop can drive
// all of them.
struct Accessor {
    const char* Key;
    std::string (*Get)();
};

// Fifteen entries, one for each AllKeys row with HasAccessor true (22 keys minus the 7 without).
const Accessor Accessors[] = {
    {"AccessDeniedErrorString", &AppResources::AccessDeniedErrorString},
    {"AppAlreadyRunning", &AppResources::AppAlreadyRunning},
    {"AppTitleString", &AppResources::AppTitleString},
    {"CheckUpdatesString", &AppResources::CheckUpdatesString},
    {"CorruptFileString", &AppResources::CorruptFileString},
    {"DriveNotFound", &AppResources::DriveNotFound},
    {"ErrorTitleString", &AppResources::ErrorTitleString},
    {"FenwickMissingString", &AppResources::FenwickMissingString},
    {"InitString", &AppResources::InitString},
    {"LoadDataString", &AppResources::LoadDataString},
    {"ManifestMissingString", &AppResources::ManifestMissingString},
    {"ManifestVersionMismatchString", &AppResources::ManifestVersionMismatchString},
    {"MissingFileString", &AppResources::MissingFileString},
    {"NotEnoughSpaceErrorString", &AppResources::NotEnoughSpaceErrorString},
    {"RebuildCacheString", &AppResources::RebuildCacheString},
};

TEST(AppResourcesTest, BothCulturesHoldEveryKeyWithItsExactText) {
    const auto& lookup = AppResources::Lookup();
    // The base name is checked together with the contents, so a renamed resource set fails here.
    EXPECT_EQ(lookup.BaseName(), "Corvane.Fenwick.Properties.AppResources");
    std::vector<std::string> keys;
    for (const auto& entry : AllKeys) {
        keys.emplace_back(entry.Key);
        EXPECT_EQ(lookup.GetString(entry.Key, ""), entry.Neutral) << entry.Key;
        EXPECT_EQ(lookup.GetString(entry.Key, "el"), entry.Greek) << entry.Key;
    }
    // Guards the table itself: 22 rows, so an added or dropped row forces the counts here and in
    // the hidden-text test to be revisited.
    EXPECT_EQ(keys.size(), 22u);
    // The comparison is of ordered vectors, so KeysOf must list keys in exactly the table's order,
    // which is ordinal-sorted, and both cultures must carry the same set.
    EXPECT_EQ(lookup.KeysOf(""), keys);
    EXPECT_EQ(lookup.KeysOf("el"), keys);
    // An unknown key yields nullopt even with a Greek culture; no fallback text is invented.
    EXPECT_EQ(lookup.GetString("NoSuchKey", "el-GR"), std::nullopt);
}

// Culture is the name given to ScopedUICulture; Greek says whether the Greek text, rather than the
// neutral one, is expected.
struct CultureCase {
    const char* Culture;
    bool Greek;
};

class AppResourcesCultureTest : public ::testing::TestWithParam<CultureCase> {};

// Each parameter sets the culture for the whole loop, and each accessor's result is compared with
// its own key's text, so an accessor wired to the wrong key fails here.
TEST_P(AppResourcesCultureTest, EveryAccessorGivesItsOwnKeyInTheCallersCulture) {
    const ScopedUICulture culture(GetParam().Culture);
    for (const auto& accessor : Accessors) {
        const auto& expected = Expected(accessor.Key);
        EXPECT_EQ(accessor.Get(), GetParam().Greek ? expected.Greek : expected.Neutral) << accessor.Key;
    }
}

// Lets gtest print the parameter as its quoted culture name in failure messages; it is found by
// argument-dependent lookup in this same namespace.
void PrintTo(const CultureCase& c, std::ostream* out) {
    *out << '"' << c.Culture << '"';
}

// Any region and any letter case of "el" selects Greek, while "ell" and "elx-GR" do not, so
// matching is on the whole language subtag, not a prefix; empty, English and German fall back to
// neutral.
INSTANTIATE_TEST_SUITE_P(Table, AppResourcesCultureTest,
                         ::testing::Values(CultureCase{"el", true}, CultureCase{"el-GR", true},
                                           CultureCase{"el-CY", true}, CultureCase{"EL-gr", true},
                                           CultureCase{"", false}, CultureCase{"en", false},
                                           CultureCase{"en-US", false}, CultureCase{"de-DE", false},
                                           CultureCase{"ell", false}, CultureCase{"elx-GR", false}));

TEST(AppResourcesTest, ErrorTitleFollowsTheCulture) {
    const std::pair<const char*, const char*> cases[] = {{"el-GR", "Αμάν! Συνέβη σφάλμα."},
                                                         {"en-GB", "Ack! An error occured."},
                                                         {"de-DE", "Ack! An error occured."},
                                                         {"", "Ack! An error occured."}};
    for (const auto& [culture, text] : cases) {
        const ScopedUICulture scoped(culture);
        EXPECT_EQ(AppResources::ErrorTitleString(), text) << culture;
    }
}

// Texts of keys without an accessor must never come out of any accessor, in either culture.
TEST(AppResourcesTest, KeysWithoutAccessorAreNeverReturned) {
    std::set<std::string> hidden;
    for (const auto& entry : AllKeys) {
        if (!entry.HasAccessor) {
            hidden.insert(entry.Neutral);
            hidden.insert(entry.Greek);
        }
    }
    // Seven keys times two cultures gives 14, which also proves no two hidden texts are equal.
    EXPECT_EQ(hidden.size(), 14u);
    for (const char* culture : {"", "el"}) {
        const ScopedUICulture scoped(culture);
        for (const auto& accessor : Accessors) {
            EXPECT_FALSE(hidden.count(accessor.Get())) << accessor.Key;
        }
    }
}

// The culture is per thread: the main thread stays Greek while a second thread reads English, and
// neither affects the other.
TEST(AppResourcesTest, EachThreadUsesItsOwnCulture) {
    const ScopedUICulture greek("el-GR");
    std::string other;
    std::thread([&] {
        const ScopedUICulture english("en-US");
        other = AppResources::InitString();
    }).join();
    EXPECT_EQ(other, "Initializing...");
    EXPECT_EQ(AppResources::InitString(), "Προετοιμασία...");
}

// Eight threads, alternating neutral and Greek, set their culture and then spin until all are
// ready, so their calls start as close together as possible; all must see one Lookup object at the
// same address and still get their own culture's text.
TEST(AppResourcesTest, ConcurrentFirstCallsShareOneLookup) {
    constexpr int Threads = 8;
    std::vector<const void*> seen(Threads);
    std::vector<std::string> texts(Threads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) {
        threads.emplace_back([&, i] {
            const ScopedUICulture culture(i % 2 ? "el" : "");
            ready.fetch_add(1);
            while (ready.load() < Threads) {
            }
            texts[i] = AppResources::LoadDataString();
            seen[i] = &AppResources::Lookup();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < Threads; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(texts[i], i % 2 ? "Φόρτωση δεδομένων" : "Loading data...");
    }
}

// The inner block restores the prior culture at its end before Greek is set for the last check.
TEST(AppResourcesTest, PlaceholdersFormatInBothCultures) {
    {
        const ScopedUICulture culture("");
        EXPECT_EQ(Format(AppResources::NotEnoughSpaceErrorString(), std::int64_t{600}, "/mnt/games"),
                  "You must have at least 600 MB free space on /mnt/games.");
        EXPECT_EQ(Format(AppResources::DriveNotFound(), "/media/usb"), "Drive /media/usb not found.");
        EXPECT_EQ(Format(AppResources::AccessDeniedErrorString(), "/var/cache"),
                  "You do not have permission to write to /var/cache.");
    }
    const ScopedUICulture culture("el");
    // 9000000000 exceeds the 32-bit range, so this shows a 64-bit argument printed as its full
    // decimal digits.
    EXPECT_EQ(Format(AppResources::NotEnoughSpaceErrorString(), std::int64_t{9000000000}, "/"),
              "Πρέπει να έχετε τουλάχιστον 9000000000 MB ελεύθερο χώρο στον /.");
}

// Doubled braces unescape to single ones, indices may repeat or come in any order, "{00}" reads as
// index 0, and "{{{0}}}" yields "{a}": an escaped brace, the argument, then another escaped brace.
TEST(CompositeFormatTest, ReplacesPlaceholdersAndUnescapesBraces) {
    const std::tuple<const char*, const char*> cases[] = {
        {"{0}-{1}-{0}", "a-b-a"}, {"{1}{0}", "ba"},   {"{{0}}", "{0}"}, {"}}{{", "}{"},
        {"no holes", "no holes"}, {"{{{0}}}", "{a}"}, {"", ""},         {"{00}", "a"}};
    for (const auto& [format, expected] : cases) {
        EXPECT_EQ(Format(format, "a", "b"), expected) << format;
    }
    // Arguments are inserted as they are, braces and all, and not formatted again.
    EXPECT_EQ(Format("{0}", "{1}"), "{1}");
    // Negative values and the largest unsigned 64-bit value print as plain decimal digits.
    EXPECT_EQ(Format("{0}|{1}", -5, 18446744073709551615ull), "-5|18446744073709551615");
}

// Rejected are unbalanced braces, an index past the two arguments, negative or overflowing
// indices, spaces inside the hole, empty holes, and any alignment or format suffix, which this
// formatter does not accept.
TEST(CompositeFormatTest, RejectsMalformedFormats) {
    for (const char* format :
         {"{", "}", "{0", "{2}", "{-1}", "{ 0}", "{0,5}", "{0:x}", "{}", "a}b", "{99999999999}"}) {
        EXPECT_THROW(Format(format, "a", "b"), FormatError) << format;
    }
    try {
        // Index 1 with only one argument throws, and the message is the fixed text checked below.
        Format("{1}", "a");
        FAIL();
    } catch (const FormatError& error) {
        EXPECT_STREQ(error.what(), "Input string was not in a correct format.");
    }
}

}  // namespace
