/*
 * Holds the launcher's fixed texts in a neutral table and a Greek table, both handed to one
 * ResourceManager that is built on the first call of Lookup. Each accessor passes its own key to
 * Text, which asks that manager for the key in UICulture::Current() and turns an absent text into
 * an empty string. The culture is read on every call, so no text is cached per culture here.
 */
#include "properties/AppResources.h"

#include "properties/UICulture.h"

namespace Corvane::Fenwick::Properties {

namespace {

// Texts are stored exactly as shown to the player, punctuation included; the Greek loading line has no dots.
const ResourceEntry NeutralTable[] = {
    {"AccessDeniedErrorString", "You do not have permission to write to {0}."},
    {"AppAlreadyRunning", "The game is already running."},
    {"AppTitleString", "Starting up the game..."},
    {"CacheCorruptString", "The cache appears to be corrupt. It will now be re-built."},
    {"CacheMissingFilesString", "The cache appears to have missing files. It will now be re-built."},
    {"CheckUpdatesString", "Checking for updates..."},
    {"CorruptFileString", "Some files are corrupt. Please re-install or re-download the game."},
    {"DriveNotFound", "Drive {0} not found."},
    {"ErrorTitleString", "Ack! An error occured."},
    {"FenwickMissingString", "The game executable isn't present. Please re-install or re-download the game."},
    {"FinishString", "Finishing..."},
    {"InitString", "Initializing..."},
    {"LoadDataString", "Loading data..."},
    {"ManifestMissingString",
     "We can't find the configuration file for the app. Please re-install or re-download the game."},
    {"ManifestVersionMismatchString", "The manifest file is for a different version of the bootstrapper."},
    {"MissingFileString", "Some files are missing. Please re-install or re-download the game."},
    {"NotEnoughSpaceErrorString", "You must have at least {0} MB free space on {1}."},
    {"RebuildCacheString", "Rebuilding cache..."},
    {"UnpackResourcesString", "Unpacking resources..."},
    {"UpdateResourcesString", "Updating resources..."},
    {"VerifyCacheString", "Verifying the cache..."},
    {"VerifyIntegrityString", "Verifying the integrity of the game files..."},
};

// Uses the neutral table's key names, and a key spelt differently here is a different key, so
// renaming a key means renaming it in both tables and in its accessor. Placeholders keep the
// neutral table's numbers, because the caller formats either culture's text with the same
// arguments.
const ResourceEntry GreekTable[] = {
    {"AccessDeniedErrorString", "Δεν έχετε δικαίωμα να γράψετε στο {0}."},
    {"AppAlreadyRunning", "Το παιχνίδι τρέχει ακόμα."},
    {"AppTitleString", "Ξεκινάει το παιχνίδι..."},
    {"CacheCorruptString",
     "Η προσωρινή μνήμη cache φαίνεται να είναι κατεστραμμένη. Τώρα θα ξαναδημιουργηθεί."},
    {"CacheMissingFilesString", "Φαίνεται να λείπου μερικά αρχεία στην cache. Τώρα θα ξαναδημιουργηθεί."},
    {"CheckUpdatesString", "Έλεγχος για ενημερώσεις..."},
    {"CorruptFileString",
     "Ορισμένα αρχεία είναι κατεστραμμένα. Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
    {"DriveNotFound", "Ο δίσκος {0} δεν βρέθηκε."},
    {"ErrorTitleString", "Αμάν! Συνέβη σφάλμα."},
    {"FenwickMissingString",
     "Το εκτελέσιμο αρχείο Fenwick δεν υπάρχει. Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
    {"FinishString", "Ολοκλήρωση..."},
    {"InitString", "Προετοιμασία..."},
    {"LoadDataString", "Φόρτωση δεδομένων"},
    {"ManifestMissingString",
     "Δεν μπορούμε να βρούμε το αρχείο ρυθμίσεων για την εφαρμογή. Παρακαλούμε επανεγκαταστήστε ή κατεβάστε "
     "ξανά το παιχνίδι."},
    {"ManifestVersionMismatchString",
     "Το αρχείο manifest είναι για μια διαφορετική έκδοση του bootstrapper."},
    {"MissingFileString", "Μερικά αρχεία λείπουν. Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
    {"NotEnoughSpaceErrorString", "Πρέπει να έχετε τουλάχιστον {0} MB ελεύθερο χώρο στον {1}."},
    {"RebuildCacheString", "Ανακατασκευή cache..."},
    {"UnpackResourcesString", "Εξαγωγή αρχείων..."},
    {"UpdateResourcesString", "Ενημέρωση αρχείων..."},
    {"VerifyCacheString", "Επαλήθευση της cache..."},
    {"VerifyIntegrityString", "Επαλήθευση της ακεραιότητας των αρχείων του παιχνιδιού..."},
};

// Used by each accessor below; an absent text becomes an empty string rather than an error, so a
// misspelt key yields an empty text instead of an exception.
std::string Text(std::string_view key) {
    return AppResources::Lookup().GetString(key, UICulture::Current()).value_or(std::string());
}

}  // namespace

// A function-local static: the first call from any thread builds the manager, and the language
// guarantees that concurrent first calls wait for that one initialization; later calls return the
// same object.
const ResourceManager& AppResources::Lookup() {
    // The empty culture name registers the neutral table and "el" the Greek one; TableName keeps
    // this table apart from other ResourceManager tables.
    static const ResourceManager lookup(std::string(TableName), {{"", NeutralTable}, {"el", GreekTable}});
    return lookup;
}

// The text carries {0} for the path, so it goes through Format before it is shown.
std::string AppResources::AccessDeniedErrorString() {
    return Text("AccessDeniedErrorString");
}
std::string AppResources::AppAlreadyRunning() {
    return Text("AppAlreadyRunning");
}
std::string AppResources::AppTitleString() {
    return Text("AppTitleString");
}
std::string AppResources::CheckUpdatesString() {
    return Text("CheckUpdatesString");
}
std::string AppResources::CorruptFileString() {
    return Text("CorruptFileString");
}
// {0} takes the drive's name.
std::string AppResources::DriveNotFound() {
    return Text("DriveNotFound");
}
std::string AppResources::ErrorTitleString() {
    return Text("ErrorTitleString");
}
std::string AppResources::FenwickMissingString() {
    return Text("FenwickMissingString");
}
std::string AppResources::InitString() {
    return Text("InitString");
}
std::string AppResources::LoadDataString() {
    return Text("LoadDataString");
}
std::string AppResources::ManifestMissingString() {
    return Text("ManifestMissingString");
}
std::string AppResources::ManifestVersionMismatchString() {
    return Text("ManifestVersionMismatchString");
}
std::string AppResources::MissingFileString() {
    return Text("MissingFileString");
}
// {0} takes the megabytes and {1} the drive: Format(NotEnoughSpaceErrorString(), 500, "D:") gives
// "You must have at least 500 MB free space on D:." in the neutral culture.
std::string AppResources::NotEnoughSpaceErrorString() {
    return Text("NotEnoughSpaceErrorString");
}
std::string AppResources::RebuildCacheString() {
    return Text("RebuildCacheString");
}

}  // namespace Corvane::Fenwick::Properties
