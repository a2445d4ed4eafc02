/*
 * Supplies the JSON type information for the file catalog, its file entries, the list of entries
 * and Text. Each Lookup overload returns the info from its own cache and passes a Create_ factory
 * to fill it. The public FileCatalog accessor is the entry point. The Detail helpers receive
 * *this, and writing goes through the SerializeHandler members, which hand the value to
 * WriteRecord or WriteList.
 */
#include "common/FileListSerializer.h"

#include "RecordContract.h"

namespace Corvane::LarkspurCommon {

const JsonTypeInfo<FileCatalog>& FileListSerializer::FileCatalog() const {
    return Lookup(std::type_identity<Root>{});
}

// ---- type lookup ----

const JsonTypeInfo<FileCatalog>& FileListSerializer::Lookup(std::type_identity<Root>) const {
    // The factory is passed as a lambda so that Create_FileCatalog runs only when the cache asks
    // for it.
    return fileCatalog_.Get([this] { return Create_FileCatalog(); });
}

const JsonTypeInfo<TesselManifest::FileEntry>& FileListSerializer::Lookup(
    std::type_identity<FileEntry>) const {
    return fileEntry_.Get([this] { return Create_FileEntry(); });
}

const JsonTypeInfo<FileListSerializer::FileEntryList>& FileListSerializer::Lookup(
    std::type_identity<FileEntryList>) const {
    return fileEntryList_.Get([this] { return Create_ListFileEntry(); });
}

const JsonTypeInfo<Text>& FileListSerializer::Lookup(std::type_identity<Text>) const {
    // Text has no properties and no handler of its own, so a default-constructed info is used.
    return text_.Get([] { return std::make_unique<JsonTypeInfo<Text>>(); });
}

// ---- FileCatalog ----

std::unique_ptr<JsonTypeInfo<FileCatalog>> FileListSerializer::Create_FileCatalog() const {
    // The root goes through DefaultConstructedInfo with an explicit property list, while FileEntry
    // below goes through ValueConstructedInfo with *this.
    return Detail::DefaultConstructedInfo<Root>(FileCatalogPropInit(),
                                                Writer(&FileListSerializer::FileCatalogSerializeHandler));
}

std::vector<JsonProperty<FileCatalog>> FileListSerializer::FileCatalogPropInit() const {
    return Detail::PropertiesOf<Root>(*this);
}

void FileListSerializer::FileCatalogSerializeHandler(JsonWriter& writer,
                                                     const std::shared_ptr<Root>& value) const {
    // Records share one writing routine; the handler exists so that Writer can bind a member of
    // this class.
    Detail::WriteRecord(*this, writer, value);
}

// ---- FileEntry ----

std::unique_ptr<JsonTypeInfo<TesselManifest::FileEntry>> FileListSerializer::Create_FileEntry() const {
    return Detail::ValueConstructedInfo<FileEntry>(*this,
                                                   Writer(&FileListSerializer::FileEntrySerializeHandler));
}

void FileListSerializer::FileEntrySerializeHandler(JsonWriter& writer,
                                                   const std::shared_ptr<FileEntry>& value) const {
    Detail::WriteRecord(*this, writer, value);
}

// ---- list of FileEntry ----

std::unique_ptr<JsonTypeInfo<FileListSerializer::FileEntryList>> FileListSerializer::Create_ListFileEntry()
    const {
    // The list info is built from its element type FileEntry, so its elements use that type's
    // info.
    return Detail::ListInfo<FileEntry>(*this, Writer(&FileListSerializer::ListFileEntrySerializeHandler));
}

void FileListSerializer::ListFileEntrySerializeHandler(JsonWriter& writer,
                                                       const std::shared_ptr<FileEntryList>& value) const {
    Detail::WriteList(*this, writer, value);
}

}  // namespace Corvane::LarkspurCommon
