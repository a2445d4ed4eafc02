// The writing rules: compact output, keys in table order, none as null, plain integers, and the escaping of
// text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "JsonTestTypes.h"
#include "common/JsonNaming.h"

using namespace JsonTest;
using Corvane::LarkspurCommon::JsonEncodedText;
using Corvane::LarkspurCommon::JsonNaming;
using Corvane::LarkspurCommon::JsonSerializer;
using Corvane::LarkspurCommon::JsonWriter;

namespace {

// A fresh writer holding one string value, so the output is exactly that value: quoted text, or
// null for none.
std::string WriteText(const Text& text) {
    JsonWriter writer;
    writer.WriteStringValue(text);
    return writer.TakeOutput();
}

}  // namespace

TEST(JsonWriter, EscapesTextExactly) {
    struct EscapeCase {
        std::string text;
        std::string json;
    };
    const std::vector<EscapeCase> cases = {
        {"", R"("")"},
        {"a/b", R"("a/b")"},
        {" !#$%()*,-.09:;=?@AZ[]^_az{|}~", R"(" !#$%()*,-.09:;=?@AZ[]^_az{|}~")"},
        {"\\", R"("\\")"},
        {"\"", R"("\u0022")"},
        {"&'+<>`", R"("\u0026\u0027\u002B\u003C\u003E\u0060")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x01\x0B\x1F", R"("\u0001\u000B\u001F")"},
        {"\x7F", R"("\u007F")"},
        {"\xC2\x80", R"("\u0080")"},
        {"\xC3\xA9", R"("\u00E9")"},
        {"\xCE\x94", R"("\u0394")"},
        {"\xE2\x82\xAC", R"("\u20AC")"},
        {"\xEF\xBF\xBF", R"("\uFFFF")"},
        {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
        {"\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")"},
        {"x\xC3\xA9y<", R"("x\u00E9y\u003C")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(WriteText(c.text), c.json);
        // EncodedValue carries no quotes, so they are added before comparing.
        EXPECT_EQ("\"" + JsonEncodedText::Encode(c.text).EncodedValue() + "\"", c.json);
        // What the writer escapes, the reader decodes back to the same text.
        EXPECT_EQ(ReadSample("{\"name\":" + c.json + "}")->Name(), c.text);
    }
    // None is written as the bare word null, not as quoted text.
    EXPECT_EQ(WriteText(std::nullopt), "null");
}

// Lone continuation bytes, overlong forms, encoded surrogates, values above U+10FFFF, truncated
// sequences and a lead byte followed by ASCII are all refused with invalid_argument.
TEST(JsonWriter, RefusesTextThatIsNotUtf8) {
    for (const std::string bad :
         {"\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF4\x90\x80\x80",
          "\xF5\x80\x80\x80", "\xFF", "\xE2\x82", "a\xC3", "\xC3("}) {
        EXPECT_THROW(WriteText(bad), std::invalid_argument) << testing::PrintToString(bad);
    }
}

// The inner record is never set here, so the values Sample's constructor gave it are written; the
// integer limits come out as plain digits with no exponent.
TEST(JsonWriter, WritesRecordsCompactlyWithEveryKeyInTableOrder) {
    const auto& types = SampleTypes::Instance();
    auto sample = std::make_shared<Sample>();
    sample->SetName(std::nullopt);
    sample->SetCount(INT32_MIN);
    sample->SetSize(INT64_MAX);
    sample->SetEnabled(false);
    sample->SetPoints(std::make_shared<PointList>(PointList{std::make_shared<Point>("a/b", std::nullopt, -5),
                                                            nullptr, std::make_shared<Point>("", "", 0)}));
    const std::string json = JsonSerializer::Serialize(sample, *types.sample);
    EXPECT_EQ(
        json,
        R"({"name":null,"count":-2147483648,"size":9223372036854775807,"enabled":false,)"
        R"("innerRecord":{"title":"made by the constructor","flag":true},)"
        R"("points":[{"label":"a/b","note":null,"weight":-5},null,{"label":"","note":"","weight":0}]})");

    // A null record and an empty list are written differently, as null and [], and INT64_MIN is
    // written in full.
    sample->SetInnerRecord(nullptr);
    sample->SetPoints(std::make_shared<PointList>());
    sample->SetSize(INT64_MIN);
    EXPECT_EQ(JsonSerializer::Serialize(sample, *types.sample),
              R"({"name":null,"count":-2147483648,"size":-9223372036854775808,"enabled":false,)"
              R"("innerRecord":null,"points":[]})");
    sample->SetPoints(nullptr);
    EXPECT_THAT(JsonSerializer::Serialize(sample, *types.sample), testing::EndsWith(R"("points":null})"));
    // A null root record gives the single word null.
    EXPECT_EQ(JsonSerializer::Serialize<Sample>(nullptr, *types.sample), "null");
}

// The input is already in the writer's own form, so reading and writing it again must give back
// the same bytes; é, the emoji and the quote are re-escaped exactly as they were read.
TEST(JsonWriter, WhatIsWrittenReadsBackToTheSameValues) {
    const auto& types = SampleTypes::Instance();
    const std::string json =
        R"({"name":"\u00E9\uD83D\uDE00\u0022","count":7,"size":-5000000000,"enabled":false,)"
        R"("innerRecord":{"title":null,"flag":false},"points":[{"label":null,"note":"n","weight":3},null]})";
    const auto sample = ReadSample(json);
    EXPECT_EQ(JsonSerializer::Serialize(sample, *types.sample), json);
}

// The leading run of capitals is lowered, except its last capital when a lowercase letter follows:
// ABCDef gives abcDef and IsDLEEncrypted gives isDLEEncrypted. A space ends the run, and a name
// that starts with a digit or underscore stays as it is.
TEST(JsonNaming, LowersTheLeadingCapitals) {
    struct NameCase {
        std::string name;
        std::string key;
    };
    const std::vector<NameCase> cases = {
        {"", ""},
        {"packageId", "packageId"},
        {"PackageId", "packageId"},
        {"IsDLEEncrypted", "isDLEEncrypted"},
        {"RequiredSpaceMB", "requiredSpaceMB"},
        {"TesselPassword", "tesselPassword"},
        {"NwjsFolderId", "nwjsFolderId"},
        {"ABCDef", "abcDef"},
        {"ABC", "abc"},
        {"A", "a"},
        {"Ab", "ab"},
        {"AB", "ab"},
        {"AB CD", "ab CD"},
        {"A B", "a B"},
        {"ABC D", "abc D"},
        {"1Abc", "1Abc"},
        {"_Abc", "_Abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonNaming::CamelCase(c.name), c.key) << c.name;
    }
}
