// The reading rules, on the tests' own records: value kinds and ranges, none, defaults, replacing, unknown
// and repeated keys, the root, nesting depth, byte-order mark, block boundaries, positions in messages,
// streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "JsonTestTypes.h"
#include "platform/MemoryStream.h"

using namespace JsonTest;
using Corvane::LarkspurCommon::JsonException;
using Corvane::LarkspurCommon::JsonSerializer;
using testing::HasSubstr;

namespace {

// Chunk sizes every accepted document is read with: whole, and split so that every token crosses a boundary.
constexpr std::size_t kChunks[] = {0, 1, 2, 3, 7};

// One document for the value-kind test: with check set, the document must read and pass the check;
// otherwise reading must fail with error somewhere in its message.
struct ValueCase {
    std::string json;
    std::function<void(const Sample&)> check;  // empty: the read must fail
    std::string error = {};                    // a part of the failure's message
};

// Wraps inside in levels copies of open and close: Nested(2, '[', ']', "{}") gives "[[{}]]".
std::string Nested(std::size_t levels, char open, char close, const std::string& inside = "") {
    return std::string(levels, open) + inside + std::string(levels, close);
}

}  // namespace

TEST(JsonReader, ReadsEachValueKindAndRefusesEveryOtherKind) {
    // Integers must be plain literals in range. -0 reads as 0, while 8.0 and 8e0 are refused
    // although they equal integers, and 1E400 fails on its exponent rather than on its range.
    const std::vector<ValueCase> cases = {
        // 32-bit integer: an integer literal in range, nothing else.
        {R"({"count": 8})", [](const Sample& s) { EXPECT_EQ(s.Count(), 8); }},
        {R"({"count": -0})", [](const Sample& s) { EXPECT_EQ(s.Count(), 0); }},
        {R"({"count": 2147483647})", [](const Sample& s) { EXPECT_EQ(s.Count(), 2147483647); }},
        {R"({"count": -2147483648})", [](const Sample& s) { EXPECT_EQ(s.Count(), INT32_MIN); }},
        {R"({"count": 2147483648})", {}, "outside the range"},
        {R"({"count": -2147483649})", {}, "outside the range"},
        {R"({"count": 5000000000})", {}, "outside the range"},
        {R"({"count": 8.0})", {}, "no fraction"},
        {R"({"count": 8e0})", {}, "no exponent"},
        {R"({"count": 8E+0})", {}, "no exponent"},
        {R"({"count": 0.5})", {}, "no fraction"},
        {R"({"count": "8"})", {}, "found a string"},
        {R"({"count": null})", {}, "found null"},
        {R"({"count": true})", {}, "found true"},
        {R"({"count": []})", {}, "found an array"},
        {R"({"count": {}})", {}, "found an object"},
        // 64-bit integer.
        {R"({"size": 5000000000})", [](const Sample& s) { EXPECT_EQ(s.Size(), 5000000000); }},
        {R"({"size": 9223372036854775807})", [](const Sample& s) { EXPECT_EQ(s.Size(), INT64_MAX); }},
        {R"({"size": -9223372036854775808})", [](const Sample& s) { EXPECT_EQ(s.Size(), INT64_MIN); }},
        {R"({"size": 9223372036854775808})", {}, "outside the range"},
        {R"({"size": 18446744073709551616})", {}, "outside the range"},
        {R"({"size": -9223372036854775809})", {}, "outside the range"},
        {R"({"size": 1e3})", {}, "no exponent"},
        {R"({"size": 1E400})", {}, "no exponent"},
        {R"({"size": "5"})", {}, "found a string"},
        {R"({"size": null})", {}, "found null"},
        // Flag.
        {R"({"enabled": false})", [](const Sample& s) { EXPECT_FALSE(s.Enabled()); }},
        {R"({"enabled": true})", [](const Sample& s) { EXPECT_TRUE(s.Enabled()); }},
        {R"({"enabled": null})", {}, "found null"},
        {R"({"enabled": 0})", {}, "found a number"},
        {R"({"enabled": "true"})", {}, "found a string"},
        // Text: null is none, which differs from the empty text.
        {R"({"name": "x"})", [](const Sample& s) { EXPECT_EQ(s.Name(), "x"); }},
        {R"({"name": ""})", [](const Sample& s) { EXPECT_EQ(s.Name(), ""); }},
        {R"({"name": null})", [](const Sample& s) { EXPECT_EQ(s.Name(), std::nullopt); }},
        {R"({"name": 1})", {}, "found a number"},
        {R"({"name": false})", {}, "found false"},
        {R"({"name": ["x"]})", {}, "found an array"},
        {R"({"name": {}})", {}, "found an object"},
        // Nested record: an object creates a new record with its own defaults; null is none.
        {R"({"innerRecord": {}})",
         [](const Sample& s) {
             // An object gives a fresh inner record with an empty title and flag true, not the
             // constructor's title seen in the next test.
             ASSERT_NE(s.InnerRecord(), nullptr);
             EXPECT_EQ(s.InnerRecord()->Title(), "");
             EXPECT_TRUE(s.InnerRecord()->Flag());
         }},
        {R"({"innerRecord": null})", [](const Sample& s) { EXPECT_EQ(s.InnerRecord(), nullptr); }},
        {R"({"innerRecord": []})", {}, "found an array"},
        {R"({"innerRecord": "x"})", {}, "found a string"},
        {R"({"innerRecord": {"flag": 1}})", {}, "for \"flag\": expected true or false, found a number"},
        // List: an array gives a new list, null gives none, a null element gives an element that is none.
        {R"({"points": []})",
         [](const Sample& s) {
             // An empty array gives a list that exists and is empty, unlike null just below.
             ASSERT_NE(s.Points(), nullptr);
             EXPECT_TRUE(s.Points()->empty());
         }},
        {R"({"points": null})", [](const Sample& s) { EXPECT_EQ(s.Points(), nullptr); }},
        {R"({"points": [{"label": "a"}, null, {}]})",
         [](const Sample& s) {
             // The null element stays a null pointer in the list and {} becomes a record, so the
             // list keeps all three slots.
             ASSERT_EQ(s.Points()->size(), 3u);
             EXPECT_EQ(s.Points()->at(0)->Label(), "a");
             EXPECT_EQ(s.Points()->at(1), nullptr);
             EXPECT_NE(s.Points()->at(2), nullptr);
         }},
        {R"({"points": {}})", {}, "found an object"},
        {R"({"points": [1]})", {}, "element of \"points\": expected an object or null, found a number"},
        {R"({"points": ["a"]})", {}, "found a string"},
        {R"({"points": [[]]})", {}, "found an array"},
        {R"({"points": [{"weight": 1.5}]})", {}, "no fraction"},
    };
    // Every case runs at every chunk size in kChunks, and SCOPED_TRACE names the document and
    // chunk size of a failing run.
    for (const auto& c : cases) {
        for (std::size_t chunk : kChunks) {
            SCOPED_TRACE(c.json + " in chunks of " + std::to_string(chunk));
            if (c.check) {
                // A none result fails the ASSERT before check dereferences the sample.
                const auto sample = ReadSample(c.json, chunk);
                ASSERT_NE(sample, nullptr);
                c.check(*sample);
            } else {
                EXPECT_THAT(SampleError(c.json, chunk), HasSubstr(c.error));
            }
        }
    }
}

TEST(JsonReader, MissingKeysKeepTheDefaultsOfTheConstructors) {
    // An empty object sets no field, so each getter returns what Sample's constructor put there:
    // empty name, 0, enabled, an inner record with the constructor's title, and a one-element
    // points list.
    const auto sample = ReadSample("{}");
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->Name(), "");
    EXPECT_EQ(sample->Count(), 0);
    EXPECT_TRUE(sample->Enabled());
    ASSERT_NE(sample->InnerRecord(), nullptr);
    EXPECT_EQ(sample->InnerRecord()->Title(), "made by the constructor");
    EXPECT_EQ(sample->Points()->size(), 1u);

    // A record built from its values: a missing text stays none, a missing number 0.
    const auto points =
        ReadSample(R"({"points": [{}, {"note": "n"}, {"weight": -5, "label": ""}]})")->Points();
    // Points elements are built from their values, so the first one, {}, has no label or note and
    // weight 0, while an explicit empty label stays empty text rather than none.
    ASSERT_EQ(points->size(), 3u);
    EXPECT_EQ(points->at(0)->Label(), std::nullopt);
    EXPECT_EQ(points->at(0)->Note(), std::nullopt);
    EXPECT_EQ(points->at(0)->Weight(), 0);
    EXPECT_EQ(points->at(1)->Label(), std::nullopt);
    EXPECT_EQ(points->at(1)->Note(), "n");
    EXPECT_EQ(points->at(2)->Label(), "");
    EXPECT_EQ(points->at(2)->Weight(), -5);
}

TEST(JsonReader, NestedRecordsAndListsReplaceWhatTheConstructorMadeInsteadOfMerging) {
    const auto sample = ReadSample(R"({"innerRecord": {"flag": false}, "points": [{"label": "only"}]})");
    // The flag is false and the title empty, the value a fresh record gets, so the object replaced
    // the constructor's record whole.
    EXPECT_EQ(sample->InnerRecord()->Title(), "")
        << "a new record, not the constructor's with one key changed";
    EXPECT_FALSE(sample->InnerRecord()->Flag());
    ASSERT_EQ(sample->Points()->size(), 1u);
    EXPECT_EQ(sample->Points()->at(0)->Label(), "only");

    // Each read makes lists of its own.
    const auto other = ReadSample(R"({"points": []})");
    const auto again = ReadSample(R"({"points": []})");
    // Pointer inequality shows that the two reads do not share one empty list.
    EXPECT_NE(other->Points(), again->Points());
}

TEST(JsonReader, RepeatedKeysAreAppliedInDocumentOrder) {
    // The later of two equal keys wins: 8 over 7, null over an object, text over null.
    EXPECT_EQ(ReadSample(R"({"count": 7, "count": 8})")->Count(), 8);
    EXPECT_EQ(ReadSample(R"({"innerRecord": {"title": "a"}, "innerRecord": null})")->InnerRecord(), nullptr);
    EXPECT_EQ(ReadSample(R"({"name": null, "name": "b"})")->Name(), "b");
    // Inside an element the same rule holds, and the weight read between the two labels is kept.
    const auto points = ReadSample(R"({"points": [{"label": "a", "weight": 2, "label": "b"}]})")->Points();
    EXPECT_EQ(points->at(0)->Label(), "b");
    EXPECT_EQ(points->at(0)->Weight(), 2);
    // Each occurrence is read by its kind, so a bad first one fails even when a good one follows.
    EXPECT_THAT(SampleError(R"({"count": "x", "count": 8})"), HasSubstr("found a string"));
}

TEST(JsonReader, UnknownKeysAreSkippedWithTheirWholeValue) {
    const auto sample =
        ReadSample(R"({"Count": 5, "COUNT": 6, "count ": 7, "extra": {"count": 9, "a": [1, {"b": null}]},
        "list": [[], {}, "s", 1.5e300, true, null], "n": -1E-7, "count": 3})");
    // Key matching is exact and case-sensitive: Count, COUNT and "count " are unknown and skipped,
    // as is the count inside extra, so only the last key sets 3.
    EXPECT_EQ(sample->Count(), 3);
    // Keys are matched after their escapes are decoded.
    EXPECT_EQ(ReadSample(R"({"c\u006Funt": 4})")->Count(), 4);
    // A skipped value must still be well-formed JSON.
    EXPECT_THAT(SampleError(R"({"extra": [1,]})"), HasSubstr("Invalid JSON"));
    // Skipping still parses the value fully, so a trailing comma, a missing colon or the bytes of
    // a text inside an unknown key's value can fail the read.
    EXPECT_THAT(SampleError(R"({"extra": {"a" 1}})"), HasSubstr("Invalid JSON"));
    EXPECT_THAT(SampleError("{\"extra\": \"\xC0\x80\"}"), HasSubstr("Invalid JSON"));
}

TEST(JsonReader, NestingIsLimitedTo64LevelsCountingTheRootAndSkippedValues) {
    struct DepthCase {
        std::string json;
        bool reads;
    };
    // The root object counts as level 1: 63 arrays make 64 levels and read, while 64 arrays make
    // 65 and fail. An innermost {} adds one level, and in the points cases the points array and
    // the element object add two, so 61 arrays there reach exactly 64.
    const std::vector<DepthCase> cases = {
        {"{\"x\": " + Nested(60, '[', ']') + "}", true},
        {"{\"x\": " + Nested(63, '[', ']') + "}", true},  // 64 levels with the root
        {"{\"x\": " + Nested(64, '[', ']') + "}", false},
        {"{\"x\": " + Nested(62, '[', ']', "{}") + "}", true},
        {"{\"x\": " + Nested(63, '[', ']', "{}") + "}", false},
        {R"({"points": [{"extra": )" + Nested(61, '[', ']') + "}]}", true},
        {R"({"points": [{"extra": )" + Nested(62, '[', ']') + "}]}", false},
    };
    // Sixty objects plus the root make 61 levels, so deep objects inside a skipped value read
    // while they stay within the limit.
    std::string objects;  // an unknown key holding an object nested 60 levels deep
    for (int i = 0; i < 60; ++i) {
        objects += "{\"a\":";
    }
    objects += "1" + std::string(60, '}');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.substr(0, 40));
        if (c.reads) {
            EXPECT_NE(ReadSample(c.json), nullptr);
        } else {
            EXPECT_THAT(SampleError(c.json), HasSubstr("more than 64 levels"));
        }
    }
    EXPECT_NE(ReadSample("{\"x\": " + objects + "}"), nullptr);
}

TEST(JsonReader, TheRootIsAnObjectOrNullWithOnlyWhiteSpaceAround) {
    const std::string bom = "\xEF\xBB\xBF";
    struct RootCase {
        std::string json;
        std::string outcome;  // "record", "none", or a part of the error message
    };
    // The byte-order mark is accepted once, and only as the very first bytes. White space means
    // only space, tab, CR and LF, so form feed, vertical tab and other characters after the root
    // are refused.
    const std::vector<RootCase> cases = {
        {"{}", "record"},
        {" \t\r\n{} \t\r\n", "record"},
        {"null", "none"},
        {" null ", "none"},
        {bom + "{}", "record"},
        {bom + " {\"count\": 1}", "record"},
        {bom + "null", "none"},
        {"", "holds no JSON value"},
        {" \r\n\t", "holds no JSON value"},
        {bom, "holds no JSON value"},
        {bom + bom + "{}", "Invalid JSON"},
        {" " + bom + "{}", "Invalid JSON"},
        {"\xEF\xBB{}", "Invalid JSON"},
        {"[]", "root must be an object or null, found an array"},
        {"\"{}\"", "root must be an object or null, found a string"},
        {"1", "root must be an object or null, found a number"},
        {"true", "root must be an object or null, found true"},
        {"{}{}", "after the root value"},
        {"{} x", "after the root value"},
        {"null null", "after the root value"},
        {"{}\f", "after the root value"},
        {"{}\v", "after the root value"},
        {"{}\xC2\xA0", "after the root value"},
        {"{", "ends inside its root value"},
        {"{\"count\": 1", "ends inside its root value"},
        {"nul", "ends inside its root value"},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : kChunks) {
            SCOPED_TRACE("\"" + c.json + "\" in chunks of " + std::to_string(chunk));
            // The outcomes "record" and "none" are checked against ReadSample's result; any other
            // outcome is a fragment expected in the error text.
            if (c.outcome == "record") {
                EXPECT_NE(ReadSample(c.json, chunk), nullptr);
            } else if (c.outcome == "none") {
                EXPECT_EQ(ReadSample(c.json, chunk), nullptr);
            } else {
                EXPECT_THAT(SampleError(c.json, chunk), HasSubstr(c.outcome));
            }
        }
    }
}

TEST(JsonReader, SyntaxIsStrict) {
    // Each document breaks strict JSON in one place: comments, trailing commas, unquoted or
    // single-quoted keys and texts, wrong literals, signed or padded numbers, raw control
    // characters, bad escapes or surrogates, malformed UTF-8, or missing separators.
    const std::vector<std::string> refused = {
        "/* c */{}",
        "{}// c",
        "{\"count\": 1 /* c */}",
        "{\"count\": 1,}",
        "{\"points\": [{},]}",
        "{count: 1}",
        "{'count': 1}",
        "{\"name\": 'x'}",
        "{\"enabled\": True}",
        "{\"enabled\": tru}",
        "{\"count\": +1}",
        "{\"count\": 01}",
        "{\"count\": NaN}",
        "{\"count\": Infinity}",
        "{\"count\": -}",
        "{\"count\": 1.}",
        "{\"count\": .5}",
        "{\"name\": \"a\tb\"}",
        "{\"name\": \"a\nb\"}",
        std::string("{\"name\": \"a\0b\"}", 14),
        "{\"name\": \"\\x41\"}",
        "{\"name\": \"\\u12\"}",
        "{\"name\": \"\\uD800\"}",
        "{\"name\": \"\\uDC00\"}",
        "{\"name\": \"\\uD800\\u0041\"}",
        "{\"name\": \"\\uDC00\\uD800\"}",
        "{\"name\": \"\xC0\x80\"}",
        "{\"name\": \"\xED\xA0\x80\"}",
        "{\"name\": \"\xF4\x90\x80\x80\"}",
        "{\"name\": \"\xE2\x82\"}",
        "{\"name\": \"\x80\"}",
        "{\"count\" 1}",
        "{\"count\": 1 \"size\": 2}",
        "{,}",
    };
    for (const auto& json : refused) {
        for (std::size_t chunk : kChunks) {
            SCOPED_TRACE(json + " in chunks of " + std::to_string(chunk));
            // Any failure passes here, since only the "no error" outcome is compared; the messages
            // are checked in the other tests.
            EXPECT_NE(SampleError(json, chunk), "no error");
        }
    }
}

TEST(JsonReader, TextIsDecodedToUtf8) {
    struct TextCase {
        std::string json;
        std::string text;
    };
    const std::vector<TextCase> cases = {
        {R"("\u00e9\u00C9")", "\xC3\xA9\xC3\x89"},    {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {"\"\xF0\x9F\x98\x80\"", "\xF0\x9F\x98\x80"}, {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("a\u0000b")", std::string("a\0b", 3)},    {R"("\uFFFF")", "\xEF\xBF\xBF"},
        {"\"\xF4\x8F\xBF\xBF\"", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : kChunks) {
            SCOPED_TRACE(c.json + " in chunks of " + std::to_string(chunk));
            // Each literal becomes the value of "name", so the decoded text comes back through the
            // Name getter.
            EXPECT_EQ(ReadSample("{\"name\": " + c.json + "}", chunk)->Name(), c.text);
        }
    }
}

TEST(JsonReader, LongTokensCrossBlockBoundaries) {
    const std::string longText(100'000, 'x');
    const std::string escaped = [] {
        std::string s;
        for (int i = 0; i < 20'000; ++i) {
            s += "\\u00e9";
        }
        return s;
    }();
    // Each long token spans several reads: 100000 characters of text, an 18-digit number, 20000
    // escapes that decode to 40000 bytes, and a 40000-character unknown key.
    const std::string json = "{\"name\": \"" + longText + "\", \"size\": " + std::string(18, '9') +
                             ", \"innerRecord\": {\"title\": \"" + escaped + "\"}, \"" +
                             std::string(40'000, 'k') + "\": 1}";
    // 16383, 16384 and 16385 sit around the 16384-byte block the reader requests, and 4099 does
    // not divide it, so token ends fall at varied offsets.
    for (std::size_t chunk : {0u, 16383u, 16384u, 16385u, 4099u}) {
        const auto sample = ReadSample(json, chunk);
        EXPECT_EQ(sample->Name(), longText);
        EXPECT_EQ(sample->Size(), 999'999'999'999'999'999);
        EXPECT_EQ(sample->InnerRecord()->Title()->size(), 40'000u);
    }
}

TEST(JsonReader, ErrorsSayWhereTheyLie) {
    struct WhereCase {
        std::string json;
        std::uint64_t line;
        std::uint64_t column;
        std::uint64_t offset;
    };
    // Line and column count from 1 and the byte offset from 0. In the first case the second comma
    // is byte 12, column 13. Columns count characters, so in the third case two two-byte
    // characters put the bracket at column 23 but offset 26, and in the fourth the leading
    // byte-order mark takes 3 bytes but no column.
    const std::vector<WhereCase> cases = {
        {"{\"count\": 1,, \"size\": 2}", 1, 13, 12},
        {"{\n  \"name\": \"a\",\n  \"count\": \"x\"\n}", 3, 14, 30},
        {"{\n\"name\": \"\xC3\xA9\xC3\xA9\", \"x\": [1,]}", 2, 23, 26},
        {"\xEF\xBB\xBF{} 1", 1, 4, 6},
        {"{}\n\n  x", 3, 3, 6},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : kChunks) {
            SCOPED_TRACE(c.json + " in chunks of " + std::to_string(chunk));
            try {
                ReadSample(c.json, chunk);
                ADD_FAILURE() << "no error";
            } catch (const JsonException& e) {
                EXPECT_EQ(e.Line(), c.line) << e.what();
                EXPECT_EQ(e.Column(), c.column) << e.what();
                EXPECT_EQ(e.ByteOffset(), c.offset) << e.what();
                // The message text must carry the same line and column, in the words "line L,
                // column C".
                EXPECT_THAT(e.what(), HasSubstr("line " + std::to_string(c.line) + ", column " +
                                                std::to_string(c.column)));
            }
        }
    }
}

TEST(JsonReader, ReadsTheStreamInBlocksPassingTheTokenToEachRead) {
    // The document is 40012 bytes: 10 before the text, 40000 of x and 2 after, so three requests
    // of 16384 bytes are needed to cover it.
    const std::string json = "{\"name\": \"" + std::string(40'000, 'x') + "\"}";
    ChunkedStream stream(json, SIZE_MAX);
    std::stop_source source;
    EXPECT_NE(JsonSerializer::Deserialize(stream, *SampleTypes::Instance().sample, source.get_token()),
              nullptr);
    EXPECT_TRUE(stream.EveryReadHadAToken());
    ASSERT_FALSE(stream.RequestedSizes().empty());
    // Each request must ask for exactly 16384 bytes.
    for (std::size_t size : stream.RequestedSizes()) {
        EXPECT_EQ(size, 16384u);
    }
    EXPECT_EQ(stream.RequestedSizes().size(), 4u) << "three full blocks and the read that finds the end";
}

TEST(JsonReader, CancellationAndStreamFailuresPassThroughUnchanged) {
    const auto& type = *SampleTypes::Instance().sample;
    {
        std::stop_source source;
        source.request_stop();
        // The token is cancelled before the call, so even a complete two-byte document is not
        // returned.
        Platform::MemoryStream stream(std::vector<std::uint8_t>{'{', '}'});
        EXPECT_THROW(JsonSerializer::Deserialize(stream, type, source.get_token()),
                     Platform::OperationCanceledError);
    }
    {
        // A stream that fails after its first block, as a decryption layer does on a bad final block.
        struct Failure : std::runtime_error {
            Failure() : std::runtime_error("layer failed") {}
        };
        class FailingStream final : public Platform::Stream {
        public:
            std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token) override {
                // Only the first call succeeds, handing over one byte; the second throws Failure,
                // which must reach the test as itself rather than wrapped in another exception.
                if (reads_++ == 0) {
                    buffer[0] = '{';
                    return 1;
                }
                throw Failure();
            }

        private:
            int reads_ = 0;
        } stream;
        EXPECT_THROW(JsonSerializer::Deserialize(stream, type), Failure);
    }
    {
        // Cancelled between two blocks.
        class CancellingStream final : public Platform::Stream {
        public:
            explicit CancellingStream(std::stop_source& source) : source_(source) {}
            std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token token) override {
                // The first Read sees no stop, returns '{' and then cancels, so the next Read
                // throws from this check. The spaces keep the partial document unfinished rather
                // than invalid.
                Platform::ThrowIfCancellationRequested(token);
                buffer[0] = reads_++ == 0 ? '{' : ' ';
                source_.request_stop();
                return 1;
            }

        private:
            std::stop_source& source_;
            int reads_ = 0;
        };
        std::stop_source source;
        CancellingStream stream(source);
        EXPECT_THROW(JsonSerializer::Deserialize(stream, type, source.get_token()),
                     Platform::OperationCanceledError);
    }
}

TEST(JsonReader, OneTypeInformationServesReadsOnSeveralThreadsAtOnce) {
    const std::string json = R"({"name": "n", "count": 5, "points": [{"label": "a"}, {"label": "b"}]})";
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    // Eight threads each read 200 times through the same SampleTypes instance at chunk size 5, and
    // every read must give the full values, so 1600 good reads are expected.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const auto sample = ReadSample(json, 5);
                if (sample->Count() == 5 && sample->Points()->at(1)->Label() == "b") {
                    // good is atomic because all the threads increment it.
                    ++good;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(good.load(), 8 * 200);
}
