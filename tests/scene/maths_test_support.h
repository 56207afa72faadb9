// The maths library on its own: an error word, the message log, and set-up on request.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/message_boxes.h"
#include "runtime/core/core_record.h"
#include "scene/maths/maths_commands.h"
#include "scene/maths/maths_library.h"

namespace scene_test {

class MathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vantor::maths::ClearStore();
        vantor::maths::Constructor(nullptr);
        vantor::maths::SetErrorHandler(&errorWord);
        vantor::testing::ClearMessageBoxLog();
    }
    void TearDown() override { vantor::maths::ClearStore(); }

    void SetUpLibrary() { vantor::maths::PassCoreData(GetCoreRecord()); }

    static std::string LastMessage() {
        const auto& log = vantor::testing::MessageBoxLog();
        return log.empty() ? std::string() : log.back().text;
    }
    static size_t MessageCount() { return vantor::testing::MessageBoxLog().size(); }
    // The error word and message since the last call, then both cleared.
    std::pair<int, std::string> TakeReport() {
        std::pair<int, std::string> r{errorWord, MessageCount() ? LastMessage() : std::string()};
        errorWord = 0;
        vantor::testing::ClearMessageBoxLog();
        return r;
    }

    int errorWord = 0;
};

}  // namespace scene_test
