/*
 * Writes bytes to the text screen of a machine held in memory and checks the cells, cursor,
 * colours and console modes that result, along with the conversions between Shift-JIS, Unicode and
 * UTF-8. Screen tests call textScreenWrite and then read machineTextScreen() or machineState(),
 * with rowText turning a row of cells back into bytes. That state is shared and outlasts a single
 * write, which lets a sequence or a two-byte character be split between calls. For the same reason
 * the fixture starts each test on a new memory machine, and the table tests do so again for each
 * case.
 */
#include "machine/machine.h"
#include "machine/text_screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// A row as the Shift-JIS bytes it shows (blank cells as spaces), trailing
// blanks dropped.
std::string rowText(int row) {
    // A full-width character keeps both bytes in its left cell, so the right one is skipped. For
    // code 0x82A0 the left cell adds 0x82 and then 0xA0.
    std::string text;
    for (const TextCell& cell : machineTextScreen().cells[row]) {
        if (cell.kind == TextCellKind::WideRight) continue;
        if (cell.kind == TextCellKind::WideLeft) text += static_cast<char>(cell.code >> 8);
        text += cell.code == 0 ? ' ' : static_cast<char>(cell.code & 0xFF);
    }
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty.
    // Spaces that were written at the end of a row are dropped like blank cells.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// No line feed follows the last number, so the cursor stays on that line; one more would scroll a
// full screen again.
std::string numberedLines(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += std::to_string(i) + (i < last ? "\n" : "");
    return text;
}

// Rows and cursor positions count from 0. Only the rows listed are compared, so a case names those
// its rule affects.
struct LayoutCase {
    const char* name;
    std::vector<std::string> pieces;  // written one call each
    std::vector<std::pair<int, std::string>> rows;
    int cursorRow;
    int cursorColumn;
};

class TextScreenTest : public ::testing::Test {
protected:
    void SetUp() override { useMemoryMachine(); }
};

TEST_F(TextScreenTest, LaysOutTextAsAConsoleDoes) {
    const std::string wide = "\x82\xa0";  // HIRAGANA A, two cells
    // The screen has 25 rows of 80 columns. A wrap waits for the next character: after 80
    // characters a line feed moves to row 1, where an immediate wrap would put Y on row 2. "25"
    // and 79 dashes make 81 characters, so the last dash scrolls the screen. ESC [5;10H counts
    // from 1, so Z lands in row 4, column 9, and leaves the cursor at 10. ESC = adds 0x20 to each
    // coordinate: 0x22 and 0x25 mean row 2, column 5.
    const std::vector<LayoutCase> cases = {
        {"carriage return", {"AB\rC"}, {{0, "CB"}}, 0, 1},
        {"line feed starts a new line", {"A\nB"}, {{0, "A"}, {1, "B"}}, 1, 1},
        {"tab to the next multiple of 8", {"A\tB\tC"}, {{0, "A       B       C"}}, 0, 17},
        {"tab at the last stop waits for a wrap", {std::string(77, '.') + "\tX"}, {{1, "X"}}, 1, 1},
        {"wrap after column 80", {std::string(81, 'x')}, {{0, std::string(80, 'x')}, {1, "x"}}, 1, 1},
        {"80 columns and a line feed give one line", {std::string(80, 'x') + "\nY"}, {{1, "Y"}, {2, ""}}, 1, 1},
        {"line feed on the last row scrolls up", {numberedLines(1, 26)}, {{0, "2"}, {23, "25"}, {24, "26"}}, 24, 2},
        {"wrap on the last row scrolls up",
         {numberedLines(1, 25) + std::string(79, '-')},
         {{0, "2"}, {24, "-"}},
         24,
         1},
        {"full-width takes two cells", {wide + "A"}, {{0, wide + "A"}}, 0, 3},
        {"full-width split across writes", {"\x82", "\xa0"}, {{0, wide}}, 0, 2},
        {"full-width does not straddle the edge", {std::string(79, ' ') + wide}, {{0, ""}, {1, wide}}, 1, 2},
        {"overwriting half a full-width blanks the other", {wide + "\rX"}, {{0, "X"}}, 0, 1},
        {"half-width katakana is one cell", {"\xb1\xb2"}, {{0, "\xb1\xb2"}}, 0, 2},
        {"lead byte without a trail is dropped", {"\x82\nB"}, {{0, ""}, {1, "B"}}, 1, 1},
        {"clear screen homes the cursor", {"AB\nCD\x1b[2JE"}, {{0, "E"}, {1, ""}}, 0, 1},
        {"clear screen split across writes", {"AB\x1b", "[2", "JE"}, {{0, "E"}}, 0, 1},
        {"erase to end of line", {"ABCD\r\x1b[C\x1b[K"}, {{0, "A"}}, 0, 1},
        {"cursor position", {"\x1b[5;10HZ"}, {{4, "         Z"}}, 4, 10},
        {"PC-9801 cursor position", {"\x1b=\x22\x25Z"}, {{2, "     Z"}}, 2, 6},
        {"console modes print nothing", {"\x1b[>1h\x1b[>5hA\x1b[>1l\x1b[>5l"}, {{0, "A"}}, 0, 1},
        {"an unknown sequence is skipped", {"\x1b[12;34zQ"}, {{0, "Q"}}, 0, 1},
        {"an overlong sequence is read to its end", {"\x1b[" + std::string(60, '1') + "mQ"}, {{0, "Q"}}, 0, 1},
        {"backspace", {"AB\bC"}, {{0, "AC"}}, 0, 2},
        {"other control bytes are ignored",
         {"A\x07\x01"
          "B"},
         {{0, "AB"}},
         0,
         2},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        useMemoryMachine();
        for (const std::string& piece : c.pieces) textScreenWrite(piece);
        for (const auto& [row, text] : c.rows) EXPECT_EQ(rowText(row), text) << "row " << row;
        EXPECT_EQ(machineTextScreen().cursorRow, c.cursorRow);
        EXPECT_EQ(machineTextScreen().cursorColumn, c.cursorColumn);
    }
}

TEST_F(TextScreenTest, ColoursFollowTheConsoleSequences) {
    struct ColourCase {
        const char* sequence;
        std::uint8_t attribute;
    };
    // Codes 31 to 37 give the code less 30, while 16 to 23 have an order of their own: 18 gives 4
    // and 20 gives 2. Code 41 gives colour 1 in reverse.
    const std::vector<ColourCase> cases = {
        {"", kTextDefaultAttribute},
        {"\x1b[16m", 0},
        {"\x1b[17m", 1},
        {"\x1b[18m", 4},
        {"\x1b[19m", 5},
        {"\x1b[20m", 2},
        {"\x1b[21m", 3},
        {"\x1b[22m", 6},
        {"\x1b[23m", 7},
        {"\x1b[31m", 1},
        {"\x1b[32m", 2},
        {"\x1b[34m", 4},
        {"\x1b[37m", 7},
        {"\x1b[7m", kTextDefaultAttribute | kTextReverse},
        {"\x1b[41m", 1 | kTextReverse},
        {"\x1b[32;4m", 2 | kTextUnderline},
        {"\x1b[31m\x1b[m", kTextDefaultAttribute},
        {"\x1b[31m\x1b[0m", kTextDefaultAttribute},
        {"\x1b[3", 1},  // finished by the next write: "1mX"
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.sequence)));
        useMemoryMachine();
        textScreenWrite(c.sequence);
        // The unfinished sequence gets its remaining bytes here. Row 0 must then hold X alone,
        // which shows that no part of a sequence was printed as text.
        textScreenWrite(std::string(c.sequence) == "\x1b[3" ? "1mX" : "X");
        EXPECT_EQ(rowText(0), "X");
        EXPECT_EQ(textCellAttribute(machineTextScreen().cells[0][0]), c.attribute);
    }
}

TEST_F(TextScreenTest, ConsoleModesReachTheMachineState) {
    textScreenWrite("\x1b[>1h\x1b[>5h");
    EXPECT_EQ(machineState().functionKeyLineHidden, 1);
    EXPECT_EQ(machineState().cursorHidden, 1);
    // The first sequence is complete, but the second lacks its final letter, so the cursor stays
    // hidden until the next write brings the "l".
    textScreenWrite("\x1b[>1l\x1b[>5");
    EXPECT_EQ(machineState().cursorHidden, 1);
    textScreenWrite("l");
    EXPECT_EQ(machineState().functionKeyLineHidden, 0);
    EXPECT_EQ(machineState().cursorHidden, 0);
}

TEST_F(TextScreenTest, ACorruptStateIsBroughtIntoRange) {
    TextScreen& screen = machineTextScreen();
    // 200 is outside both the 25 rows and the 80 columns, so using either value as an index would
    // reach beyond the cells.
    screen.cursorRow = 200;
    screen.cursorColumn = 200;
    screen.escapeLength = 7;  // without the escape byte that starts one
    // 'A' cannot start a two-byte character. If it were kept as a lead byte, the Z would be taken
    // as its second byte and not shown.
    screen.pendingLead = 'A';
    textScreenWrite("Z");
    // Leading blanks are kept by rowText, so Z has to be in column 0 of the last row.
    EXPECT_EQ(rowText(24), "Z");
}

TEST_F(TextScreenTest, ShiftJisCodesMapToUnicode) {
    EXPECT_EQ(unicodeOfShiftJis('A'), U'A');
    // As a single Shift-JIS byte, 0x5C is the yen sign and not the backslash of ASCII.
    EXPECT_EQ(unicodeOfShiftJis(0x5C), U'\u00A5');
    EXPECT_EQ(unicodeOfShiftJis(0xB1), U'\uFF71');
    EXPECT_EQ(unicodeOfShiftJis(0x82A0), U'\u3042');
    EXPECT_EQ(unicodeOfShiftJis(0x8140), U'\u3000');
    EXPECT_EQ(unicodeOfShiftJis(0x81AD), 0u);  // no character there
}

// Every code on many threads at once, as the library's callers and the
// terminal view convert names and cells: each gives what one thread gives.
TEST_F(TextScreenTest, ShiftJisCodesMapToUnicodeOnManyThreadsAtOnce) {
    // One thread's answers for all 65536 codes are stored first and are only read once the threads
    // start.
    std::vector<char32_t> alone(0x10000);
    for (std::size_t code = 0; code < alone.size(); ++code)
        alone[code] = unicodeOfShiftJis(static_cast<std::uint16_t>(code));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                for (std::size_t i = 0; i < alone.size(); ++i) {
                    // 40503 is odd, so multiplying by it modulo 65536 reaches every code once a
                    // round, in scattered order. The term with t moves each thread's start: thread
                    // 0 begins at code 0, thread 1 at 7919.
                    const std::size_t code = (i * 40503 + static_cast<std::size_t>(t) * 7919) & 0xFFFF;
                    if (unicodeOfShiftJis(static_cast<std::uint16_t>(code)) != alone[code]) ++wrong;
                }
            }
        });
    }
    // The threads use alone and wrong by reference, so all must end before the count is read and
    // those variables go away.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(TextScreenTest, TypedTextBecomesShiftJis) {
    EXPECT_EQ(shiftJisOfUtf8("aZ "), "aZ ");
    EXPECT_EQ(shiftJisOfUtf8("\u3042"), "\x82\xa0");
    EXPECT_EQ(shiftJisOfUtf8("\uff71"), "\xb1");
    EXPECT_EQ(shiftJisOfUtf8("\u00e9x"), "?x");  // no Shift-JIS form
    // A character that cannot be converted gives one question mark, not one for each of its bytes.
    EXPECT_EQ(shiftJisOfUtf8("\xe3\x81"), "?");  // cut short
    EXPECT_EQ(shiftJisOfUtf8(std::string(100, 'k')), std::string(100, 'k'));
}

}  // namespace
