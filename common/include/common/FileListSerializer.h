// The JSON form of the file catalog (the text inside FileCatalog.lkfc).
#pragma once

#include <memory>
#include <vector>

#include "common/FileCatalog.h"
#include "common/JsonContract.h"
#include "common/JsonTypeInfo.h"
#include "common/JsonTypeInfoCache.h"
#include "common/JsonWriter.h"
#include "common/RecordTypes.h"
#include "common/TesselManifest.h"

namespace Corvane::LarkspurCommon {

class FileListSerializer : public JsonContract<FileListSerializer> {
public:
    // The type information of the document's root, built on the first request and kept.
    const JsonTypeInfo<LarkspurCommon::FileCatalog>& FileCatalog() const;

private:
    friend class JsonContract<FileListSerializer>;

    using Root = LarkspurCommon::FileCatalog;
    using FileEntry = TesselManifest::FileEntry;
    using FileEntryList = std::vector<std::shared_ptr<FileEntry>>;

    FileListSerializer() = default;
    ~FileListSerializer() = default;

    const JsonTypeInfo<Root>& Lookup(std::type_identity<Root>) const;
    const JsonTypeInfo<FileEntry>& Lookup(std::type_identity<FileEntry>) const;
    const JsonTypeInfo<FileEntryList>& Lookup(std::type_identity<FileEntryList>) const;
    const JsonTypeInfo<Text>& Lookup(std::type_identity<Text>) const;

    std::unique_ptr<JsonTypeInfo<Root>> Create_FileCatalog() const;
    std::vector<JsonProperty<Root>> FileCatalogPropInit() const;
    void FileCatalogSerializeHandler(JsonWriter& writer, const std::shared_ptr<Root>& value) const;

    // FileEntry is built by its value constructor; its keys are the constructor's values.
    std::unique_ptr<JsonTypeInfo<FileEntry>> Create_FileEntry() const;
    void FileEntrySerializeHandler(JsonWriter& writer, const std::shared_ptr<FileEntry>& value) const;

    std::unique_ptr<JsonTypeInfo<FileEntryList>> Create_ListFileEntry() const;
    void ListFileEntrySerializeHandler(JsonWriter& writer, const std::shared_ptr<FileEntryList>& value) const;

    mutable JsonTypeInfoCache<Root> fileCatalog_;
    mutable JsonTypeInfoCache<FileEntry> fileEntry_;
    mutable JsonTypeInfoCache<FileEntryList> fileEntryList_;
    mutable JsonTypeInfoCache<Text> text_;
};

}  // namespace Corvane::LarkspurCommon
