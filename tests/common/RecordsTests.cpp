/*
 * Checks the shared behaviour of ten configuration record types: equality, hash codes, cloning,
 * copying, default values and the text form. A typed test suite runs the same operations over
 * every type, and plain tests pin down each type's defaults and exact texts. Equality rules are
 * asserted throughout: nested records compare by value, lists compare by the identity of the
 * shared pointer that holds them, and none never equals the empty text. Small helpers build one
 * change per member on a copy of a record, then require that equality and the hash code both
 * notice it. Copies and clones share nested records and lists with their original, so in-place
 * changes show through every holder.
 */
#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/FileCatalog.h"
#include "common/InstalledPackage.h"
#include "common/Package.h"
#include "common/TesselManifest.h"
#include "common/VersionList.h"

using namespace Corvane::LarkspurCommon;

using BootConfig = TesselManifest::BootConfig;
using PackageConfig = TesselManifest::PackageConfig;
using PackageCatalog = TesselManifest::PackageCatalog;
using PlayerServicesConfig = TesselManifest::PlayerServicesConfig;
using FileEntry = TesselManifest::FileEntry;

namespace {

// Stands for a text with no value. Throughout these tests it is kept apart from the empty text,
// which is a present value.
const Text None = std::nullopt;

// A representative record of each type; the two without a default constructor get values of their own.
template <class T>
T Sample() {
    // A default-constructed record, used for every type that can be built without arguments.
    return T();
}
template <>
FileEntry Sample<FileEntry>() {
    // A 64-character digest made of one repeated letter, so it is a well-formed length without
    // resting on real content.
    return FileEntry("GameData/index.html", std::string(64, 'a'));
}
template <>
Package Sample<Package>() {
    return Package("base", "Packages/base.pak", 3);
}

// One of every record type, each wrapped as an untyped value.
std::vector<std::any> OneOfEachType() {
    // Each record is stored by value, so the any's type() is exactly the record type;
    // NeverEqualsNoneOrAValueOfAnotherType relies on this to skip the type under test.
    return {Sample<TesselManifest>(), Sample<BootConfig>(),           Sample<PackageConfig>(),
            Sample<PackageCatalog>(), Sample<PlayerServicesConfig>(), Sample<FileEntry>(),
            Sample<Package>(),        Sample<InstalledPackage>(),     Sample<VersionList>(),
            Sample<FileCatalog>()};
}

// The primary template is declared but never defined, so a record type in RecordTypes without a
// RECORD_NAME entry fails to compile in TextFormIsTheTypeNameThenMembersInBraces instead of
// passing silently.
template <class T>
struct RecordName;
// Specializes RecordName with the exact name the type's text form must start with. Nested types
// take their short name, for example "BootConfig" rather than a name qualified by the enclosing
// manifest.
#define RECORD_NAME(Type, Name)                    \
    template <>                                    \
    struct RecordName<Type> {                      \
        static constexpr const char* Value = Name; \
    };
RECORD_NAME(TesselManifest, "TesselManifest")
RECORD_NAME(BootConfig, "BootConfig")
RECORD_NAME(PackageConfig, "PackageConfig")
RECORD_NAME(PackageCatalog, "PackageCatalog")
RECORD_NAME(PlayerServicesConfig, "PlayerServicesConfig")
RECORD_NAME(FileEntry, "FileEntry")
RECORD_NAME(Package, "Package")
RECORD_NAME(InstalledPackage, "InstalledPackage")
RECORD_NAME(VersionList, "VersionList")
RECORD_NAME(FileCatalog, "FileCatalog")
#undef RECORD_NAME

// One change to one member of a record, made on a copy that shares everything else with the original.
template <class T>
struct Change {
    // Label shown through SCOPED_TRACE, so a failure names the member whose change went unnoticed.
    std::string member;
    // Must change the record through a setter, replacing the member. A copy shares nested records
    // and lists with the original, so mutating their contents in place would change the original
    // as well and hide the difference.
    std::function<void(T&)> apply;
};

// Every member must take part in equality and in the hash code: a member left out of either goes unnoticed
// until two configurations that differ only there are taken for the same.
template <class T>
void ExpectEveryChangeSeen(const T& original, const std::vector<Change<T>>& changes) {
    // Each change is applied to a fresh copy of the original, so changes never accumulate; every
    // entry tests one member on its own.
    for (const auto& change : changes) {
        SCOPED_TRACE(change.member);
        T changed(original);
        change.apply(changed);
        // Equality is checked in both directions through Equals and once through operator==, so an
        // asymmetric comparison also fails.
        EXPECT_FALSE(changed.Equals(&original));
        EXPECT_FALSE(original.Equals(&changed));
        EXPECT_FALSE(changed == original);
        // This requires more than the hash contract demands: each changed value has to produce a
        // different hash from the original. The chosen values are small and distinct from the
        // defaults, so they do not collide.
        EXPECT_NE(changed.GetHashCode(), original.GetHashCode());
    }
}

// A text member differs when it becomes none (none is not the empty text) and when it takes another value.
template <class T>
void AddTextChanges(std::vector<Change<T>>& changes, const std::string& member, void (T::*set)(Text)) {
    // Two entries per text member. Defaults are the empty text, so setting none and setting "x"
    // each differ from the original in their own way.
    changes.push_back({member + " none", [set](T& r) { (r.*set)(None); }});
    // The setter is called through a member pointer, so a single helper serves every text member
    // of every record type.
    changes.push_back({member + " value", [set](T& r) { (r.*set)("x"); }});
}

template <class T>
std::uint32_t HashDifference(const T& a, const T& b) {
    // Unsigned subtraction wraps modulo 2^32 rather than overflowing. When two records differ only
    // in their last member, the shared prefix cancels and the result is just the difference
    // between that member's hashes.
    return static_cast<std::uint32_t>(a.GetHashCode()) - static_cast<std::uint32_t>(b.GetHashCode());
}

// The literal pieces concatenate into "... FenwickLocation = , NwjsFolderId =  }". An empty text
// prints as nothing after "= ", which leaves two spaces before the closing brace.
const std::string DefaultBootConfigText =
    "BootConfig { ExeLocation = , UseBaseFolderForSaves = False, ExtraArgs = , GameName = , FenwickLocation "
    "= , "
    "NwjsFolderId =  }";
// TesselPassword and PackageIv are deliberately absent here; PackageSecretsNeverAppear relies on
// that.
const std::string DefaultPackageConfigText =
    "PackageConfig { UseTemporaryCache = True, CacheFolderPath = , StrictCacheIntegrity = False }";
// A list prints only as its element type and never lists its elements, whatever it holds.
const std::string DefaultPackageCatalogText =
    "PackageCatalog { BaseContent = List<Package>, ExtraContent = List<Package>, IsDLEEncrypted = False }";
// The numeric member prints as a plain integer, and every default text prints empty.
const std::string DefaultPlayerServicesConfigText =
    "PlayerServicesConfig { AllowQuickLoad = False, SaveFolderLocationBase = 0, UserFolderRelativeLocation = "
    ", "
    "SaveFolderRelativeLocation = , SaveStorageFolderLocation = , SaveFileNameFormat = , SaveFileExtension = "
    ", "
    "IsAutoSaveSlotSeparate = False, AutoSaveFileName =  }";

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Operations that every record type offers alike.

template <class T>
class RecordOperations : public ::testing::Test {};

using RecordTypes =
    ::testing::Types<TesselManifest, BootConfig, PackageConfig, PackageCatalog, PlayerServicesConfig,
                     FileEntry, Package, InstalledPackage, VersionList, FileCatalog>;
// Instantiates every TYPED_TEST below once for each of the ten record types.
TYPED_TEST_SUITE(RecordOperations, RecordTypes);

// For types holding lists this passes only because a copy and a clone share the original's lists.
// Freshly built lists would compare unequal by identity.
TYPED_TEST(RecordOperations, EqualsItselfACopyAndAClone) {
    const TypeParam record = Sample<TypeParam>();
    const TypeParam copy(record);
    // Clone returns a shared pointer. The ASSERT stops the test before a null clone could be
    // dereferenced.
    const std::shared_ptr<TypeParam> clone = record.Clone();
    ASSERT_NE(clone, nullptr);

    EXPECT_TRUE(record.Equals(&record));
    EXPECT_TRUE(record.Equals(&copy));
    EXPECT_TRUE(copy.Equals(&record));
    EXPECT_TRUE(record.Equals(clone.get()));
    EXPECT_TRUE(record == *clone);
    EXPECT_EQ(record.GetHashCode(), copy.GetHashCode());
    EXPECT_EQ(record.GetHashCode(), clone->GetHashCode());
    EXPECT_EQ(record.ToString(), clone->ToString());
}

// Equals on an untyped value accepts the record held by value, by shared pointer, by shared
// pointer to const, and by raw pointer. All four must unwrap to the same comparison.
TYPED_TEST(RecordOperations, EqualsTheSameRecordHeldAsAnUntypedValue) {
    const TypeParam record = Sample<TypeParam>();
    const TypeParam copy(record);
    // A new object copied from copy. It still shares copy's lists, so it stays equal to record.
    const auto shared = std::make_shared<TypeParam>(copy);

    EXPECT_TRUE(record.Equals(std::any(copy)));
    EXPECT_TRUE(record.Equals(std::any(shared)));
    EXPECT_TRUE(record.Equals(std::any(std::shared_ptr<const TypeParam>(shared))));
    EXPECT_TRUE(record.Equals(std::any(&copy)));
}

// Null in every form is covered: a null literal, a typed null pointer, an empty any and an empty
// shared pointer all compare false, and so do foreign values.
TYPED_TEST(RecordOperations, NeverEqualsNoneOrAValueOfAnotherType) {
    const TypeParam record = Sample<TypeParam>();

    EXPECT_FALSE(record.Equals(nullptr));
    EXPECT_FALSE(record.Equals(static_cast<const TypeParam*>(nullptr)));
    EXPECT_FALSE(record.Equals(std::any()));
    EXPECT_FALSE(record.Equals(std::any(std::shared_ptr<TypeParam>())));
    EXPECT_FALSE(record.Equals(std::any(42)));
    // Even the record's own text form is not equal to it: a string is a different type.
    EXPECT_FALSE(record.Equals(std::any(record.ToString())));
    for (const std::any& other : OneOfEachType()) {
        // The record's own type is skipped, so this loop tests only values of the other nine
        // types.
        if (other.type() != typeid(TypeParam)) {
            SCOPED_TRACE(other.type().name());
            EXPECT_FALSE(record.Equals(other));
        }
    }
}

TYPED_TEST(RecordOperations, TextFormIsTheTypeNameThenMembersInBraces) {
    const std::string text = Sample<TypeParam>().ToString();
    // For example, a Package should begin with "Package { ".
    const std::string head = std::string(RecordName<TypeParam>::Value) + " { ";

    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    // The ASSERT guarantees the text is long enough before the tail is taken, so substr never
    // starts before the first character. It also ensures the head and the closing " }" cannot
    // overlap.
    ASSERT_GE(text.size(), head.size() + 2) << text;
    EXPECT_EQ(text.substr(text.size() - 2), " }") << text;
    // No sample used here holds a colon in its texts, so any ':' can only come from a qualified
    // type name.
    EXPECT_EQ(text.find(':'), std::string::npos) << "a nested record's name must not be qualified: " << text;
}

// ---------------------------------------------------------------------------------------------------------------
// Defaults.

TEST(RecordDefaults, ManifestHoldsEveryNestedRecordWithItsOwnDefaults) {
    // The default manifest creates every nested record and the file list, so none of these
    // accessors returns null.
    const TesselManifest manifest;

    EXPECT_EQ(manifest.ManifestVersion(), 0);
    EXPECT_EQ(manifest.RequiredSpaceMB(), 0);
    ASSERT_NE(manifest.BootInfo(), nullptr);
    ASSERT_NE(manifest.Config(), nullptr);
    ASSERT_NE(manifest.PackageList(), nullptr);
    ASSERT_NE(manifest.PlayerServices(), nullptr);
    ASSERT_NE(manifest.BinFileList(), nullptr);
    EXPECT_TRUE(manifest.BinFileList()->empty());

    EXPECT_FALSE(manifest.BootInfo()->UseBaseFolderForSaves());
    // UseTemporaryCache defaults to true, unlike every other flag checked here.
    EXPECT_TRUE(manifest.Config()->UseTemporaryCache());
    EXPECT_FALSE(manifest.Config()->StrictCacheIntegrity());
    ASSERT_NE(manifest.PackageList()->BaseContent(), nullptr);
    ASSERT_NE(manifest.PackageList()->ExtraContent(), nullptr);
    EXPECT_TRUE(manifest.PackageList()->BaseContent()->empty());
    EXPECT_TRUE(manifest.PackageList()->ExtraContent()->empty());
    EXPECT_FALSE(manifest.PackageList()->IsDLEEncrypted());
    const auto& services = *manifest.PlayerServices();
    EXPECT_FALSE(services.AllowQuickLoad());
    EXPECT_EQ(services.SaveFolderLocationBase(), 0);
    EXPECT_FALSE(services.IsAutoSaveSlotSeparate());
}

// A default text is the empty text, not none: code that reads a default configuration must find values.
TEST(RecordDefaults, EveryTextIsEmptyNotNone) {
    // The table names each text member next to its value, so a single loop checks them all and the
    // trace names the one that fails.
    const TesselManifest manifest;
    const auto& boot = *manifest.BootInfo();
    const auto& config = *manifest.Config();
    const auto& services = *manifest.PlayerServices();
    const InstalledPackage installed;
    const struct {
        const char* member;
        const Text& value;
    } texts[] = {
        {"GameVersion", manifest.GameVersion()},
        {"FriendlyGameVersion", manifest.FriendlyGameVersion()},
        {"ExeLocation", boot.ExeLocation()},
        {"ExtraArgs", boot.ExtraArgs()},
        {"GameName", boot.GameName()},
        {"FenwickLocation", boot.FenwickLocation()},
        {"NwjsFolderId", boot.NwjsFolderId()},
        {"TesselPassword", config.TesselPassword()},
        {"PackageIv", config.PackageIv()},
        {"CacheFolderPath", config.CacheFolderPath()},
        {"UserFolderRelativeLocation", services.UserFolderRelativeLocation()},
        {"SaveFolderRelativeLocation", services.SaveFolderRelativeLocation()},
        {"SaveStorageFolderLocation", services.SaveStorageFolderLocation()},
        {"SaveFileNameFormat", services.SaveFileNameFormat()},
        {"SaveFileExtension", services.SaveFileExtension()},
        {"AutoSaveFileName", services.AutoSaveFileName()},
        {"PackageId", installed.PackageId()},
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.member);
        // The ASSERT stops the iteration on a none before the next line dereferences it.
        ASSERT_TRUE(text.value.has_value());
        EXPECT_EQ(*text.value, "");
    }
    // The only non-text member of InstalledPackage defaults to zero.
    EXPECT_EQ(installed.PackageVersion(), 0);
}

// Checks that default construction allocates fresh lists. Shared lists would make unrelated
// records alias each other and compare equal by identity.
TEST(RecordDefaults, EachDefaultRecordHoldsListsOfItsOwn) {
    const VersionList first;
    const VersionList second;
    ASSERT_NE(first.BasePackages(), nullptr);
    ASSERT_NE(first.AddOnPackages(), nullptr);
    EXPECT_TRUE(first.BasePackages()->empty());
    EXPECT_TRUE(first.AddOnPackages()->empty());
    EXPECT_FALSE(first.IsDLEEncrypted());
    // These are pointer comparisons: the two lists of one record are distinct objects, and so are
    // the same list across two records.
    EXPECT_NE(first.BasePackages(), first.AddOnPackages());
    EXPECT_NE(first.BasePackages(), second.BasePackages());

    const FileCatalog catalog;
    ASSERT_NE(catalog.Catalog(), nullptr);
    EXPECT_TRUE(catalog.Catalog()->empty());

    const TesselManifest one;
    const TesselManifest two;
    // Two default manifests have distinct nested records and distinct file lists.
    EXPECT_NE(one.BootInfo(), two.BootInfo()) << "a default record must not share a nested record";
    EXPECT_NE(one.BinFileList(), two.BinFileList());
}

// The value constructors store none, the empty text, negative numbers and the smallest int64
// unchanged, with no defaulting or clamping.
TEST(RecordDefaults, ValueConstructorsKeepExactlyWhatTheyAreGiven) {
    const FileEntry entry(None, "");
    EXPECT_EQ(entry.FileName(), None);
    EXPECT_EQ(entry.FileHash(), Text(""));

    const Package package(None, None, 0);
    EXPECT_EQ(package.PackageId(), None);
    EXPECT_EQ(package.PackageLocation(), None);
    EXPECT_EQ(package.PackageVersion(), 0);

    const Package full("base", "Packages/Base.pak", std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(full.PackageId(), Text("base"));
    EXPECT_EQ(full.PackageLocation(), Text("Packages/Base.pak"));
    EXPECT_EQ(full.PackageVersion(), std::numeric_limits<std::int64_t>::min());

    const InstalledPackage installed(None, -7);
    EXPECT_EQ(installed.PackageId(), None);
    EXPECT_EQ(installed.PackageVersion(), -7);
}

// ---------------------------------------------------------------------------------------------------------------
// Equality and hash code.

TEST(RecordEquality, DefaultRecordsWithoutListsAreEqualWithEqualHashCodes) {
    // These four types hold only flags, numbers and texts, so their defaults compare equal and
    // hash alike.
    EXPECT_TRUE(BootConfig() == BootConfig());
    EXPECT_EQ(BootConfig().GetHashCode(), BootConfig().GetHashCode());
    EXPECT_TRUE(PackageConfig() == PackageConfig());
    EXPECT_EQ(PackageConfig().GetHashCode(), PackageConfig().GetHashCode());
    EXPECT_TRUE(PlayerServicesConfig() == PlayerServicesConfig());
    EXPECT_EQ(PlayerServicesConfig().GetHashCode(), PlayerServicesConfig().GetHashCode());
    EXPECT_TRUE(InstalledPackage() == InstalledPackage());
    EXPECT_EQ(InstalledPackage().GetHashCode(), InstalledPackage().GetHashCode());
}

// Lists compare by identity, so two default records holding lists each have lists of their own and differ.
TEST(RecordEquality, DefaultRecordsWithListsAreNotEqual) {
    // A default TesselManifest holds its own file list and a PackageCatalog with fresh lists, so
    // two defaults differ through both.
    EXPECT_FALSE(FileCatalog() == FileCatalog());
    EXPECT_FALSE(VersionList() == VersionList());
    EXPECT_FALSE(PackageCatalog() == PackageCatalog());
    EXPECT_FALSE(TesselManifest() == TesselManifest());
}

// The same entry pointer goes into two separate lists. The lists still differ, because only the
// list pointer is compared.
TEST(RecordEquality, ListsCompareByIdentityNotByElements) {
    const auto entry = std::make_shared<FileEntry>("a.bin", std::string(64, '0'));
    FileCatalog first;
    FileCatalog second;
    first.Catalog()->push_back(entry);
    second.Catalog()->push_back(entry);
    EXPECT_FALSE(first == second) << "equal elements do not make two lists the same";

    // Now both records hold the very same list, so they compare equal and hash alike.
    second.SetCatalog(first.Catalog());
    EXPECT_TRUE(first == second);
    EXPECT_EQ(first.GetHashCode(), second.GetHashCode());

    // A null list differs from a present one in both directions, while two null lists compare
    // equal.
    first.SetCatalog(nullptr);
    EXPECT_FALSE(first == second);
    EXPECT_FALSE(second == first);
    second.SetCatalog(nullptr);
    EXPECT_TRUE(first == second);
    EXPECT_EQ(first.GetHashCode(), second.GetHashCode());
}

// other starts as a copy and keeps original's PackageList and BinFileList by identity. Only the
// three nested records that compare by value are replaced.
TEST(RecordEquality, NestedRecordsCompareByValue) {
    const TesselManifest original;
    TesselManifest other(original);
    // Replacing PackageList the same way would break equality: a fresh catalog brings new lists,
    // which differ by identity.
    other.SetBootInfo(std::make_shared<BootConfig>());
    other.SetConfig(std::make_shared<PackageConfig>());
    other.SetPlayerServices(std::make_shared<PlayerServicesConfig>());
    EXPECT_TRUE(other == original) << "fresh default nested records equal the originals by value";
    EXPECT_EQ(other.GetHashCode(), original.GetHashCode());

    // A missing nested record differs from a present default one in both directions.
    other.SetBootInfo(nullptr);
    EXPECT_FALSE(other == original);
    EXPECT_FALSE(original == other);

    // Both BootInfo pointers are null and the other members are shared, so the two compare equal
    // and hash alike.
    TesselManifest alsoNone(other);
    alsoNone.SetBootInfo(nullptr);
    EXPECT_TRUE(alsoNone == other);
    EXPECT_EQ(alsoNone.GetHashCode(), other.GetHashCode());
}

TEST(RecordEquality, EveryManifestMemberCounts) {
    const TesselManifest original;
    // Nested records compare by value, so a "value" change must alter a member of the replacement.
    // A fresh default BootConfig, PackageConfig or PlayerServicesConfig alone would still equal
    // the original.
    std::vector<Change<TesselManifest>> changes = {
        {"ManifestVersion", [](auto& r) { r.SetManifestVersion(8); }},
        {"RequiredSpaceMB", [](auto& r) { r.SetRequiredSpaceMB(1); }},
        {"BootInfo none", [](auto& r) { r.SetBootInfo(nullptr); }},
        {"BootInfo value",
         [](auto& r) {
             // Setting GameName to "Game" makes this BootConfig differ from the default's empty
             // GameName.
             auto boot = std::make_shared<BootConfig>();
             boot->SetGameName("Game");
             r.SetBootInfo(boot);
         }},
        {"Config none", [](auto& r) { r.SetConfig(nullptr); }},
        {"Config value",
         [](auto& r) {
             auto config = std::make_shared<PackageConfig>();
             config->SetUseTemporaryCache(false);
             r.SetConfig(config);
         }},
        {"PackageList none", [](auto& r) { r.SetPackageList(nullptr); }},
        {"PackageList other", [](auto& r) { r.SetPackageList(std::make_shared<PackageCatalog>()); }},
        {"BinFileList none", [](auto& r) { r.SetBinFileList(nullptr); }},
        {"BinFileList other",
         [](auto& r) { r.SetBinFileList(std::make_shared<std::vector<std::shared_ptr<FileEntry>>>()); }},
        {"PlayerServices none", [](auto& r) { r.SetPlayerServices(nullptr); }},
        {"PlayerServices value",
         [](auto& r) {
             auto services = std::make_shared<PlayerServicesConfig>();
             services->SetAllowQuickLoad(true);
             r.SetPlayerServices(services);
         }},
    };
    // Adds the none and "x" entries for both version texts of the manifest.
    AddTextChanges(changes, "GameVersion", &TesselManifest::SetGameVersion);
    AddTextChanges(changes, "FriendlyGameVersion", &TesselManifest::SetFriendlyGameVersion);
    ExpectEveryChangeSeen(original, changes);
}

TEST(RecordEquality, EveryBootConfigMemberCounts) {
    // One flag change plus two entries for each of the five text members gives eleven checks.
    std::vector<Change<BootConfig>> changes = {
        {"UseBaseFolderForSaves", [](auto& r) { r.SetUseBaseFolderForSaves(true); }},
    };
    AddTextChanges(changes, "ExeLocation", &BootConfig::SetExeLocation);
    AddTextChanges(changes, "ExtraArgs", &BootConfig::SetExtraArgs);
    AddTextChanges(changes, "GameName", &BootConfig::SetGameName);
    AddTextChanges(changes, "FenwickLocation", &BootConfig::SetFenwickLocation);
    AddTextChanges(changes, "NwjsFolderId", &BootConfig::SetNwjsFolderId);
    ExpectEveryChangeSeen(BootConfig(), changes);
}

// The secrets stay out of the text form but still take part in equality and the hash code.
TEST(RecordEquality, EveryPackageConfigMemberCounts) {
    // The secrets are covered through AddTextChanges like any other text member, even though the
    // text form never shows them.
    std::vector<Change<PackageConfig>> changes = {
        {"UseTemporaryCache", [](auto& r) { r.SetUseTemporaryCache(false); }},
        {"StrictCacheIntegrity", [](auto& r) { r.SetStrictCacheIntegrity(true); }},
    };
    AddTextChanges(changes, "TesselPassword", &PackageConfig::SetTesselPassword);
    AddTextChanges(changes, "PackageIv", &PackageConfig::SetPackageIv);
    AddTextChanges(changes, "CacheFolderPath", &PackageConfig::SetCacheFolderPath);
    ExpectEveryChangeSeen(PackageConfig(), changes);
}

TEST(RecordEquality, EveryPackageCatalogMemberCounts) {
    using Packages = std::vector<std::shared_ptr<Package>>;
    // Every entry replaces a list or the flag. Replacing a list with an empty new one differs by
    // identity alone.
    ExpectEveryChangeSeen(
        PackageCatalog(),
        std::vector<Change<PackageCatalog>>{
            {"BaseContent none", [](auto& r) { r.SetBaseContent(nullptr); }},
            {"BaseContent other", [](auto& r) { r.SetBaseContent(std::make_shared<Packages>()); }},
            {"ExtraContent none", [](auto& r) { r.SetExtraContent(nullptr); }},
            {"ExtraContent other", [](auto& r) { r.SetExtraContent(std::make_shared<Packages>()); }},
            {"IsDLEEncrypted", [](auto& r) { r.SetIsDLEEncrypted(true); }},
        });
}

TEST(RecordEquality, EveryPlayerServicesMemberCounts) {
    std::vector<Change<PlayerServicesConfig>> changes = {
        {"AllowQuickLoad", [](auto& r) { r.SetAllowQuickLoad(true); }},
        {"SaveFolderLocationBase", [](auto& r) { r.SetSaveFolderLocationBase(-1); }},
        {"IsAutoSaveSlotSeparate", [](auto& r) { r.SetIsAutoSaveSlotSeparate(true); }},
    };
    AddTextChanges(changes, "UserFolderRelativeLocation",
                   &PlayerServicesConfig::SetUserFolderRelativeLocation);
    AddTextChanges(changes, "SaveFolderRelativeLocation",
                   &PlayerServicesConfig::SetSaveFolderRelativeLocation);
    AddTextChanges(changes, "SaveStorageFolderLocation", &PlayerServicesConfig::SetSaveStorageFolderLocation);
    AddTextChanges(changes, "SaveFileNameFormat", &PlayerServicesConfig::SetSaveFileNameFormat);
    AddTextChanges(changes, "SaveFileExtension", &PlayerServicesConfig::SetSaveFileExtension);
    AddTextChanges(changes, "AutoSaveFileName", &PlayerServicesConfig::SetAutoSaveFileName);
    ExpectEveryChangeSeen(PlayerServicesConfig(), changes);
}

TEST(RecordEquality, EveryInstalledPackageAndVersionListMemberCounts) {
    // The two version changes are only compared against the default 0, never against each other.
    // Each hashes to a non-zero offset of 1, as LastMemberAddsItsOwnHash traces.
    std::vector<Change<InstalledPackage>> installed = {
        {"PackageVersion", [](auto& r) { r.SetPackageVersion(1); }},
        // A version that differs only in its high half must still change the hash code.
        {"PackageVersion high half", [](auto& r) { r.SetPackageVersion(std::int64_t{1} << 32); }},
    };
    AddTextChanges(installed, "PackageId", &InstalledPackage::SetPackageId);
    ExpectEveryChangeSeen(InstalledPackage(), installed);

    using Installed = std::vector<std::shared_ptr<InstalledPackage>>;
    // Mirrors the PackageCatalog checks, with InstalledPackage lists in place of Package lists.
    ExpectEveryChangeSeen(
        VersionList(),
        std::vector<Change<VersionList>>{
            {"BasePackages none", [](auto& r) { r.SetBasePackages(nullptr); }},
            {"BasePackages other", [](auto& r) { r.SetBasePackages(std::make_shared<Installed>()); }},
            {"AddOnPackages none", [](auto& r) { r.SetAddOnPackages(nullptr); }},
            {"AddOnPackages other", [](auto& r) { r.SetAddOnPackages(std::make_shared<Installed>()); }},
            {"IsDLEEncrypted", [](auto& r) { r.SetIsDLEEncrypted(true); }},
        });
}

// Digests and file names are compared exactly: no case folding, and none is not the empty text.
TEST(RecordEquality, FileEntriesCompareTheirTextsOrdinally) {
    // Used for every case except the case test, so only the texts under comparison vary.
    const std::string digest(64, 'a');
    const struct {
        const char* description;
        FileEntry a;
        FileEntry b;
        bool equal;
    } cases[] = {
        {"same texts", FileEntry("GameData/a.js", digest), FileEntry("GameData/a.js", digest), true},
        {"name differs in case", FileEntry("GameData/a.js", digest), FileEntry("GameData/A.js", digest),
         false},
        {"digest differs in case", FileEntry("a.js", digest), FileEntry("a.js", std::string(64, 'A')), false},
        {"name none and empty", FileEntry(None, digest), FileEntry("", digest), false},
        {"digest none and empty", FileEntry("a.js", None), FileEntry("a.js", ""), false},
        {"both none", FileEntry(None, None), FileEntry(None, None), true},
        {"name is a prefix", FileEntry("a.js", digest), FileEntry("a.jsx", digest), false},
        {"embedded zero", FileEntry(std::string("a\0b", 3), digest),
         FileEntry(std::string("a\0c", 3), digest), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        // The hash is compared only for equal pairs: unequal entries may still share a hash code.
        if (c.equal) {
            EXPECT_EQ(c.a.GetHashCode(), c.b.GetHashCode());
        }
    }
}

TEST(RecordEquality, PackagesCompareEveryValue) {
    const struct {
        const char* description;
        Package a;
        Package b;
        bool equal;
    } cases[] = {
        {"same values", Package("base", "p/base.pak", 2), Package("base", "p/base.pak", 2), true},
        {"id differs in case", Package("base", "p/base.pak", 2), Package("Base", "p/base.pak", 2), false},
        {"id none and empty", Package(None, "p/base.pak", 2), Package("", "p/base.pak", 2), false},
        {"location differs", Package("base", "p/base.pak", 2), Package("base", "p/Base.pak", 2), false},
        {"location none and empty", Package("base", None, 2), Package("base", "", 2), false},
        {"version differs", Package("base", "p/base.pak", 2), Package("base", "p/base.pak", 3), false},
        {"all none", Package(None, None, 0), Package(None, None, 0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        if (c.equal) {
            EXPECT_EQ(c.a.GetHashCode(), c.b.GetHashCode());
        }
    }
}

// The text form cannot tell none from the empty id; only equality separates them.
TEST(RecordEquality, NoneAndEmptyPackageIdDifferButPrintAlike) {
    const InstalledPackage none(None, 1);
    const InstalledPackage empty("", 1);
    EXPECT_FALSE(none == empty);
    EXPECT_FALSE(empty == none);
    EXPECT_EQ(none.ToString(), "InstalledPackage { PackageId = , PackageVersion = 1 }");
    EXPECT_EQ(empty.ToString(), none.ToString());
}

// Same members, different types: equality with an untyped value must check the type first.
TEST(RecordEquality, VersionListAndPackageCatalogAreNeverEqual) {
    // Even aside from the type check, these defaults would differ by list identity. Lists of
    // InstalledPackage and lists of Package are different types, so the two records cannot share
    // lists.
    const VersionList versions;
    const PackageCatalog catalog;
    EXPECT_FALSE(versions.Equals(std::any(catalog)));
    EXPECT_FALSE(catalog.Equals(std::any(versions)));
    EXPECT_FALSE(versions.Equals(std::any(std::make_shared<PackageCatalog>(catalog))));
    EXPECT_FALSE(catalog.Equals(std::any(std::make_shared<VersionList>(versions))));
    EXPECT_FALSE(versions.Equals(std::any(&catalog)));
    EXPECT_FALSE(catalog.Equals(std::any(&versions)));
}

// Each member is folded in as h * 0xA5555529 + member hash; the last member's hash shows as a plain offset.
TEST(RecordHashCode, LastMemberAddsItsOwnHash) {
    // The reference has a none id and version 0; every case below varies only the version, which
    // is the last member folded in.
    const InstalledPackage zero(None, 0);
    const struct {
        std::int64_t version;
        std::uint32_t offset;
    } cases[] = {
        {5, 5},
        {-5, 4},  // 0xFFFFFFFB exclusive-or 0xFFFFFFFF
        {std::int64_t{1} << 32, 1},
        {-1, 0},
        {(std::int64_t{1} << 32) + 1, 0},
        {std::numeric_limits<std::int64_t>::min(), 0x80000000U},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(HashDifference(InstalledPackage(None, c.version), zero), c.offset);
    }

    // The flag is VersionList's last member, so turning it on from false shifts the hash by
    // exactly 1.
    const VersionList versions;
    VersionList encrypted(versions);
    encrypted.SetIsDLEEncrypted(true);
    EXPECT_EQ(HashDifference(encrypted, versions), 1U) << "a true flag hashes to 1";

    PackageConfig strict;
    const PackageConfig loose;
    strict.SetStrictCacheIntegrity(true);
    // StrictCacheIntegrity also adds exactly 1 when set, which shows it too is folded in last.
    EXPECT_EQ(HashDifference(strict, loose), 1U);
}

TEST(RecordHashCode, TheSameMembersInAnotherTypeHashDifferently) {
    // The type identity seeds the hash; a VersionList and a PackageCatalog sharing lists and flag would
    // otherwise collide every time.
    VersionList versions;
    // With both lists null and the flag false, every member matches across the two types; only the
    // type seed can tell the hashes apart.
    versions.SetBasePackages(nullptr);
    versions.SetAddOnPackages(nullptr);
    PackageCatalog catalog;
    catalog.SetBaseContent(nullptr);
    catalog.SetExtraContent(nullptr);
    EXPECT_NE(versions.GetHashCode(), catalog.GetHashCode());
}

// ---------------------------------------------------------------------------------------------------------------
// Copy.

TEST(RecordCopy, CopyAndCloneShareNestedRecordsAndListsButNotValues) {
    // GameVersion is set so the test can tell a shared nested record from a copied text member.
    TesselManifest original;
    original.SetGameVersion("1.0");
    const std::shared_ptr<TesselManifest> clone = original.Clone();
    TesselManifest copy(original);

    // The clone and the copy both hold the original's nested record and list pointers, not copies
    // of them.
    for (const TesselManifest* shared : {clone.get(), &copy}) {
        EXPECT_EQ(shared->BootInfo(), original.BootInfo());
        EXPECT_EQ(shared->Config(), original.Config());
        EXPECT_EQ(shared->PackageList(), original.PackageList());
        EXPECT_EQ(shared->BinFileList(), original.BinFileList());
        EXPECT_EQ(shared->PlayerServices(), original.PlayerServices());
        EXPECT_EQ(shared->GameVersion(), Text("1.0"));
    }

    // The entry is added through the clone, yet the original's list, the same object, now holds
    // one element.
    clone->BinFileList()->push_back(std::make_shared<FileEntry>("a.exe", std::string(64, 'f')));
    EXPECT_EQ(original.BinFileList()->size(), 1U) << "a change to a shared list shows through either record";
    // A flag changed through the copy's shared Config shows in the original too.
    copy.Config()->SetUseTemporaryCache(false);
    EXPECT_FALSE(original.Config()->UseTemporaryCache());

    // The setter replaces the text in the copy alone. Equality catches the difference, while the
    // untouched clone stays equal.
    copy.SetGameVersion("2.0");
    EXPECT_EQ(original.GameVersion(), Text("1.0"));
    EXPECT_FALSE(copy == original);
    EXPECT_TRUE(*clone == original);
}

TEST(RecordCopy, ListElementsStayShared) {
    // The list shares its InstalledPackage pointers as well as being shared itself.
    VersionList versions;
    versions.BasePackages()->push_back(std::make_shared<InstalledPackage>("base", 1));
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is under test.
    const VersionList copy(versions);
    // An update rewrites the installed version in place; every holder of the list must see it.
    versions.BasePackages()->front()->SetPackageVersion(2);
    // The element was changed through the original's list and is read back through the copy.
    EXPECT_EQ(copy.BasePackages()->front()->PackageVersion(), 2);
}

// ---------------------------------------------------------------------------------------------------------------
// Text form.

TEST(RecordTextForm, ExactTexts) {
    // Every nested member is null, so each prints as nothing after "= ".
    TesselManifest sparse;
    sparse.SetManifestVersion(-1);
    sparse.SetGameVersion(None);
    // The quotes print raw, with no escaping.
    sparse.SetFriendlyGameVersion("1.0 \"beta\"");
    // The largest int64 prints in full, with no overflow or truncation.
    sparse.SetRequiredSpaceMB(std::numeric_limits<std::int64_t>::max());
    sparse.SetBootInfo(nullptr);
    sparse.SetConfig(nullptr);
    sparse.SetPackageList(nullptr);
    sparse.SetBinFileList(nullptr);
    sparse.SetPlayerServices(nullptr);

    PlayerServicesConfig services;
    // The smallest int32 prints with its sign.
    services.SetSaveFolderLocationBase(std::numeric_limits<std::int32_t>::min());
    services.SetSaveFileNameFormat("file");
    services.SetSaveFileExtension(None);

    FileCatalog noList;
    noList.SetCatalog(nullptr);
    FileCatalog withEntries;
    // A null element sits beside a real entry; it cannot disturb the text, because list elements
    // are never printed.
    withEntries.Catalog()->push_back(std::make_shared<FileEntry>("secret/level1.json", "00ff"));
    withEntries.Catalog()->push_back(nullptr);

    // Each case keeps its text as a computed string, so a mismatch shows the expected and actual
    // forms side by side under the case's description.
    const struct {
        const char* description;
        std::string text;
        std::string expected;
    } cases[] = {
        {"default InstalledPackage", InstalledPackage().ToString(),
         "InstalledPackage { PackageId = , PackageVersion = 0 }"},
        {"negative version", InstalledPackage("base", -5).ToString(),
         "InstalledPackage { PackageId = base, PackageVersion = -5 }"},
        {"package", Package(None, "Packages/a b.pak", -5).ToString(),
         "Package { PackageId = , PackageLocation = Packages/a b.pak, PackageVersion = -5 }"},
        {"file entry", FileEntry("GameData/x.js", None).ToString(),
         "FileEntry { FileName = GameData/x.js, FileHash =  }"},
        {"default BootConfig", BootConfig().ToString(), DefaultBootConfigText},
        {"default PackageConfig", PackageConfig().ToString(), DefaultPackageConfigText},
        {"default PackageCatalog", PackageCatalog().ToString(), DefaultPackageCatalogText},
        {"default PlayerServicesConfig", PlayerServicesConfig().ToString(), DefaultPlayerServicesConfigText},
        {"PlayerServicesConfig values", services.ToString(),
         "PlayerServicesConfig { AllowQuickLoad = False, SaveFolderLocationBase = -2147483648, "
         "UserFolderRelativeLocation = , SaveFolderRelativeLocation = , SaveStorageFolderLocation = , "
         "SaveFileNameFormat = file, SaveFileExtension = , IsAutoSaveSlotSeparate = False, AutoSaveFileName "
         "=  }"},
        {"default VersionList", VersionList().ToString(),
         "VersionList { BasePackages = List<InstalledPackage>, AddOnPackages = List<InstalledPackage>, "
         "IsDLEEncrypted = False }"},
        {"default FileCatalog", FileCatalog().ToString(), "FileCatalog { Catalog = List<FileEntry> }"},
        {"catalog with entries prints no elements", withEntries.ToString(),
         "FileCatalog { Catalog = List<FileEntry> }"},
        {"catalog without list", noList.ToString(), "FileCatalog { Catalog =  }"},
        {"default TesselManifest", TesselManifest().ToString(),
         "TesselManifest { ManifestVersion = 0, GameVersion = , FriendlyGameVersion = , RequiredSpaceMB = 0, "
         "BootInfo = " +
             DefaultBootConfigText + ", Config = " + DefaultPackageConfigText +
             ", PackageList = " + DefaultPackageCatalogText +
             ", BinFileList = List<FileEntry>, PlayerServices = " + DefaultPlayerServicesConfigText + " }"},
        {"TesselManifest with none members", sparse.ToString(),
         "TesselManifest { ManifestVersion = -1, GameVersion = , FriendlyGameVersion = 1.0 \"beta\", "
         "RequiredSpaceMB = 9223372036854775807, BootInfo = , Config = , PackageList = , BinFileList = , "
         "PlayerServices =  }"},
    };
    // All cases are compared, and the trace names each failing one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(RecordTextForm, PackageSecretsNeverAppear) {
    // The password includes bytes outside plain ASCII, so a text form that copied it in any
    // position would still be found by the search below.
    const std::string password = "p4ss-\xCE\xA9-correct-horse";
    const std::string iv = "iv-text-0123456789";
    TesselManifest manifest;
    manifest.Config()->SetTesselPassword(password);
    manifest.Config()->SetPackageIv(iv);
    manifest.Config()->SetCacheFolderPath("Corvane/Cache");

    // A nested record's text form is the same whether it is printed alone or inside the manifest.
    const std::string config = manifest.Config()->ToString();
    EXPECT_EQ(config,
              "PackageConfig { UseTemporaryCache = True, CacheFolderPath = Corvane/Cache, "
              "StrictCacheIntegrity = False }");
    // The secrets are looked for in the config alone, in the whole manifest that embeds it, and in
    // a clone. Neither the values nor the member names may appear anywhere.
    for (const std::string& text : {config, manifest.ToString(), manifest.Clone()->ToString()}) {
        EXPECT_EQ(text.find(password), std::string::npos) << text;
        EXPECT_EQ(text.find(iv), std::string::npos) << text;
        EXPECT_EQ(text.find("TesselPassword"), std::string::npos) << text;
        EXPECT_EQ(text.find("PackageIv"), std::string::npos) << text;
    }
}
