// The parsing files of JSONTestSuite, read as each document of the system: every n_ file must fail, every y_
// file whose root is an object or null must read (its keys are unknown and skipped), the other y_ files must
// fail by the root rule, and i_ files may go either way but only as a record, none or a JSON format error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "JsonTestTypes.h"
#include "common/FileListSerializer.h"
#include "common/ManifestSerializer.h"
#include "common/VersionListSerializer.h"
#include "support/Scratch.h"

using namespace JsonTest;
using Corvane::LarkspurCommon::JsonException;

namespace {

struct Document {
    std::string name;
    // Reads the text in chunks of the given size; returns whether it gave a record (true) or none (false).
    std::function<bool(std::string_view, std::size_t)> read;
};

std::vector<Document> Documents() {
    return {
        {"test record",
         [](std::string_view text, std::size_t chunk) { return ReadSample(text, chunk) != nullptr; }},
    };
}

struct SuiteFile {
    std::string name;
    std::string text;
};

std::vector<SuiteFile> SuiteFiles() {
    std::vector<SuiteFile> files;
    const auto folder = Support::SharedTestData() / "JSONTestSuite" / "test_parsing";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto bytes = Support::ReadFile(entry.path());
        files.push_back({entry.path().filename().string(), std::string(bytes.begin(), bytes.end())});
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

// "record", "none", or the message of the JSON format error.
std::string Outcome(const Document& document, const std::string& text, std::size_t chunk) {
    try {
        return document.read(text, chunk) ? "record" : "none";
    } catch (const JsonException& e) {
        return std::string("error: ") + e.what();
    }
}

char FirstNonWhiteSpace(const std::string& text) {
    const auto at = text.find_first_not_of(" \t\r\n");
    return at == std::string::npos ? '\0' : text[at];
}

}  // namespace

TEST(JsonTestSuite, EveryDocumentReadsExactlyTheValidObjectsAndNull) {
    if (Support::SharedTestData().empty() ||
        !std::filesystem::is_directory(Support::SharedTestData() / "JSONTestSuite" / "test_parsing")) {
        GTEST_SKIP() << "JSONTestSuite not found beside the checkout (../shared/testdata)";
    }
    const auto files = SuiteFiles();
    ASSERT_GT(files.size(), 300u);
    std::size_t counted[3] = {};
    for (const auto& document : Documents()) {
        for (const auto& file : files) {
            // Whole, and in small chunks so that every token crosses a block boundary.
            for (std::size_t chunk : {0u, 3u}) {
                SCOPED_TRACE(document.name + ": " + file.name + " in chunks of " + std::to_string(chunk));
                const std::string outcome = Outcome(document, file.text, chunk);
                if (file.name.starts_with("n_")) {
                    EXPECT_THAT(outcome, testing::StartsWith("error: "));
                    ++counted[0];
                } else if (file.name.starts_with("y_")) {
                    const char first = FirstNonWhiteSpace(file.text);
                    if (first == '{') {
                        EXPECT_EQ(outcome, "record");
                    } else if (first == 'n') {
                        EXPECT_EQ(outcome, "none");
                    } else {
                        EXPECT_THAT(outcome, testing::HasSubstr("root must be an object or null"));
                    }
                    ++counted[1];
                } else {
                    ++counted[2];  // either outcome; reaching here means no crash and no other exception
                }
            }
        }
    }
    EXPECT_GT(counted[0], 0u);
    EXPECT_GT(counted[1], 0u);
    EXPECT_GT(counted[2], 0u);
}
