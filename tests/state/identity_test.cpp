// The picture identity's one text form: what is written reads back as the
// same record, and anything off the form is refused with a reason.
#include <string>

#include <gtest/gtest.h>

#include "state/identity.h"

namespace {

// A valid record that the other tests change one part at a time. Left must be a multiple of 8, and
// the three channels of a palette entry mostly differ, so swapped channels would show in the text.
PictureIdentity sampleIdentity() {
    PictureIdentity identity;
    identity.kind = PictureKind::Ask;
    identity.type = PictureType::Pd2;
    identity.left = 80;
    identity.top = 40;
    for (int i = 0; i < 16; ++i) {
        identity.palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(15 - i),
                               static_cast<std::uint8_t>(i / 2)};
    }
    identity.name = "LINES.ASK";
    return identity;
}

// Each palette entry is three upper-case hex digits in the order red, green, blue: entry 5 is {5,
// 10, 2} and reads 5A2. This must stay in step with sampleIdentity.
constexpr const char* kSampleText =
    "version=1 kind=ask variant=PD2 left=80 top=40 "
    "palette=0F0,1E0,2D1,3C1,4B2,5A2,693,783,874,964,A55,B45,C36,D26,E17,F07 name=LINES.ASK";

TEST(PictureIdentity, TextFormIsFixedAndReadsBack) {
    const PictureIdentity identity = sampleIdentity();
    // Compares the text exactly, so a change of field order, spacing or letter case fails here
    // even if parseIdentity would accept it.
    EXPECT_EQ(formatIdentity(identity), kSampleText);
    PictureIdentity read;
    std::string why;
    ASSERT_EQ(parseIdentity(kSampleText, read, why), 0) << why;
    EXPECT_TRUE(read == identity);
}

TEST(PictureIdentity, NamesOutsidePrintableAsciiAreEscapedAndComeBack) {
    PictureIdentity identity = sampleIdentity();
    identity.name = "\xE7\x94\xBB 100%.ASK";  // UTF-8, a blank and a percent sign
    const std::string text = formatIdentity(identity);
    // The percent sign must be escaped as %25 too, or the reader would take it for the start of an
    // escape.
    EXPECT_NE(text.find("name=%E7%94%BB%20100%25.ASK"), std::string::npos) << text;
    PictureIdentity read;
    std::string why;
    ASSERT_EQ(parseIdentity(text, read, why), 0) << why;
    EXPECT_EQ(read.name, identity.name);
}

TEST(PictureIdentity, MalformedTextIsRefused) {
    const std::string good = kSampleText;
    // Changes the first occurrence only. If from is not in the text, find gives npos and replace
    // throws std::out_of_range, so a case that no longer fits kSampleText cannot pass as an
    // unchanged text.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Apart from the empty text, each case is the good text with one edit, so a refusal can be put
    // down to that edit.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"a newer version", replaced("version=1", "version=2")},
        {"leading zero", replaced("version=1", "version=01")},
        {"unknown kind", replaced("kind=ask", "kind=mag")},
        {"variant of the other kind", replaced("variant=PD2", "variant=TG2")},
        {"lower-case variant", replaced("variant=PD2", "variant=pd2")},
        {"left not a multiple of 8", replaced("left=80", "left=81")},
        {"left off the screen", replaced("left=80", "left=640")},
        {"negative top", replaced("top=40", "top=-1")},
        {"top off the screen", replaced("top=40", "top=400")},
        {"NK away from the corner", replaced("variant=PD2", "variant=NK")},
        {"15 palette entries", replaced(",F07", "")},
        {"lower-case hex", replaced("0F0", "0f0")},
        {"fields moved", replaced("left=80 top=40", "top=40 left=80")},
        {"field missing", replaced("top=40 ", "")},
        {"two blanks", replaced("top=40 ", "top=40  ")},
        {"unknown field", replaced("top=40 ", "top=40 width=8 ")},
        {"name with a directory", replaced("name=LINES.ASK", "name=a/LINES.ASK")},
        {"name with an escaped slash", replaced("name=LINES.ASK", "name=a%2FLINES.ASK")},
        {"name with a blank", replaced("name=LINES.ASK", "name=LINES .ASK")},
        {"name with a control byte", replaced("name=LINES.ASK", "name=LINES%0A.ASK")},
        {"name with a cut escape", replaced("name=LINES.ASK", "name=LINES.AS%4")},
        {"name ..", replaced("name=LINES.ASK", "name=..")},
        {"no name", replaced("name=LINES.ASK", "name=")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from a filled record with a marker name, to show that a refused text leaves the
        // caller's name as it was.
        PictureIdentity read = sampleIdentity();
        read.name = "untouched";
        std::string why;
        EXPECT_EQ(parseIdentity(c.text, read, why), -1);
        // A refusal must come with a reason, but its wording is not fixed here.
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(read.name, "untouched");
    }
}

TEST(PictureIdentity, OfTheImageAPictureLeft) {
    ImageState image;
    // Origin column 10 is in bytes, so left becomes 10 * 8 = 80 pixels; the row carries over as
    // 40.
    image.originColumn = 10;
    image.originRow = 40;
    image.widthBytes = 4;
    image.height = 8;
    image.palette[3] = {1, 2, 3};
    PictureIdentity identity = identityOfImage(image, PictureKind::Ask, PictureType::Pd3, "DIR/SUB/CG01.ASK");
    EXPECT_EQ(identity.type, PictureType::Pd3);
    EXPECT_EQ(identity.left, 80);
    EXPECT_EQ(identity.top, 40);
    EXPECT_EQ(identity.palette[3].blue, 3);
    // Only the last path component is kept, since the text form refuses a name with a directory.
    EXPECT_EQ(identity.name, "CG01.ASK");
    EXPECT_EQ(identityOfImage(image, PictureKind::Ask, PictureType::Nk, "X.ASK").type, PictureType::Nk);
    // The kind wins over the type passed in: a TG2 picture gets type Tg2 even when the call says
    // Pd3.
    EXPECT_EQ(identityOfImage(image, PictureKind::Tg2, PictureType::Pd3, "X.TG2").type, PictureType::Tg2);
}

}  // namespace
