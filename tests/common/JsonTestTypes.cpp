/*
 * Builds the type information for the test records, the functions that write them, and the read
 * method of the chunked test stream. Each writer writes JSON null for a null pointer and otherwise
 * an object whose keys come from one shared table of pre-encoded names; WriteSample nests
 * WriteInner and WritePointList. The SampleTypes constructor builds point, then pointList from it,
 * then inner, then sample from inner and pointList, so each info exists before a later one takes
 * it by reference. Point is made in one step from all its values, while Inner and Sample are
 * default-constructed and then filled through setters.
 */
#include "JsonTestTypes.h"

#include <algorithm>
#include <cstring>

using namespace Corvane::LarkspurCommon;

namespace JsonTest {

namespace {

// Encoded once, so each write reuses the escaped key text instead of encoding it again; the order
// in which the writers use them is the key order the writer tests compare literally.
struct Keys {
    JsonEncodedText label = JsonEncodedText::Encode("label");
    JsonEncodedText note = JsonEncodedText::Encode("note");
    JsonEncodedText weight = JsonEncodedText::Encode("weight");
    JsonEncodedText title = JsonEncodedText::Encode("title");
    JsonEncodedText flag = JsonEncodedText::Encode("flag");
    JsonEncodedText name = JsonEncodedText::Encode("name");
    JsonEncodedText count = JsonEncodedText::Encode("count");
    JsonEncodedText size = JsonEncodedText::Encode("size");
    JsonEncodedText enabled = JsonEncodedText::Encode("enabled");
    JsonEncodedText innerRecord = JsonEncodedText::Encode("innerRecord");
    JsonEncodedText points = JsonEncodedText::Encode("points");
};

// A function-local static, so the keys are encoded on first use and shared by every later write.
const Keys& TheKeys() {
    static const Keys keys;
    return keys;
}

// A null pointer becomes null, which is how a null element of a point list is written.
void WritePoint(JsonWriter& writer, const std::shared_ptr<Point>& value) {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    writer.WriteStartObject();
    writer.WriteString(TheKeys().label, value->Label());
    writer.WriteString(TheKeys().note, value->Note());
    writer.WriteNumber(TheKeys().weight, value->Weight());
    writer.WriteEndObject();
}

// Each element goes through WritePoint, so null elements stay null inside the array rather than
// being dropped.
void WritePointList(JsonWriter& writer, const std::shared_ptr<PointList>& value) {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    writer.WriteStartArray();
    for (const auto& element : *value) {
        WritePoint(writer, element);
    }
    writer.WriteEndArray();
}

void WriteInner(JsonWriter& writer, const std::shared_ptr<Inner>& value) {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    writer.WriteStartObject();
    writer.WriteString(TheKeys().title, value->Title());
    writer.WriteBoolean(TheKeys().flag, value->Flag());
    writer.WriteEndObject();
}

void WriteSample(JsonWriter& writer, const std::shared_ptr<Sample>& value) {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    writer.WriteStartObject();
    writer.WriteString(TheKeys().name, value->Name());
    writer.WriteNumber(TheKeys().count, value->Count());
    writer.WriteNumber(TheKeys().size, value->Size());
    writer.WriteBoolean(TheKeys().enabled, value->Enabled());
    // The name is written on its own so the nested writer can put either null or an object after
    // it.
    writer.WritePropertyName(TheKeys().innerRecord);
    WriteInner(writer, value->InnerRecord());
    writer.WritePropertyName(TheKeys().points);
    WritePointList(writer, value->Points());
    writer.WriteEndObject();
}

}  // namespace

const SampleTypes& SampleTypes::Instance() {
    static const SampleTypes types;
    return types;
}

// The order of these steps matters: pointList and sample take *point, *inner and *pointList, which
// must already be built.
SampleTypes::SampleTypes() {
    point = JsonTypeInfo<Point>::ForValueRecord(
        "Point",
        [](Text label, Text note, std::int64_t weight) {
            return std::make_shared<Point>(std::move(label), std::move(note), weight);
        },
        WritePoint, JsonParameter<Text>{"Label", text}, JsonParameter<Text>{"Note", text},
        JsonParameter<std::int64_t>{"Weight", int64});
    pointList = JsonTypeInfo<PointList>::ForList("List<Point>", *point, WritePointList);
    inner = JsonTypeInfo<Inner>::ForRecord(
        "Inner", [] { return std::make_shared<Inner>(); },
        {
            {"Title", text, [](Inner& r, Text v) { r.SetTitle(std::move(v)); }},
            {"Flag", flag, [](Inner& r, bool v) { r.SetFlag(v); }},
        },
        WriteInner);
    sample = JsonTypeInfo<Sample>::ForRecord(
        "Sample", [] { return std::make_shared<Sample>(); },
        {
            {"Name", text, [](Sample& r, Text v) { r.SetName(std::move(v)); }},
            {"Count", int32, [](Sample& r, std::int32_t v) { r.SetCount(v); }},
            {"Size", int64, [](Sample& r, std::int64_t v) { r.SetSize(v); }},
            {"Enabled", flag, [](Sample& r, bool v) { r.SetEnabled(v); }},
            {"InnerRecord", *inner,
             [](Sample& r, std::shared_ptr<Inner> v) { r.SetInnerRecord(std::move(v)); }},
            {"Points", *pointList,
             [](Sample& r, std::shared_ptr<PointList> v) { r.SetPoints(std::move(v)); }},
        },
        WriteSample);
}

// The size is recorded before the cancellation check, so a cancelled read still appears in
// RequestedSizes; one read with a token that cannot stop clears everyReadHadAToken_ for good.
std::size_t ChunkedStream::Read(std::span<std::uint8_t> buffer, std::stop_token token) {
    requested_.push_back(buffer.size());
    everyReadHadAToken_ = everyReadHadAToken_ && token.stop_possible();
    Platform::ThrowIfCancellationRequested(token);
    // The remaining count cannot underflow, since position_ only grows by n, which is at most what
    // remains. Example: 10 bytes, chunk 3 and a 4096-byte buffer give reads of 3, 3, 3, 1 and then
    // 0 at the end.
    const std::size_t n = std::min({buffer.size(), chunk_, data_.size() - position_});
    std::memcpy(buffer.data(), data_.data() + position_, n);
    position_ += n;
    return n;
}

}  // namespace JsonTest
