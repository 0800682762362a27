// The modules through gdk-pixbuf itself, as a viewer opens a file: the
// pixels of every sample and of damaged files are the pixels of tevo's
// --png, and a file that is no picture is refused with a clear error.
#include <thread>

#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "desktop/desktop_cases.h"
#include "desktop/desktop_support.h"

namespace {

using desktop_test::Picture;
using desktop_test::Sample;
using desktop_test::samplePictures;

TEST(PixbufLoader, SamplesHaveTheirPngPixels) {
    for (const Sample& sample : samplePictures()) {
        SCOPED_TRACE(sample.name);
        e2e::Sandbox box;
        box.writeFile(sample.name, sample.bytes);
        const Picture png = desktop_test::tevoPng(box, sample.name);
        const Picture opened = desktop_test::loadFile(box.path(sample.name));
        EXPECT_EQ(desktop_test::difference(png, opened), "");
        EXPECT_EQ(opened.format, sample.format);
        // As a viewer streams it: odd pieces cross the header and every token.
        for (std::size_t piece : {1u, 7u, 4096u}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(desktop_test::difference(png, desktop_test::loadInPieces(sample.bytes, sample.format, piece)),
                      "");
        }
    }
}

// Pixbuf loads on several threads at once, each on a screen of its own.
TEST(PixbufLoader, LoadsOnSeveralThreadsAgree) {
    const std::vector<Sample> samples = samplePictures();
    std::vector<Picture> alone;
    for (const Sample& sample : samples)
        alone.push_back(desktop_test::loadInPieces(sample.bytes, sample.format, 65536));
    std::vector<std::string> differences(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < differences.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    const std::size_t k = (i + t) % samples.size();
                    const std::string d = desktop_test::difference(
                        alone[k], desktop_test::loadInPieces(samples[k].bytes, samples[k].format, 65536));
                    if (!d.empty() && differences[t].empty()) differences[t] = samples[k].name + ": " + d;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& d : differences) EXPECT_EQ(d, "");
}

TEST(PixbufLoader, DamagedPicturesShowWhatTevoShows) {
    for (const auto& c : desktop_test::damagedPictures()) {
        SCOPED_TRACE(c.what);
        e2e::Sandbox box;
        box.writeFile(c.name, c.bytes);
        const Picture png = desktop_test::tevoPng(box, c.name);
        EXPECT_EQ(desktop_test::difference(png, desktop_test::loadFile(box.path(c.name))), "");
    }
}

TEST(PixbufLoader, FilesThatShowNothingAreRefused) {
    for (const auto& c : desktop_test::refusedFiles()) {
        SCOPED_TRACE(c.what);
        e2e::Sandbox box;
        box.writeFile(c.name, c.bytes);
        const Picture opened = desktop_test::loadFile(box.path(c.name));
        EXPECT_FALSE(opened.ok);
        EXPECT_EQ(opened.errorCode, c.code) << opened.message;
        EXPECT_NE(opened.message.find(c.message), std::string::npos) << opened.message;
        // Streamed through its module: no picture either.
        const bool tg2 = c.name.ends_with(".TG2");
        EXPECT_FALSE(desktop_test::loadInPieces(c.bytes, tg2 ? "pc98-tg2" : "pc98-ask", 1000).ok);
    }
}

}  // namespace
