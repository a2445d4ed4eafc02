// Small record types of the tests' own, with type information built the way the serializers build theirs, so
// the reading and writing engine is tested apart from the system's records. The constructor of Sample fills
// its nested record and its list with something, so that a reader that merged instead of replacing would show
// it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/JsonEncodedText.h"
#include "common/JsonSerializer.h"
#include "common/JsonTypeInfo.h"
#include "common/JsonWriter.h"
#include "platform/Stream.h"

namespace JsonTest {

using Text = std::optional<std::string>;

// Built in one step from all its values.
class Point {
public:
    Point(Text label, Text note, std::int64_t weight)
        : label_(std::move(label)), note_(std::move(note)), weight_(weight) {}
    const Text& Label() const { return label_; }
    const Text& Note() const { return note_; }
    std::int64_t Weight() const { return weight_; }

private:
    Text label_;
    Text note_;
    std::int64_t weight_;
};

class Inner {
public:
    const Text& Title() const { return title_; }
    void SetTitle(Text value) { title_ = std::move(value); }
    bool Flag() const { return flag_; }
    void SetFlag(bool value) { flag_ = value; }

private:
    Text title_ = "";
    bool flag_ = true;
};

using PointList = std::vector<std::shared_ptr<Point>>;

class Sample {
public:
    Sample() {
        inner_->SetTitle("made by the constructor");
        points_->push_back(std::make_shared<Point>("made by the constructor", std::nullopt, 1));
    }
    const Text& Name() const { return name_; }
    void SetName(Text value) { name_ = std::move(value); }
    std::int32_t Count() const { return count_; }
    void SetCount(std::int32_t value) { count_ = value; }
    std::int64_t Size() const { return size_; }
    void SetSize(std::int64_t value) { size_ = value; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    const std::shared_ptr<Inner>& InnerRecord() const { return inner_; }
    void SetInnerRecord(std::shared_ptr<Inner> value) { inner_ = std::move(value); }
    const std::shared_ptr<PointList>& Points() const { return points_; }
    void SetPoints(std::shared_ptr<PointList> value) { points_ = std::move(value); }

private:
    Text name_ = "";
    std::int32_t count_ = 0;
    std::int64_t size_ = 0;
    bool enabled_ = true;
    std::shared_ptr<Inner> inner_ = std::make_shared<Inner>();
    std::shared_ptr<PointList> points_ = std::make_shared<PointList>();
};

// The type information of the test records, built once per process.
class SampleTypes {
public:
    static const SampleTypes& Instance();

    Corvane::LarkspurCommon::JsonTypeInfo<bool> flag;
    Corvane::LarkspurCommon::JsonTypeInfo<std::int32_t> int32;
    Corvane::LarkspurCommon::JsonTypeInfo<std::int64_t> int64;
    Corvane::LarkspurCommon::JsonTypeInfo<Text> text;
    std::unique_ptr<Corvane::LarkspurCommon::JsonTypeInfo<Point>> point;
    std::unique_ptr<Corvane::LarkspurCommon::JsonTypeInfo<PointList>> pointList;
    std::unique_ptr<Corvane::LarkspurCommon::JsonTypeInfo<Inner>> inner;
    std::unique_ptr<Corvane::LarkspurCommon::JsonTypeInfo<Sample>> sample;

private:
    SampleTypes();
};

// Hands out its bytes at most chunk bytes per read, checks the token before each read like every stream, and
// remembers what each read asked for.
class ChunkedStream final : public Platform::Stream {
public:
    ChunkedStream(std::string_view text, std::size_t chunk) : data_(text), chunk_(chunk) {}
    std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token token = {}) override;

    const std::vector<std::size_t>& RequestedSizes() const { return requested_; }
    bool EveryReadHadAToken() const { return everyReadHadAToken_; }

private:
    std::string data_;
    std::size_t chunk_;
    std::size_t position_ = 0;
    std::vector<std::size_t> requested_;
    bool everyReadHadAToken_ = true;
};

// Reads text with typeInfo, delivering it chunk bytes at a time (0: all at once).
template <class T>
std::shared_ptr<T> Read(std::string_view text, const Corvane::LarkspurCommon::JsonTypeInfo<T>& typeInfo,
                        std::size_t chunk = 0) {
    ChunkedStream stream(text, chunk == 0 ? text.size() + 1 : chunk);
    return Corvane::LarkspurCommon::JsonSerializer::Deserialize(stream, typeInfo);
}

inline std::shared_ptr<Sample> ReadSample(std::string_view text, std::size_t chunk = 0) {
    return Read(text, *SampleTypes::Instance().sample, chunk);
}

// The message of the JSON format error that reading text raises, or "no error".
template <class T>
std::string ReadError(std::string_view text, const Corvane::LarkspurCommon::JsonTypeInfo<T>& typeInfo,
                      std::size_t chunk = 0) {
    try {
        Read(text, typeInfo, chunk);
    } catch (const Corvane::LarkspurCommon::JsonException& e) {
        return e.what();
    }
    return "no error";
}

inline std::string SampleError(std::string_view text, std::size_t chunk = 0) {
    return ReadError(text, *SampleTypes::Instance().sample, chunk);
}

}  // namespace JsonTest
