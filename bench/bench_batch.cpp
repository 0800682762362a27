// tevo as a user runs it, one process an iteration, each against its
// yardstick:
//  - 1,000 pictures named one by one by their absolute paths against the same pictures through one
//    wildcard (target: at most 1.2 x the wildcard's cost a picture);
//  - -X of a 31-member archive against writing the same files with one
//    flush at the end (target: within 2 x);
//  - a one-picture --png run against a minimal C++ program (target: within
//    2 x of its process time; the "cpu" counter is the child's user +
//    system time);
//  - 1,000 pictures through --png with --jobs=1, 2, 4, 8 and every core
//    (target: 8 threads at least 5 x faster than one);
//  - 400 PNGs while another program keeps 1 GB of its own data waiting to
//    be written, against the same on a quiet disk (target: within 1.5 x).
// Every iteration writes into a fresh directory, so no output replaces an
// earlier one (a rename over a file costs the file system a flush).
// TEVO_BENCH_TEVO names another tevo to measure (today's main, say).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "child_run.h"
#include "pack/encoder.h"

namespace {

namespace fs = std::filesystem;
using benchchild::runProgram;
using benchchild::scratchDirectory;
using benchchild::tevoPath;

using benchchild::kSamples;

fs::path samplePath(const char* name) { return fs::path(TEVO_SOURCE_DIR) / "samples" / name; }

std::vector<char> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 1,000 pictures, the four sample kinds in turn: P0000.ASK ... P0999.TG2.
struct ThousandPictures {
    ThousandPictures() {
        dir = scratchDirectory() / "thousand";
        fs::create_directories(dir);
        for (int i = 0; i < 1000; ++i) {
            const fs::path from = samplePath(kSamples[i % 4]);
            char name[16];
            std::snprintf(name, sizeof name, "P%04d%s", i, from.extension().c_str());
            fs::copy_file(from, dir / name, fs::copy_options::overwrite_existing);
            names.push_back(name);
            absoluteNames.push_back((dir / name).string());
        }
    }
    fs::path dir;
    std::vector<std::string> names;
    std::vector<std::string> absoluteNames;  // as a user names them from anywhere
};
const ThousandPictures& thousandPictures() {
    static const ThousandPictures pictures;
    return pictures;
}

// A fresh output directory an iteration, made and removed off the clock.
class FreshDirectory {
public:
    explicit FreshDirectory(std::string stem) : stem_(std::move(stem)) {}
    ~FreshDirectory() { clear(); }
    fs::path next() {
        clear();
        current_ = scratchDirectory() / (stem_ + std::to_string(count_++));
        fs::create_directories(current_);
        return current_;
    }
    void clear() {
        std::error_code ec;
        if (!current_.empty()) fs::remove_all(current_, ec);
    }
private:
    std::string stem_;
    fs::path current_;
    int count_ = 0;
};

// range(0): 1 names every picture by its absolute path, 0 gives one wildcard; range(1): 1 with --png.
void thousandPicturesBatch(benchmark::State& state) {
    const ThousandPictures& pictures = thousandPictures();
    const bool oneByOne = state.range(0) != 0;
    const bool png = state.range(1) != 0;
    FreshDirectory out("thousand-png-");
    const fs::path machine = scratchDirectory() / "thousand.vm";
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> words = {tevoPath(), "--monitor=off"};
        if (png) words.push_back("--png=" + out.next().string());
        if (oneByOne) {
            words.insert(words.end(), pictures.absoluteNames.begin(), pictures.absoluteNames.end());
        } else {
            words.push_back("*");
        }
        state.ResumeTiming();
        benchchild::Run run = runProgram(words, pictures.dir, machine);
        if (!run.ok) {
            state.SkipWithError("tevo failed");
            break;
        }
        cpu += run.cpuSeconds;
    }
    benchchild::countRuns(state, 1000, cpu);
}
BENCHMARK(thousandPicturesBatch)
    ->ArgNames({"one_by_one", "png"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// range(0): the threads (--jobs), 0 for every core.
void thousandPicturesJobs(benchmark::State& state) {
    const ThousandPictures& pictures = thousandPictures();
    const long jobs = state.range(0) != 0 ? state.range(0) : std::thread::hardware_concurrency();
    FreshDirectory out("jobs-png-");
    const fs::path machine = scratchDirectory() / "jobs.vm";
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> words = {tevoPath(), "--monitor=off", "--jobs=" + std::to_string(jobs),
                                          "--png=" + out.next().string(), "*"};
        state.ResumeTiming();
        benchchild::Run run = runProgram(words, pictures.dir, machine);
        if (!run.ok) {
            state.SkipWithError("tevo failed");
            break;
        }
        cpu += run.cpuSeconds;
    }
    benchchild::countRuns(state, 1000, cpu);
}
BENCHMARK(thousandPicturesJobs)
    ->Name("threads/1000 pictures --png")
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Another program's data waiting to be written: a file of 1 GB written
// first, then rewritten a megabyte every 10 ms (100 MB/s) for as long as it runs, so
// that the disk always has a backlog that a flush of the whole file system
// (or of a journal commit waiting for it) would take on.
class DirtyData {
public:
    DirtyData() : path_(scratchDirectory() / "dirty-data") {
        fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (long offset = 0; fd_ >= 0 && offset < kBytes; offset += kChunk) writeChunk(offset);
        writer_ = std::thread([this] {
            for (long offset = 0; !stop_.load(); offset = (offset + kChunk) % kBytes) {
                writeChunk(offset);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~DirtyData() {
        stop_ = true;
        writer_.join();
        if (fd_ >= 0) close(fd_);
        std::error_code ec;
        fs::remove(path_, ec);
    }
    DirtyData(const DirtyData&) = delete;
    DirtyData& operator=(const DirtyData&) = delete;

private:
    static constexpr long kBytes = 1L << 30;
    static constexpr long kChunk = 1L << 20;
    void writeChunk(long offset) {
        if (pwrite(fd_, chunk_.data(), chunk_.size(), offset) < 0) return;  // a full disk: less backlog
    }
    fs::path path_;
    int fd_ = -1;
    std::vector<char> chunk_ = std::vector<char>(kChunk, 'd');
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

// range(0): 1 with another program's data waiting (DirtyData).
void fourHundredPngs(benchmark::State& state) {
    const ThousandPictures& pictures = thousandPictures();
    std::unique_ptr<DirtyData> dirty;
    if (state.range(0) != 0) dirty = std::make_unique<DirtyData>();
    FreshDirectory out("busy-png-");
    const fs::path machine = scratchDirectory() / "busy.vm";
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> words = {tevoPath(), "--monitor=off", "--png=" + out.next().string()};
        words.insert(words.end(), pictures.names.begin(), pictures.names.begin() + 400);
        state.ResumeTiming();
        benchchild::Run run = runProgram(words, pictures.dir, machine);
        if (!run.ok) {
            state.SkipWithError("tevo failed");
            break;
        }
        cpu += run.cpuSeconds;
    }
    benchchild::countRuns(state, 400, cpu);
}
BENCHMARK(fourHundredPngs)
    ->Name("flush/400 PNGs")
    ->ArgName("busy_disk")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 31 members, the samples in turn (about 340 KB).
struct ThirtyOneMembers {
    ThirtyOneMembers() {
        std::vector<pack::FlkMember> list;
        for (int i = 0; i < 31; ++i) {
            const fs::path from = samplePath(kSamples[i % 4]);
            std::vector<char> bytes = readFile(from);
            pack::FlkMember m;
            char name[16];
            std::snprintf(name, sizeof name, "M%02d%s", i, from.extension().c_str());
            m.name = name;
            m.data.assign(bytes.begin(), bytes.end());
            // As extracted: filled to whole 16-byte units.
            m.data.resize((m.data.size() + 15) / 16 * 16);
            members.push_back({name, m.data});
            list.push_back(std::move(m));
        }
        pack::Bytes archiveBytes;
        if (pack::buildFlk(list, {}, archiveBytes) != 0) std::abort();
        archive = scratchDirectory() / "MEMBERS.FLK";
        std::ofstream(archive, std::ios::binary)
            .write(reinterpret_cast<const char*>(archiveBytes.data()),
                   static_cast<std::streamsize>(archiveBytes.size()));
    }
    struct Member {
        std::string name;
        pack::Bytes data;
    };
    fs::path archive;
    std::vector<Member> members;
};
const ThirtyOneMembers& thirtyOneMembers() {
    static const ThirtyOneMembers members;
    return members;
}

void extractThirtyOneMembers(benchmark::State& state) {
    const ThirtyOneMembers& archive = thirtyOneMembers();
    FreshDirectory out("extract-");
    const fs::path machine = scratchDirectory() / "extract.vm";
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = out.next();
        state.ResumeTiming();
        benchchild::Run run = runProgram({tevoPath(), "--monitor=off", "-X", archive.archive.string()}, dir, machine);
        if (!run.ok || std::distance(fs::directory_iterator(dir), fs::directory_iterator()) != 31) {
            state.SkipWithError("tevo -X failed");
            break;
        }
        cpu += run.cpuSeconds;
    }
    benchchild::countRuns(state, 0, cpu);
}
BENCHMARK(extractThirtyOneMembers)->Name("extract/tevo -X, 31 members")->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the same 31 files written in process, one syncfs at the end.
void writeThirtyOneFilesOneFlush(benchmark::State& state) {
    const ThirtyOneMembers& archive = thirtyOneMembers();
    FreshDirectory out("copy-");
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = out.next();
        state.ResumeTiming();
        int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const ThirtyOneMembers::Member& m : archive.members) {
            int fd = openat(dirFd, m.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0 || write(fd, m.data.data(), m.data.size()) != static_cast<ssize_t>(m.data.size())) {
                state.SkipWithError("write failed");
            }
            close(fd);
        }
        syncfs(dirFd);
        close(dirFd);
    }
}
BENCHMARK(writeThirtyOneFilesOneFlush)
    ->Name("extract/write 31 files, one flush")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// range(0): 1 with --png.
void onePicture(benchmark::State& state) {
    const bool png = state.range(0) != 0;
    FreshDirectory out("one-");
    const fs::path machine = scratchDirectory() / "one.vm";
    const std::string picture = samplePath("GRADIENT.ASK").string();
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> words = {tevoPath(), "--monitor=off"};
        const fs::path dir = out.next();
        if (png) words.push_back("--png=" + dir.string());
        words.push_back(picture);
        state.ResumeTiming();
        benchchild::Run run = runProgram(words, dir, machine);
        if (!run.ok) {
            state.SkipWithError("tevo failed");
            break;
        }
        cpu += run.cpuSeconds;
    }
    benchchild::countRuns(state, 0, cpu);
}
BENCHMARK(onePicture)
    ->Name("startup/tevo one picture")
    ->ArgName("png")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void minimalProgram(benchmark::State& state) {
    const std::string program = std::string(TEVO_BIN_DIR) + "/tevo-minimal-program";
    double cpu = 0;
    for (auto _ : state) {
        benchchild::Run run = runProgram({program}, scratchDirectory(), scratchDirectory() / "unused.vm");
        if (!run.ok) {
            state.SkipWithError("minimal program failed");
            break;
        }
        cpu += run.cpuSeconds;
    }
    benchchild::countRuns(state, 0, cpu);
}
BENCHMARK(minimalProgram)->Name("startup/minimal C++ program")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchchild::runBenchmarks(argc, argv); }
