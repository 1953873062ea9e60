// Language texts that once threw out of the reader instead of being refused.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/LanguageFile.h"

namespace {

// Numbers beyond the range of a double, even under a member the record does not know, must make
// the reader return false with one reason.
TEST(LanguageFileBadInput, ANumberTooLargeIsRefusedWithAReasonAndTheTextsKept) {
    const char* bad[] = {
        R"({"Start_Main_Shop":1e999})",
        R"({"Start_Main_Shop":"Shop","x":[-1e999]})",
        R"({"Start_Main_Shop":"Shop","x":{"y":123456789e999999}})",
    };
    for (const char* text : bad) {
        LanguageFile file;
        // The marker text shows that a refused input leaves the record as it was.
        file.Start_Main_Shop = "kept";
        std::vector<std::string> errors;
        EXPECT_FALSE(ReadLanguageFile(text, file, errors)) << text;
        ASSERT_EQ(errors.size(), 1u) << text;
        EXPECT_NE(errors[0].find("not valid JSON"), std::string::npos) << errors[0];
        EXPECT_EQ(file.Start_Main_Shop, "kept");
    }
}

}  // namespace
