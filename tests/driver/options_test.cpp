/*
 * Checks how command-line arguments change the global options record, and which arguments count as
 * file names instead. applyAll resets that global, feeds arguments to applyOption in order and
 * returns a copy for comparison with an expected record. The global outlives a test, so those that
 * change it reset it before they end. The tests of nextFileArgument and isOptionArgument work on
 * argument arrays and literals alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/option_pass.h"

// The expected records name only the fields that differ from the defaults;
// the rest keep their default member initialisers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// A failed comparison names the fields.
void PrintTo(const Options& o, std::ostream* os) {
    *os << "{tone " << o.tonePercent << ", final " << o.finalTonePercent << ", help " << o.help << ", info " << o.info
        << ", clear " << o.clear << ", palette file " << o.paletteFile << ", MAG " << o.magSave << ", key wait "
        << o.keyWait << ", extract " << o.extract << ", text off " << o.textOff << ", saver \"" << o.saverCommand
        << "\", prefix \"" << o.extractPrefix << "\"}";
}

namespace {

// Applies the arguments left to right to fresh defaults.
Options applyAll(const std::vector<std::string>& arguments) {
    // Without the reset, options applied for the previous case would still be set in this one.
    resetOptions();
    for (const std::string& argument : arguments) applyOption(argument.c_str());
    return options;
}

// The arguments are applied in the order given, and the result is compared with a whole record, so
// a side effect such as -M also turning on paletteFile has to be spelled out in expected.
struct OptionCase {
    std::vector<std::string> arguments;
    Options expected;
};

}  // namespace

TEST(ApplyOption, Table) {
    // Order matters for -K without a number: it takes the tone in force at that moment. After -V40
    // it records 40 as the final tone, while -K before -V40 leaves finalTonePercent at its
    // default. Tones are held to 0..100, so 150 gives 100 and -20 gives 0. Text without digits
    // gives 50, and 65536 must give 100, not wrap round to 0.
    const std::vector<OptionCase> cases = {
        {{"-?"}, Options{.help = true}},
        {{"-H"}, Options{.help = true}},
        {{"-Hxyz"}, Options{.help = true}},
        {{"/h"}, Options{.help = true}},
        {{"-C5"}, Options{.clear = true}},
        {{"/I"}, Options{.info = true}},
        {{"-r"}, Options{.paletteFile = true}},
        {{"-M"}, Options{.paletteFile = true, .magSave = true}},
        {{"-T"}, Options{.textOff = true}},
        {{"-E"}, Options{.paletteFile = true, .magSave = true, .saverCommand = ""}},
        {{"-Emag", "-M"}, Options{.paletteFile = true, .magSave = true, .saverCommand = "mag"}},
        {{"-Ea", "-Eb"}, Options{.paletteFile = true, .magSave = true, .saverCommand = "b"}},
        {{"-e%s 50%"}, Options{.paletteFile = true, .magSave = true, .saverCommand = "%s 50%"}},
        {{"-XB:"}, Options{.extract = true, .extractPrefix = "B:"}},
        {{"-xb"}, Options{.extract = true, .extractPrefix = "b"}},
        {{"-X"}, Options{.extract = true}},
        {{"-v"}, Options{.tonePercent = 50}},
        {{"-V150"}, Options{.tonePercent = 100}},
        {{"-V-20"}, Options{.tonePercent = 0}},
        {{"-V30x"}, Options{.tonePercent = 30}},
        {{"-V+30"}, Options{.tonePercent = 30}},
        {{"-Vx"}, Options{.tonePercent = 50}},
        {{"-V-"}, Options{.tonePercent = 50}},
        {{"-V0"}, Options{.tonePercent = 0}},
        {{"-V99999"}, Options{.tonePercent = 100}},
        {{"-V-99999999999999999999"}, Options{.tonePercent = 0}},
        {{"-V65536"}, Options{.tonePercent = 100}},
        {{"-V40", "-V"}, Options{.tonePercent = 50}},
        {{"-K"}, Options{.keyWait = true}},
        {{"-V40", "-K"}, Options{.tonePercent = 40, .finalTonePercent = 40, .keyWait = true}},
        {{"-K", "-V40"}, Options{.tonePercent = 40, .keyWait = true}},
        {{"-K0", "-V40"}, Options{.tonePercent = 40, .finalTonePercent = 0, .keyWait = true}},
        {{"-k250"}, Options{.finalTonePercent = 100, .keyWait = true}},
        {{"-K-5"}, Options{.finalTonePercent = 0, .keyWait = true}},
        // Unknown letters, no letter, a double-byte character, host options.
        {{"-", "/", "-P", "-Z", "-1", "-\x95\x5c", "--png=out", "--hires", "-\xfc"}, Options{}},
    };
    for (const OptionCase& c : cases) {
        // Names the arguments in a failure message, since all cases share one assertion.
        std::string label;
        for (const std::string& a : c.arguments) label += a + " ";
        SCOPED_TRACE(label);
        EXPECT_EQ(applyAll(c.arguments), c.expected);
    }
    resetOptions();
}

// Values longer than the capacities are cut, never in the middle of a
// double-byte character.
TEST(ApplyOption, ValuesKeepTheirCapacities) {
    // The length has to exceed kSaverCommandCapacity, or nothing would be cut.
    std::string longSaver(300, 's');
    Options got = applyAll({"-E" + longSaver});
    EXPECT_EQ(got.saverCommand, std::string(kSaverCommandCapacity, 's'));

    // A plain cut at 127 bytes would keep 95h, the first half of the character. The whole
    // character is dropped instead, leaving 126 bytes, and "tail" does not move up into the free
    // byte.
    std::string prefix = std::string(126, 'p') + "\x95\x5c" + "tail";  // the double-byte character spans 127..128
    got = applyAll({"-X" + prefix});
    EXPECT_EQ(got.extractPrefix, std::string(126, 'p'));

    // 127 single-byte characters fit whole, which shows that the 126 above comes from the split
    // character and not from a smaller limit.
    got = applyAll({"-X" + std::string(127, 'q')});
    EXPECT_EQ(got.extractPrefix, std::string(127, 'q'));
    resetOptions();
}

TEST(NextFileArgument, SkipsOptionsAndEndsWithZero) {
    const char* none[] = {"tevo"};
    // 0 can serve as the end mark because index 0 holds the program name.
    EXPECT_EQ(nextFileArgument(1, none, 1), 0);

    const char* arguments[] = {
        "tevo", "-K", "pic", "/I", "/home/pics/cg01.ask", "/XB:", "--png=/tmp/out", "b.tg2", "-Ec:/bin/mag"};
    // Must equal the number of entries in arguments.
    constexpr int count = 9;
    std::vector<int> files;
    // Each search resumes one past the last hit. From 1 it skips -K and finds 2, from 3 it skips
    // /I and finds 4, from 5 it passes two options and finds 7, and from 8 only -E is left, so it
    // returns 0.
    for (int i = nextFileArgument(count, arguments, 1); i != 0; i = nextFileArgument(count, arguments, i + 1)) {
        files.push_back(i);
    }
    EXPECT_EQ(files, (std::vector<int>{2, 4, 7}));
    EXPECT_EQ(nextFileArgument(count, arguments, 0), 2);  // index 0 is never a file argument
}

TEST(IsOptionArgument, AbsolutePathsAreFiles) {
    struct Case {
        const char* argument;
        bool option;
    };
    // A leading "-" makes an option whatever follows, slashes included. A leading "/" does so only
    // when no second slash comes later: "/I" is an option, "/tmp/" and even "//" are files. The
    // empty string is not an option.
    constexpr Case cases[] = {
        {"-I", true},
        {"/I", true},
        {"/h", true},
        {"/XB:", true},
        {"/", true},
        {"-", true},
        {"--png=/a/b", true},
        {"-E/usr/bin/mag", true},
        {"/home/a.ask", false},
        {"/tmp/", false},
        {"//", false},
        {"pic", false},
        {"a/b", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isOptionArgument(c.argument), c.option) << c.argument;
}

TEST(ResetOptions, BringsBothRecordsBackToTheirDefaults) {
    applyOption("-V40");
    applyOption("-XB:");
    // These fields are set directly, so the check does not depend on how host options are parsed.
    hostOptions.pngDirectory = "out";
    hostOptions.monitorArguments = {"--scale=2"};
    hostOptions.json = true;
    resetOptions();
    EXPECT_EQ(options, Options{});
    EXPECT_TRUE(hostOptions == HostOptions{});
}
