#include <gtest/gtest.h>

#include "host/dos_path.h"

TEST(DosPath, SplitAndMerge) {
    struct Case {
        const char* path;
        DosPath parts;
        const char* merged;  // merge of the parts
    };
    const Case cases[] = {
        {"PIC.ASK", {"", "", "PIC", ".ASK"}, "PIC.ASK"},
        {"PIC", {"", "", "PIC", ""}, "PIC"},
        {"PIC.", {"", "", "PIC", "."}, "PIC."},
        {"  A:\\PICS\\P*.TG2", {"A:", "\\PICS\\", "P*", ".TG2"}, "A:\\PICS\\P*.TG2"},
        {"a:p01.tg2", {"a:", "", "p01", ".tg2"}, "a:p01.tg2"},
        {"PICS/SUB/CG01.ASK", {"", "PICS/SUB/", "CG01", ".ASK"}, "PICS/SUB/CG01.ASK"},
        {"/HOME/ME/PICS/CG01.ASK", {"", "/HOME/ME/PICS/", "CG01", ".ASK"}, "/HOME/ME/PICS/CG01.ASK"},
        {"DIR.X\\NAME", {"", "DIR.X\\", "NAME", ""}, "DIR.X\\NAME"},
        {"A.B.C", {"", "", "A.B", ".C"}, "A.B.C"},
        {"PICS\\..", {"", "PICS\\..", "", ""}, "PICS\\..\\"},
        {".", {"", ".", "", ""}, ".\\"},
        {"", {"", "", "", ""}, ""},
        // Long names stay whole.
        {"SCENE_01_A.ASK", {"", "", "SCENE_01_A", ".ASK"}, "SCENE_01_A.ASK"},
        {"X.LONGEXT", {"", "", "X", ".LONGEXT"}, "X.LONGEXT"},
        // 表 is 95h 5Ch, ソ 83h 5Ch: their 5Ch is no separator.
        {"\x95\x5c.ASK", {"", "", "\x95\x5c", ".ASK"}, "\x95\x5c.ASK"},
        {"A:\x95\x5c\\\x83\x5c.TG2", {"A:", "\x95\x5c\\", "\x83\x5c", ".TG2"}, "A:\x95\x5c\\\x83\x5c.TG2"},
        {"\\\x95\x5c", {"", "\\", "\x95\x5c", ""}, "\\\x95\x5c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DosPath parts = splitDosPath(c.path);
        EXPECT_EQ(parts.drive, c.parts.drive);
        EXPECT_EQ(parts.directory, c.parts.directory);
        EXPECT_EQ(parts.baseName, c.parts.baseName);
        EXPECT_EQ(parts.extension, c.parts.extension);
        EXPECT_EQ(mergeDosPath(parts), c.merged);
    }
}

TEST(DosPath, MergeAddsASeparatorOnlyAfterARealOne) {
    struct Case {
        DosPath parts;
        const char* merged;
    };
    const Case cases[] = {
        {{"A:", "PICS", "P01", ".TG2"}, "A:PICS\\P01.TG2"},
        {{"B", "", "X", ".RGB"}, "B:X.RGB"},
        {{"", "PICS/", "P01", ".TG2"}, "PICS/P01.TG2"},
        {{"", "", "CG01", ".RGB"}, "CG01.RGB"},
        // The directory 表 ends in the 5Ch of a double-byte character.
        {{"", "\x95\x5c", "P", ".ASK"}, "\x95\x5c\\P.ASK"},
        {{"", "\x95\x5c\\", "P", ".ASK"}, "\x95\x5c\\P.ASK"},
    };
    for (const Case& c : cases) EXPECT_EQ(mergeDosPath(c.parts), c.merged);
}

TEST(DosPath, UpperCaseLeavesSecondBytesAlone) {
    struct Case {
        const char* text;
        const char* upper;
    };
    const Case cases[] = {
        {"pic.ask", "PIC.ASK"},
        {"a:\\pics\\p*.tg2", "A:\\PICS\\P*.TG2"},
        {"\x83\x65\x83\x58\x83\x67.ask", "\x83\x65\x83\x58\x83\x67.ASK"},  // テスト: 65h and 67h are second bytes
        {"\x95\x5cz", "\x95\x5cZ"},                                        // 表 then z
        {"\xe0\x61x", "\xe0\x61X"},                                        // a lead byte of the E0h..FCh range
        {"\xb1\x61", "\xb1\x41"},                                          // half-width katakana is one byte
        {"a\x83", "A\x83"},                                                // a lone lead byte at the end
    };
    for (const Case& c : cases) EXPECT_EQ(upperCaseDosText(c.text), c.upper) << c.text;
}
