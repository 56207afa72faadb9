// The media-file path: the one name rule, the hooks once each in their order, the bytes read
// once at the caller's limit, and the rescramble when the file goes.
#include "runtime/core/media_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/regular_file_hooks.h"
#include "tests/support/long_paths.h"
#include "tests/support/test_folder.h"

namespace {

// The hooks below capture nothing, so they can reach only globals; this list records their calls
// in order.
std::vector<std::string> calls;
// The name that the lookup hook puts in place of the one it is given; empty leaves the name as it
// was.
std::string redirect;

CoreRecord Hooked() {
    CoreRecord record{};
    record.mediaLookup = [](char* name) {
        calls.push_back(std::string("lookup ") + name);
        // Rewrites the name in the caller's buffer, cut to MAX_PATH including the terminator.
        if (!redirect.empty()) std::snprintf(name, MAX_PATH, "%s", redirect.c_str());
    };
    record.mediaUnscramble = [](char* name) { calls.push_back(std::string("unscramble ") + name); };
    record.mediaRescramble = [](char* name) { calls.push_back(std::string("rescramble ") + name); };
    return record;
}

class MediaFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both globals outlive a test, so leftovers from the one before must go.
        calls.clear();
        redirect.clear();
        ASSERT_TRUE(folder.ok());
    }
    vantor::testing::TestFolder folder{"media_file"};
};

TEST_F(MediaFileTest, HooksRunOnceEachAroundOneRead) {
    redirect = folder.Write("real.bin", {1, 2, 3, 4});
    const CoreRecord record = Hooked();
    {
        vantor::core::MediaFile file("alias.bin", &record);
        EXPECT_TRUE(file.NameFits());
        EXPECT_EQ(file.Name(), redirect);
        const long before = vantor::testing::RegularFileOpenCount();
        // The file holds four bytes, so a limit of 3 refuses it. A limit of 10 would allow it, but
        // the first answer is kept and the file is opened just once.
        EXPECT_FALSE(file.Read(3));   // over the limit
        EXPECT_FALSE(file.Read(10));  // read once: the answer stays
        EXPECT_EQ(vantor::testing::RegularFileOpenCount() - before, 1);
        // Lookup and unscramble have run by now; rescramble waits for the object to go at the end
        // of this block.
        EXPECT_EQ(calls.size(), 2u);
    }
    EXPECT_EQ(calls,
              (std::vector<std::string>{"lookup alias.bin", "unscramble " + redirect, "rescramble " + redirect}));
    calls.clear();
    {
        vantor::core::MediaFile file("alias.bin", &record);
        // The kept answer belongs to one object, so a new one reads again, and a limit equal to
        // the size is enough.
        ASSERT_TRUE(file.Read(4));
        EXPECT_EQ(file.Bytes(), (std::vector<uint8_t>{1, 2, 3, 4}));
        EXPECT_TRUE(file.Read(4));
    }
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(MediaFileTest, NamesOfTheBufferLengthOrMoreRunNoHookAndReadNothing) {
    const std::string fits = vantor::test::PathOfLength(folder.path(), vantor::core::kMaxMediaNameLength, ".bin");
    // The longest name that fits is 259 characters, which leaves one of MAX_PATH's 260 for the
    // terminator.
    ASSERT_EQ(fits.size(), 259u);
    // Strips the folder and its separator, since Write is given a name within the folder.
    folder.Write(fits.substr(folder.path().size() + 1), {9});
    const CoreRecord record = Hooked();
    {
        vantor::core::MediaFile file(fits.c_str(), &record);
        EXPECT_TRUE(file.NameFits());
        EXPECT_TRUE(file.Read(1));
    }
    EXPECT_EQ(calls.size(), 3u);
    calls.clear();
    // Names of 260 and 759 characters: one just past the limit and one far beyond it.
    for (const std::string& longer : {fits + "x", fits + std::string(500, 'x')}) {
        vantor::core::MediaFile file(longer.c_str(), &record);
        EXPECT_FALSE(file.NameFits());
        // The limit is generous, so the refusal comes from the name and not from the size.
        EXPECT_FALSE(file.Read(1000));
        EXPECT_EQ(file.Size(), 0u);
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(MediaFileTest, LookupOnlyAndNoRecordRunWhatTheyAsk) {
    const std::string path = folder.Write("plain.bin", {5});
    const CoreRecord record = Hooked();
    { vantor::core::MediaFile file(path.c_str(), &record, vantor::core::MediaFile::Hooks::kLookupOnly); }
    // Lookup alone means no unscramble, and so no rescramble when the object goes.
    EXPECT_EQ(calls, (std::vector<std::string>{"lookup " + path}));
    calls.clear();
    vantor::core::MediaFile none(path.c_str(), nullptr);
    EXPECT_TRUE(none.Read(1));
    // A null name acts as an empty one and can't be read.
    vantor::core::MediaFile null(nullptr, &record);
    EXPECT_STREQ(null.Name(), "");
    EXPECT_FALSE(null.Read(1));
}

}  // namespace
