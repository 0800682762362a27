// The loaders' resource bounds through the real binary: a file far beyond
// memory, a PD run of 65,535 bytes past its rectangle.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "machine/machine.h"
#include "support/builders.h"
#include "support/e2e.h"
#include "support/hostile.h"

namespace fs = std::filesystem;
using testkit::contains;
using testkit::kAllocationFailed;

TEST(Resources, FileFarBeyondMemoryFailsWithTheAllocationMessage) {
    e2e::Sandbox box;
    // A sparse file of 3 GiB: its length saturates at 2 GiB - 1, and a block
    // of that size plus the spare bytes is refused before anything is read.
    {
        std::FILE* f = std::fopen(box.path("BIG.TG2").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    std::error_code ec;
    fs::resize_file(box.path("BIG.TG2"), 3ull << 30, ec);
    if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
    box.writeFile("NEXT.TG2", std::string("\x12\x34", 2));
    e2e::RunResult r = box.tevo({"big.tg2", "next.tg2"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "\"BIG.TG2\"\n" + kAllocationFailed + "\n\"NEXT.TG2\"\n");
    EXPECT_EQ(box.plane(0)[80], '\x34');
}

TEST(Resources, PdRunOf65535BytesPastTheRectangleStaysInThePlanes) {
    e2e::Sandbox box;
    // A height of FFFFh: every byte finishes its column, and a count byte 0
    // stands for 65,535. Opcode 10h with that count is a run of FFh: row 0
    // of 16,384 columns, which wrap onto the following raster lines.
    box.writeFile("RUN.ASK", testkit::pdPicture(1, 0xFFFF, 0, 0, std::string("\x10\x00", 2)));
    // Then a literal run of as many bytes, all behind the data: zeros.
    box.writeFile("ZERO.ASK", testkit::pdPicture(1, 0xFFFF, 0, 0, std::string("\x80\x00\x01", 3)));
    e2e::RunResult r = box.tevo({"run.ask"});
    ASSERT_EQ(r.exitCode, 0);
    for (int p = 0; p < 4; ++p) {
        std::string plane = box.plane(p);
        std::size_t written = p < 3 ? 16384 : 16383;  // 65,535 = 4 x 16,384 - 1
        EXPECT_EQ(plane.substr(0, written), std::string(written, '\xFF')) << "plane " << p;
        EXPECT_EQ(plane.substr(written), std::string(32000 - written, '\0')) << "plane " << p;
    }
    std::string machine = box.machine();
    r = box.tevo({"zero.ask"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(box.plane(0), '\x01' + std::string(31999, '\0'));
    for (int p = 1; p < 4; ++p) EXPECT_EQ(box.plane(p), std::string(32000, '\0')) << "plane " << p;
    // The palette and the machine's state as before; only the name of the
    // picture in work has changed.
    const std::size_t name = kMachineStateOffset + offsetof(MachineState, pictureInWork);
    const std::size_t afterName = name + sizeof(MachineState::pictureInWork);
    EXPECT_EQ(box.machine().substr(128000, name - 128000), machine.substr(128000, name - 128000));
    EXPECT_EQ(box.machine().substr(afterName, 131072 - afterName), machine.substr(afterName, 131072 - afterName));
}
