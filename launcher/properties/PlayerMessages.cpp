/*
 * Keeps the texts that the launcher's own errors and notices show to the player, as a neutral
 * English table and a Greek table registered under TableName in one ResourceManager built on first
 * use. Find asks that manager for a key in the calling thread's UICulture::Current() and returns
 * nothing when it gives no text; Get is Find with an absent text turned into an empty string.
 * Texts come back unformatted, and a caller fills their {0}, {1} and {2} with Format. Some texts
 * read as parts of others: NoDisplayVariables fills NoDisplay, and the lowercase texts from
 * PackageFileMissing to PackageSystemFailureAt read as the {1} reason of PackageNotInstalled and
 * PackageNotUpdated.
 */
#include "properties/PlayerMessages.h"

#include "properties/UICulture.h"

namespace Corvane::Fenwick::Properties {

namespace {

// The tone follows AppResources: plain sentences, with "Please re-install or re-download the game." where
// that is what the player can do. A key with a named folder or file takes it as {0}.
const ResourceEntry NeutralTable[] = {
    // Start-up without a display, on the terminal; {0} names the display variables or says none is set.
    {"NoDisplay",
     "The launcher cannot open its window: no display could be reached ({0}). Start the game from a desktop "
     "session."},
    {"NoDisplayVariables", "neither DISPLAY nor WAYLAND_DISPLAY is set"},

    // Settings and game files.
    {"SettingMissing",
     "The game file {0} has no value for \"{1}\". Please re-install or re-download the game."},
    {"FileSettingsUnreadable",
     "The file {0} holds settings that cannot be read (line {1}, column {2}). Please re-install or "
     "re-download the game."},
    {"SettingsUnreadable", "Settings cannot be read: the text is not valid at line {0}, column {1}."},
    {"FileDataIncomplete",
     "The file {0} cannot be read. The compressed data is incomplete: it ends before its last block. Please "
     "re-install or re-download the game."},
    {"FileDataDamaged",
     "The file {0} cannot be read. The compressed data is damaged and cannot be unpacked. Please re-install "
     "or re-download the game."},
    {"SaveSlotTooLarge",
     "The save file {0} has a slot number too large to load. Rename or remove it to load another save."},
    {"SaveNamesNoPattern",
     "The save file names \"{0}\" and \"{1}\" in GameConfig.lkcf do not form a valid pattern. Please "
     "re-install or re-download the game."},

    // Packages.
    {"GameFileDamaged",
     "The game's files are damaged: \"{1}\" from the game data package \"{0}\" is not what the game expects. "
     "Please re-install or re-download the game."},
    {"GameFileNotInPackages",
     "The game's files are damaged: \"{0}\" is missing from the game data packages. Please re-install or "
     "re-download the game."},
    {"CatalogMissing",
     "The game's file catalog FileCatalog.lkfc is missing from \"{0}\". Please re-install or re-download the "
     "game."},
    {"PackageNotInstalled", "The game data package \"{0}\" could not be installed: {1}"},
    {"PackageNotUpdated", "The game data package \"{0}\" could not be updated: {1}"},
    {"PackageFileMissing", "the file does not exist."},
    {"PackageNoSpace", "there is not enough free space for the game's data in \"{0}\"."},
    {"PackageSystemFailure", "the system reported \"{0}\"."},
    {"PackageSystemFailureAt", "the system reported \"{0}\" for \"{1}\"."},
    {"ConfiguredPackageWithoutId", "A base package in GameConfig.lkcf has no id."},
    {"InstalledPackageWithoutId", "A package listed in {0} has no id."},
    {"ConfiguredPackageIdTwice",
     "Two base packages in GameConfig.lkcf have the id \"{0}\". Please re-install or re-download the game."},
    {"PackageDataInvalid", "The package's contents are damaged: they are not valid package data."},
    {"PackageEntryKindUnsupported", "The package holds an entry of a kind that cannot be extracted."},
    {"PackageDataTrailing", "The package \"{0}\" is damaged: other data follows its compressed content."},
    {"PackageKeyNotDerived", "The package key could not be derived from its password."},
    {"KeyWithoutIterations", "A key cannot be derived with fewer than one iteration."},
    {"DataIncomplete", "The compressed data is incomplete: it ends before its last block."},
    {"DataDamaged", "The compressed data is damaged and cannot be unpacked."},
    {"DataTrailing", "Other data follows the end of the compressed data: the file is damaged."},
    {"EncryptedDataDamaged",
     "The encrypted data is damaged or cut short, or was encrypted with another key."},
    {"DecryptionNotSetUp", "The decryption could not be set up."},
    {"DecryptionOutOfMemory", "The decryption could not be set up: the system is out of memory."},
    {"OperationCanceled", "The operation was canceled."},

    // The cache folder that is not deleted, and why.
    {"CacheFolderIsFileSystemRoot",
     "The cache folder \"{0}\" was not deleted: it is the root of a file system."},
    {"CacheFolderIsUserProfileFolder",
     "The cache folder \"{0}\" was not deleted: it is the user-profile folder."},
    {"CacheFolderHoldsUserProfileFolder",
     "The cache folder \"{0}\" was not deleted: it holds the user-profile folder."},
    {"CacheFolderIsSettingsFolder", "The cache folder \"{0}\" was not deleted: it is the settings folder."},
    {"CacheFolderHoldsSettingsFolder",
     "The cache folder \"{0}\" was not deleted: it holds the settings folder."},
    {"CacheFolderIsCommonApplicationDataFolder",
     "The cache folder \"{0}\" was not deleted: it is the common application-data folder."},
    {"CacheFolderHoldsCommonApplicationDataFolder",
     "The cache folder \"{0}\" was not deleted: it holds the common application-data folder."},
    {"CacheFolderIsLocalApplicationDataFolder",
     "The cache folder \"{0}\" was not deleted: it is the local application-data folder."},
    {"CacheFolderHoldsLocalApplicationDataFolder",
     "The cache folder \"{0}\" was not deleted: it holds the local application-data folder."},
    {"CacheFolderIsTemporaryFolder", "The cache folder \"{0}\" was not deleted: it is the temporary folder."},
    {"CacheFolderHoldsTemporaryFolder",
     "The cache folder \"{0}\" was not deleted: it holds the temporary folder."},
    {"CacheFolderIsProgramFolder", "The cache folder \"{0}\" was not deleted: it is the program folder."},
    {"CacheFolderHoldsProgramFolder",
     "The cache folder \"{0}\" was not deleted: it holds the program folder."},
    {"CacheFolderHoldsOtherFiles",
     "The cache folder \"{0}\" was not deleted: the launcher did not create it, and it holds files that are "
     "not the game's."},

    // What the system refused; its reason follows after a colon.
    {"ProgramCannotBeStarted", "Cannot start the program {0}"},
    {"LockFileCannotBeOpened",
     "Cannot open the lock file {0} that keeps two copies of the game from running at once"},
    {"LockFileCannotBeLocked", "Cannot lock the file {0}"},
    {"LockFolderCannotBeCreated",
     "Cannot create the folder {0} that keeps two copies of a game from running at once"},
    {"LockFolderNotYours",
     "The folder {0} that keeps two copies of a game from running at once is not your own folder; remove it "
     "and start the game again"},
    {"LockFolderCannotBeMadePrivate", "Cannot make the folder {0} private to you"},
    {"HomeFolderUnreadable",
     "Cannot find your home folder: HOME is not set and the user database cannot be read"},
    {"HomeFolderUnknown",
     "Cannot find your home folder: HOME is not set and the user database has no home folder for this "
     "account"},
    {"LockHomeFolderUnknown",
     "Cannot find your home folder, where the lock that keeps two copies of a game from running at once is "
     "kept"},
    {"TerminationPipeNotMade", "Cannot make the pipe that carries requests to end the launcher"},
    {"RandomBytesUnavailable", "Cannot draw random bytes from the system to name the temporary cache folder"},
    {"FolderCannotBeWatched", "Cannot watch the folder {0} for changes"},

    // File operations that failed on {0}; the system's reason follows after a colon.
    {"FileOperationFailed", "A file operation failed on {0}"},
    {"PathToPath", "{0} to {1}"},
    {"FolderCannotBeOpened", "Cannot open the folder {0}"},
    {"FolderCannotBeRead", "Cannot read the folder {0}"},
    {"FolderCannotBeListed", "Cannot list the folder {0}"},
    {"FolderCannotBeCreated", "Cannot create the folder {0}"},
    {"FolderCannotBeFound", "Cannot find the folder {0}"},
    {"FolderCannotBeExamined", "Cannot examine the folder {0}"},
    {"FolderCannotBeDeleted", "Cannot delete the folder {0}"},
    {"FolderMovedWhileDeleted", "The folder {0} was moved while it was being deleted"},
    {"FolderOnTheWayCannotBeOpened", "Cannot open a folder on the way to {0}"},
    {"FolderExpected", "Expected a folder at {0}"},
    {"FileCannotBeOpened", "Cannot open the file {0}"},
    {"FileCannotBeRead", "Cannot read the file {0}"},
    {"FileCannotBeWritten", "Cannot write the file {0}"},
    {"FileCannotBeCreated", "Cannot create the file {0}"},
    {"FileCannotBeReplaced", "Cannot replace the file {0}"},
    {"FileCannotBeLocked", "Cannot lock the file {0}"},
    {"FileCannotBeExamined", "Cannot examine the file {0}"},
    {"FileCannotBeDeleted", "Cannot delete the file {0}"},
    {"FileSpaceCannotBeReserved", "Cannot reserve space for the file {0}"},
    {"FileUnchangedPartCannotBeCopied", "Cannot copy the unchanged part of the file {0}"},
    {"FileExpected", "Expected a regular file at {0}"},
    {"LinkCannotBeDeleted", "Cannot delete the link {0}"},
    {"LinkCannotBeRead", "Cannot read the symbolic link at {0}"},
    {"HardLinkCannotBeCreated", "Cannot create the hard link at {0}"},
    {"SymbolicLinkCannotBeCreated", "Cannot create the symbolic link at {0}"},
    {"EntryCannotBeDeleted", "Cannot delete {0}"},
    {"EntryCannotBeRenamed", "Cannot rename {0}"},
    {"EntryCannotBeCopied", "Cannot copy {0}"},
    {"EntryCannotBeFound", "Cannot find {0}"},
    {"EntryCannotBeExamined", "Cannot examine {0}"},
    {"EntryTimeCannotBeRead", "Cannot read the time of {0}"},
    {"EntryTimeCannotBeSet", "Cannot set the time of {0}"},
    {"EntryPermissionsCannotBeChanged", "Cannot change the permissions of {0}"},
    {"AccessCannotBeChecked", "Cannot check access to {0}"},
    {"FreeSpaceCannotBeRead", "Cannot read the free space on {0}"},
    {"FileWhereFolderNeeded", "A file stands where a folder is needed at {0}"},
    {"FolderWhereFileNeeded", "A folder stands where a file is needed at {0}"},
    {"WriteThroughLinkRefused", "Refusing to write through a symbolic link at {0}"},
    {"ProgramFileCannotBeFound", "Cannot find the launcher's own program file {0}"},
    {"PackageEntryOutsideRefused", "Refusing to write a package entry to {0}, outside the folder {1}"},
    {"PackageLinkOutsideRefused",
     "Refusing a symbolic link of the package at {0}, which could lead outside the folder {1}"},
};

// Uses the neutral table's key names, and each Greek text keeps its neutral twin's placeholder
// numbers, so one Format call with the same arguments serves either culture; GameFileDamaged, for
// instance, still takes the package as {0} and the file as {1}. Long texts are split into adjacent
// literals that the compiler joins, so the space at the end of a piece such as "\"{0}\" " is part
// of the text, and dropping it runs two words together. Any brace that is not a placeholder would
// have to be doubled, since Format throws FormatError on a lone one.
const ResourceEntry GreekTable[] = {
    {"NoDisplay",
     "Το πρόγραμμα εκκίνησης δεν μπορεί να ανοίξει το παράθυρό του: δεν βρέθηκε οθόνη ({0}). Ξεκινήστε το "
     "παιχνίδι μέσα από μια συνεδρία γραφικού περιβάλλοντος."},
    {"NoDisplayVariables", "δεν έχει οριστεί ούτε η DISPLAY ούτε η WAYLAND_DISPLAY"},

    {"SettingMissing",
     "Το αρχείο του παιχνιδιού {0} δεν έχει τιμή για το \"{1}\". Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά "
     "το παιχνίδι."},
    {"FileSettingsUnreadable",
     "Το αρχείο {0} περιέχει ρυθμίσεις που δεν μπορούν να διαβαστούν (γραμμή {1}, στήλη {2}). Παρακαλώ "
     "επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
    {"SettingsUnreadable",
     "Οι ρυθμίσεις δεν μπορούν να διαβαστούν: το κείμενο δεν είναι έγκυρο στη γραμμή {0}, στήλη {1}."},
    {"FileDataIncomplete",
     "Το αρχείο {0} δεν μπορεί να διαβαστεί. Τα συμπιεσμένα δεδομένα είναι ελλιπή: τελειώνουν πριν από το "
     "τελευταίο τους τμήμα. Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
    {"FileDataDamaged",
     "Το αρχείο {0} δεν μπορεί να διαβαστεί. Τα συμπιεσμένα δεδομένα είναι κατεστραμμένα και δεν μπορούν να "
     "αποσυμπιεστούν. Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
    {"SaveSlotTooLarge",
     "Το αρχείο αποθήκευσης {0} έχει αριθμό θέσης πολύ μεγάλο για να φορτωθεί. Μετονομάστε ή αφαιρέστε το "
     "για να φορτωθεί άλλη αποθήκευση."},
    {"SaveNamesNoPattern",
     "Τα ονόματα αρχείων αποθήκευσης \"{0}\" και \"{1}\" στο GameConfig.lkcf δεν σχηματίζουν έγκυρο μοτίβο. "
     "Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},

    {"GameFileDamaged",
     "Τα αρχεία του παιχνιδιού είναι κατεστραμμένα: το \"{1}\" από το πακέτο δεδομένων του παιχνιδιού "
     "\"{0}\" "
     "δεν είναι αυτό που περιμένει το παιχνίδι. Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
    {"GameFileNotInPackages",
     "Τα αρχεία του παιχνιδιού είναι κατεστραμμένα: το \"{0}\" λείπει από τα πακέτα δεδομένων του "
     "παιχνιδιού. "
     "Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
    {"CatalogMissing",
     "Ο κατάλογος αρχείων του παιχνιδιού FileCatalog.lkfc λείπει από το \"{0}\". Παρακαλώ επανεγκαταστήστε ή "
     "κατεβάστε ξανά το παιχνίδι."},
    {"PackageNotInstalled", "Το πακέτο δεδομένων του παιχνιδιού \"{0}\" δεν μπόρεσε να εγκατασταθεί: {1}"},
    {"PackageNotUpdated", "Το πακέτο δεδομένων του παιχνιδιού \"{0}\" δεν μπόρεσε να ενημερωθεί: {1}"},
    {"PackageFileMissing", "το αρχείο δεν υπάρχει."},
    {"PackageNoSpace", "δεν υπάρχει αρκετός ελεύθερος χώρος για τα δεδομένα του παιχνιδιού στο \"{0}\"."},
    {"PackageSystemFailure", "το σύστημα ανέφερε \"{0}\"."},
    {"PackageSystemFailureAt", "το σύστημα ανέφερε \"{0}\" για το \"{1}\"."},
    {"ConfiguredPackageWithoutId", "Ένα βασικό πακέτο στο GameConfig.lkcf δεν έχει αναγνωριστικό."},
    {"InstalledPackageWithoutId", "Ένα πακέτο που αναφέρεται στο {0} δεν έχει αναγνωριστικό."},
    {"ConfiguredPackageIdTwice",
     "Δύο βασικά πακέτα στο GameConfig.lkcf έχουν το ίδιο αναγνωριστικό \"{0}\". Παρακαλώ επανεγκαταστήστε ή "
     "κατεβάστε ξανά το παιχνίδι."},
    {"PackageDataInvalid",
     "Τα περιεχόμενα του πακέτου είναι κατεστραμμένα: δεν είναι έγκυρα δεδομένα πακέτου."},
    {"PackageEntryKindUnsupported", "Το πακέτο περιέχει ένα στοιχείο τύπου που δεν μπορεί να εξαχθεί."},
    {"PackageDataTrailing",
     "Το πακέτο \"{0}\" είναι κατεστραμμένο: μετά το συμπιεσμένο περιεχόμενό του ακολουθούν άλλα δεδομένα."},
    {"PackageKeyNotDerived", "Το κλειδί του πακέτου δεν μπόρεσε να παραχθεί από τον κωδικό πρόσβασής του."},
    {"KeyWithoutIterations", "Δεν μπορεί να παραχθεί κλειδί με λιγότερες από μία επαναλήψεις."},
    {"DataIncomplete", "Τα συμπιεσμένα δεδομένα είναι ελλιπή: τελειώνουν πριν από το τελευταίο τους τμήμα."},
    {"DataDamaged", "Τα συμπιεσμένα δεδομένα είναι κατεστραμμένα και δεν μπορούν να αποσυμπιεστούν."},
    {"DataTrailing",
     "Μετά το τέλος των συμπιεσμένων δεδομένων ακολουθούν άλλα δεδομένα: το αρχείο είναι κατεστραμμένο."},
    {"EncryptedDataDamaged",
     "Τα κρυπτογραφημένα δεδομένα είναι κατεστραμμένα ή ελλιπή, ή κρυπτογραφήθηκαν με άλλο κλειδί."},
    {"DecryptionNotSetUp", "Η αποκρυπτογράφηση δεν μπόρεσε να ξεκινήσει."},
    {"DecryptionOutOfMemory",
     "Η αποκρυπτογράφηση δεν μπόρεσε να ξεκινήσει: το σύστημα δεν έχει αρκετή μνήμη."},
    {"OperationCanceled", "Η λειτουργία ακυρώθηκε."},

    {"CacheFolderIsFileSystemRoot",
     "Ο φάκελος cache \"{0}\" δεν διαγράφηκε: είναι η ρίζα ενός συστήματος αρχείων."},
    {"CacheFolderIsUserProfileFolder",
     "Ο φάκελος cache \"{0}\" δεν διαγράφηκε: είναι ο φάκελος του προφίλ χρήστη."},
    {"CacheFolderHoldsUserProfileFolder",
     "Ο φάκελος cache \"{0}\" δεν διαγράφηκε: περιέχει τον φάκελο του προφίλ χρήστη."},
    {"CacheFolderIsSettingsFolder", "Ο φάκελος cache \"{0}\" δεν διαγράφηκε: είναι ο φάκελος ρυθμίσεων."},
    {"CacheFolderHoldsSettingsFolder",
     "Ο φάκελος cache \"{0}\" δεν διαγράφηκε: περιέχει τον φάκελο ρυθμίσεων."},
    {"CacheFolderIsCommonApplicationDataFolder",
     "Ο φάκελος cache \"{0}\" δεν διαγράφηκε: είναι ο κοινόχρηστος φάκελος δεδομένων εφαρμογών."},
    {"CacheFolderHoldsCommonApplicationDataFolder",
     "Ο φάκελος cache \"{0}\" δεν διαγράφηκε: περιέχει τον κοινόχρηστο φάκελο δεδομένων εφαρμογών."},
    {"CacheFolderIsLocalApplicationDataFolder",
     "Ο φάκελος cache \"{0}\" δεν διαγράφηκε: είναι ο τοπικός φάκελος δεδομένων εφαρμογών."},
    {"CacheFolderHoldsLocalApplicationDataFolder",
     "Ο φάκελος cache \"{0}\" δεν διαγράφηκε: περιέχει τον τοπικό φάκελο δεδομένων εφαρμογών."},
    {"CacheFolderIsTemporaryFolder",
     "Ο φάκελος cache \"{0}\" δεν διαγράφηκε: είναι ο φάκελος προσωρινών αρχείων."},
    {"CacheFolderHoldsTemporaryFolder",
     "Ο φάκελος cache \"{0}\" δεν διαγράφηκε: περιέχει τον φάκελο προσωρινών αρχείων."},
    {"CacheFolderIsProgramFolder",
     "Ο φάκελος cache \"{0}\" δεν διαγράφηκε: είναι ο φάκελος του προγράμματος."},
    {"CacheFolderHoldsProgramFolder",
     "Ο φάκελος cache \"{0}\" δεν διαγράφηκε: περιέχει τον φάκελο του προγράμματος."},
    {"CacheFolderHoldsOtherFiles",
     "Ο φάκελος cache \"{0}\" δεν διαγράφηκε: δεν τον δημιούργησε το πρόγραμμα εκκίνησης και περιέχει αρχεία "
     "που δεν ανήκουν στο παιχνίδι."},

    {"ProgramCannotBeStarted", "Δεν είναι δυνατή η εκκίνηση του προγράμματος {0}"},
    {"LockFileCannotBeOpened",
     "Δεν είναι δυνατό να ανοίξει το αρχείο κλειδώματος {0}, που εμποδίζει να τρέχουν δύο αντίγραφα του "
     "παιχνιδιού ταυτόχρονα"},
    {"LockFileCannotBeLocked", "Δεν είναι δυνατό να κλειδωθεί το αρχείο {0}"},
    {"LockFolderCannotBeCreated",
     "Δεν είναι δυνατό να δημιουργηθεί ο φάκελος {0}, που εμποδίζει να τρέχουν δύο αντίγραφα ενός παιχνιδιού "
     "ταυτόχρονα"},
    {"LockFolderNotYours",
     "Ο φάκελος {0}, που εμποδίζει να τρέχουν δύο αντίγραφα ενός παιχνιδιού ταυτόχρονα, δεν είναι δικός σας· "
     "διαγράψτε τον και ξεκινήστε ξανά το παιχνίδι"},
    {"LockFolderCannotBeMadePrivate", "Δεν είναι δυνατό να γίνει ο φάκελος {0} προσβάσιμος μόνο από εσάς"},
    {"HomeFolderUnreadable",
     "Δεν βρέθηκε ο προσωπικός σας φάκελος: η μεταβλητή HOME δεν έχει οριστεί και η βάση δεδομένων χρηστών "
     "δεν μπορεί να διαβαστεί"},
    {"HomeFolderUnknown",
     "Δεν βρέθηκε ο προσωπικός σας φάκελος: η μεταβλητή HOME δεν έχει οριστεί και η βάση δεδομένων χρηστών "
     "δεν έχει προσωπικό φάκελο για αυτόν τον λογαριασμό"},
    {"LockHomeFolderUnknown",
     "Δεν βρέθηκε ο προσωπικός σας φάκελος, όπου φυλάσσεται το κλείδωμα που εμποδίζει να τρέχουν δύο "
     "αντίγραφα ενός παιχνιδιού ταυτόχρονα"},
    {"TerminationPipeNotMade",
     "Δεν είναι δυνατό να δημιουργηθεί το κανάλι που μεταφέρει τα αιτήματα τερματισμού του προγράμματος "
     "εκκίνησης"},
    {"RandomBytesUnavailable",
     "Δεν είναι δυνατό να ληφθούν τυχαία δεδομένα από το σύστημα για το όνομα του προσωρινού φακέλου cache"},
    {"FolderCannotBeWatched", "Δεν είναι δυνατή η παρακολούθηση του φακέλου {0} για αλλαγές"},

    {"FileOperationFailed", "Μια λειτουργία αρχείου απέτυχε στο {0}"},
    {"PathToPath", "{0} σε {1}"},
    {"FolderCannotBeOpened", "Δεν είναι δυνατό να ανοίξει ο φάκελος {0}"},
    {"FolderCannotBeRead", "Δεν είναι δυνατό να διαβαστεί ο φάκελος {0}"},
    {"FolderCannotBeListed", "Δεν είναι δυνατό να διαβαστούν τα περιεχόμενα του φακέλου {0}"},
    {"FolderCannotBeCreated", "Δεν είναι δυνατό να δημιουργηθεί ο φάκελος {0}"},
    {"FolderCannotBeFound", "Δεν βρέθηκε ο φάκελος {0}"},
    {"FolderCannotBeExamined", "Δεν είναι δυνατό να εξεταστεί ο φάκελος {0}"},
    {"FolderCannotBeDeleted", "Δεν είναι δυνατό να διαγραφεί ο φάκελος {0}"},
    {"FolderMovedWhileDeleted", "Ο φάκελος {0} μετακινήθηκε ενώ διαγραφόταν"},
    {"FolderOnTheWayCannotBeOpened", "Δεν είναι δυνατό να ανοίξει ένας φάκελος στη διαδρομή προς το {0}"},
    {"FolderExpected", "Αναμενόταν φάκελος στο {0}"},
    {"FileCannotBeOpened", "Δεν είναι δυνατό να ανοίξει το αρχείο {0}"},
    {"FileCannotBeRead", "Δεν είναι δυνατό να διαβαστεί το αρχείο {0}"},
    {"FileCannotBeWritten", "Δεν είναι δυνατή η εγγραφή του αρχείου {0}"},
    {"FileCannotBeCreated", "Δεν είναι δυνατό να δημιουργηθεί το αρχείο {0}"},
    {"FileCannotBeReplaced", "Δεν είναι δυνατό να αντικατασταθεί το αρχείο {0}"},
    {"FileCannotBeLocked", "Δεν είναι δυνατό να κλειδωθεί το αρχείο {0}"},
    {"FileCannotBeExamined", "Δεν είναι δυνατό να εξεταστεί το αρχείο {0}"},
    {"FileCannotBeDeleted", "Δεν είναι δυνατό να διαγραφεί το αρχείο {0}"},
    {"FileSpaceCannotBeReserved", "Δεν είναι δυνατό να δεσμευτεί χώρος για το αρχείο {0}"},
    {"FileUnchangedPartCannotBeCopied", "Δεν είναι δυνατό να αντιγραφεί το αμετάβλητο μέρος του αρχείου {0}"},
    {"FileExpected", "Αναμενόταν κανονικό αρχείο στο {0}"},
    {"LinkCannotBeDeleted", "Δεν είναι δυνατό να διαγραφεί ο σύνδεσμος {0}"},
    {"LinkCannotBeRead", "Δεν είναι δυνατό να διαβαστεί ο συμβολικός σύνδεσμος στο {0}"},
    {"HardLinkCannotBeCreated", "Δεν είναι δυνατό να δημιουργηθεί ο σκληρός σύνδεσμος στο {0}"},
    {"SymbolicLinkCannotBeCreated", "Δεν είναι δυνατό να δημιουργηθεί ο συμβολικός σύνδεσμος στο {0}"},
    {"EntryCannotBeDeleted", "Δεν είναι δυνατή η διαγραφή του {0}"},
    {"EntryCannotBeRenamed", "Δεν είναι δυνατή η μετονομασία του {0}"},
    {"EntryCannotBeCopied", "Δεν είναι δυνατή η αντιγραφή του {0}"},
    {"EntryCannotBeFound", "Δεν βρέθηκε το {0}"},
    {"EntryCannotBeExamined", "Δεν είναι δυνατό να εξεταστεί το {0}"},
    {"EntryTimeCannotBeRead", "Δεν είναι δυνατό να διαβαστεί η ώρα τροποποίησης του {0}"},
    {"EntryTimeCannotBeSet", "Δεν είναι δυνατό να οριστεί η ώρα τροποποίησης του {0}"},
    {"EntryPermissionsCannotBeChanged", "Δεν είναι δυνατό να αλλάξουν τα δικαιώματα του {0}"},
    {"AccessCannotBeChecked", "Δεν είναι δυνατό να ελεγχθεί η πρόσβαση στο {0}"},
    {"FreeSpaceCannotBeRead", "Δεν είναι δυνατό να διαβαστεί ο ελεύθερος χώρος στο {0}"},
    {"FileWhereFolderNeeded", "Ένα αρχείο βρίσκεται εκεί όπου χρειάζεται φάκελος, στο {0}"},
    {"FolderWhereFileNeeded", "Ένας φάκελος βρίσκεται εκεί όπου χρειάζεται αρχείο, στο {0}"},
    {"WriteThroughLinkRefused", "Δεν επιτρέπεται η εγγραφή μέσω συμβολικού συνδέσμου στο {0}"},
    {"ProgramFileCannotBeFound", "Δεν βρέθηκε το αρχείο του ίδιου του προγράμματος εκκίνησης {0}"},
    {"PackageEntryOutsideRefused",
     "Δεν επιτρέπεται η εγγραφή στοιχείου του πακέτου στο {0}, έξω από τον φάκελο {1}"},
    {"PackageLinkOutsideRefused",
     "Δεν επιτρέπεται ο συμβολικός σύνδεσμος του πακέτου στο {0}, που θα μπορούσε να οδηγεί έξω από τον "
     "φάκελο {1}"},
};

}  // namespace

// A function-local static: the first call from any thread builds the manager, the language
// guarantees that concurrent first calls wait for that one initialization, and later calls return
// the same object. It is a separate object from the manager that AppResources::Lookup returns,
// with its own tables.
const ResourceManager& PlayerMessages::Lookup() {
    // Pairs each culture name with its table: the empty name for the neutral table and "el" for
    // the Greek one. Adding a language means a third table in this file and a third pair here, and
    // its key names and placeholder numbers must match the neutral table's for the callers' Format
    // calls to keep working.
    static const ResourceManager lookup(std::string(TableName), {{"", NeutralTable}, {"el", GreekTable}});
    return lookup;
}

// Callers that must tell a missing text from an empty one use Find rather than Get.
std::optional<std::string> PlayerMessages::Find(std::string_view key) {
    // The culture is read on each call rather than stored, so texts follow the culture the calling
    // thread has at that moment. A text built from two keys, such as NoDisplay filled with
    // NoDisplayVariables, needs both lookups made under the same culture, or the clause and its
    // sentence come out in different languages.
    return Lookup().GetString(key, UICulture::Current());
}

// An absent text gives an empty string, and Format on an empty text returns an empty string
// whatever its arguments, so a misspelt key yields a blank message rather than an exception. A
// present text with more placeholders than arguments still throws: Format(Get("PathToPath"), path)
// fails with FormatError, because {1} names index 1 and only one argument was given.
std::string PlayerMessages::Get(std::string_view key) {
    // Find returns a temporary optional, so value_or moves the found text out of it and builds the
    // empty string only when the optional is empty.
    return Find(key).value_or(std::string());
}

}  // namespace Corvane::Fenwick::Properties
