// The committed samples as tevo shows them: the -I lines and a hash of the
// planes and palette registers afterwards, so that any change in decoding
// shows up here as a diff. After a deliberate change, check the pictures
// (tevo --png) and take the new values from the failure message.
#include <cstdio>

#include <gtest/gtest.h>

#include "samples/sample_support.h"

namespace {

std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

struct Golden {
    const char* file;
    const char* out;
    std::uint64_t screenHash;  // planes 0..3, then the palette registers
};

constexpr Golden kGoldens[] = {
    {"GRADIENT.ASK", "\"GRADIENT.ASK\"\nType     : -PD1-\nSize     : 640 * 400\n\n", 0x9dddeb7e976bbe9dull},
    {"LINES.ASK", "\"LINES.ASK\"\nType     : -PD2-\nSize     : 480 * 320\n\n", 0x280286c7ddd402ccull},
    {"PORTRAIT.TG2", "\"PORTRAIT.TG2\"\nType     : TG2\nSize     : 320 * 400\n\n", 0x438bc149953ae506ull},
    {"TESTCARD.ASK", "\"TESTCARD.ASK\"\nType     : X68K\nSize     : 640 * 400\n\n", 0x2e0705109314d862ull},
    {"BUNDLE.FLK",
     "\"BUNDLE.FLK\"\n-->EMBLEM.ASK\nType     : -PD3-\nSize     : 192 * 200\n\n-->READ.ME ...skip\n"
     "-->BARS.ASK\nType     : X68K\nSize     : 320 * 200\n\n-->NIGHT.TG2\nType     : TG2\nSize     : 320 * 400\n\n",
     0x0ea2c389d5457c7aull},
};

TEST(Golden, SamplesAsTevoShowsThem) {
    for (const Golden& g : kGoldens) {
        SCOPED_TRACE(g.file);
        e2e::Sandbox box;
        box.writeFile(g.file, e2e::readHostFile(e2e::sourcePath(std::string("samples/") + g.file)));
        const e2e::RunResult run = box.tevo({"--monitor=off", "-I", g.file});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string machine = box.machine();
        ASSERT_EQ(machine.size(), kMachineFileBytes);
        const std::uint64_t hash = fnv1a(machine.substr(0, kPaletteRegistersOffset + kPaletteRegistersBytes));
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%016llxull", static_cast<unsigned long long>(hash));
        EXPECT_EQ(run.out, g.out);
        EXPECT_EQ(hash, g.screenHash) << "now " << hex;
    }
}

}  // namespace
