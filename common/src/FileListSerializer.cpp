#include "common/FileListSerializer.h"

namespace Corvane::LarkspurCommon {

struct FileListSerializer::Keys {
    JsonEncodedText catalog = PropertyKey("Catalog");
    JsonEncodedText fileName = PropertyKey("FileName");
    JsonEncodedText fileHash = PropertyKey("FileHash");
};

FileListSerializer::FileListSerializer() : keys_(std::make_unique<const Keys>()) {}

FileListSerializer::~FileListSerializer() = default;

const JsonTypeInfo<FileCatalog>& FileListSerializer::FileCatalog() const {
    return Lookup(std::type_identity<Root>{});
}

// ---- type lookup ----

const JsonTypeInfo<FileCatalog>& FileListSerializer::Lookup(std::type_identity<Root>) const {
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
    return text_.Get([] { return std::make_unique<JsonTypeInfo<Text>>(); });
}

// ---- FileCatalog ----

std::unique_ptr<JsonTypeInfo<FileCatalog>> FileListSerializer::Create_FileCatalog() const {
    return JsonTypeInfo<Root>::ForRecord(
        "FileCatalog", [] { return std::make_shared<Root>(); }, FileCatalogPropInit(),
        [this](JsonWriter& writer, const std::shared_ptr<Root>& value) {
            FileCatalogSerializeHandler(writer, value);
        });
}

std::vector<JsonProperty<FileCatalog>> FileListSerializer::FileCatalogPropInit() const {
    return {
        {"Catalog", *GetTypeInfo<FileEntryList>(),
         [](Root& r, std::shared_ptr<FileEntryList> v) { r.SetCatalog(std::move(v)); }},
    };
}

void FileListSerializer::FileCatalogSerializeHandler(JsonWriter& writer,
                                                     const std::shared_ptr<Root>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    writer.WriteStartObject();
    writer.WritePropertyName(keys_->catalog);
    ListFileEntrySerializeHandler(writer, value->Catalog());
    writer.WriteEndObject();
}

// ---- FileEntry ----

std::unique_ptr<JsonTypeInfo<TesselManifest::FileEntry>> FileListSerializer::Create_FileEntry() const {
    const auto& text = *GetTypeInfo<Text>();
    return JsonTypeInfo<FileEntry>::ForValueRecord(
        "FileEntry",
        [](Text fileName, Text fileHash) {
            return std::make_shared<FileEntry>(std::move(fileName), std::move(fileHash));
        },
        [this](JsonWriter& writer, const std::shared_ptr<FileEntry>& value) {
            FileEntrySerializeHandler(writer, value);
        },
        JsonParameter<Text>{"FileName", text}, JsonParameter<Text>{"FileHash", text});
}

void FileListSerializer::FileEntrySerializeHandler(JsonWriter& writer,
                                                   const std::shared_ptr<FileEntry>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    writer.WriteStartObject();
    writer.WriteString(keys_->fileName, value->FileName());
    writer.WriteString(keys_->fileHash, value->FileHash());
    writer.WriteEndObject();
}

// ---- list of FileEntry ----

std::unique_ptr<JsonTypeInfo<FileListSerializer::FileEntryList>> FileListSerializer::Create_ListFileEntry()
    const {
    return JsonTypeInfo<FileEntryList>::ForList(
        "List<FileEntry>", *GetTypeInfo<FileEntry>(),
        [this](JsonWriter& writer, const std::shared_ptr<FileEntryList>& value) {
            ListFileEntrySerializeHandler(writer, value);
        });
}

void FileListSerializer::ListFileEntrySerializeHandler(JsonWriter& writer,
                                                       const std::shared_ptr<FileEntryList>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    writer.WriteStartArray();
    for (const auto& element : *value) {
        FileEntrySerializeHandler(writer, element);
    }
    writer.WriteEndArray();
}

}  // namespace Corvane::LarkspurCommon
