// Reading and writing the system's JSON documents with the type information that their serializers build.
#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "common/JsonException.h"
#include "common/JsonTypeInfo.h"
#include "common/JsonWriter.h"
#include "platform/Stream.h"

namespace Corvane::LarkspurCommon {

namespace JsonDetail {
// Reads one document whose root is an object of rootType, or null (which gives none).
std::shared_ptr<void> ReadDocument(Platform::Stream& utf8Json, const JsonTypeInfoBase& rootType,
                                   std::stop_token token);
}  // namespace JsonDetail

struct JsonSerializer {
    // Reads the stream to its end in blocks, each read taking the token. Returns none for the literal null.
    // Throws JsonException for any breach of the reading rules; failures of the stream and cancellation pass
    // through unchanged. A failed read yields nothing, not even part of a record.
    template <class T>
    static std::shared_ptr<T> Deserialize(Platform::Stream& utf8Json, const JsonTypeInfo<T>& typeInfo,
                                          std::stop_token token = {}) {
        return std::static_pointer_cast<T>(JsonDetail::ReadDocument(utf8Json, typeInfo, std::move(token)));
    }

    // Compact UTF-8 JSON of value; none gives null. Throws std::invalid_argument for text that is not valid
    // UTF-8.
    template <class T>
    static std::string Serialize(const std::shared_ptr<T>& value, const JsonTypeInfo<T>& typeInfo) {
        JsonWriter writer;
        typeInfo.Write(writer, value);
        return writer.TakeOutput();
    }
};

}  // namespace Corvane::LarkspurCommon
