// Runs a program as the benchmarks' child: no shell, standard streams on
// /dev/null, its own working directory and machine file; the child's CPU
// time (user + system) comes back from wait4.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace benchchild {

namespace fs = std::filesystem;

// The four sample kinds, the pictures the batches are made of.
inline const char* const kSamples[] = {"GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2"};

// The tevo under measurement: TEVO_BENCH_TEVO names another build (today's
// main, say) to compare against; by default the one built beside the bench.
inline std::string tevoPath() {
    const char* other = std::getenv("TEVO_BENCH_TEVO");
    return other && *other ? other : std::string(TEVO_BIN_DIR) + "/tevo";
}

inline fs::path scratchDirectory() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "tevo-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    return dir;
}

struct Run {
    bool ok = false;        // exited with code 0
    double cpuSeconds = 0;  // user + system
};

inline Run runProgram(const std::vector<std::string>& words, const fs::path& workingDirectory,
                      const fs::path& machine) {
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (std::string& w : copies) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string machineWord = "TEVO_MACHINE=" + machine.string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("TEVO_MACHINE=", 0) != 0) env.push_back(*e);
    }
    env.push_back(machineWord.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    Run run;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// The counters of a run of processes: "per_picture" (wall time a picture)
// and "cpu" (the child's CPU time an iteration).
inline void countRuns(benchmark::State& state, int pictures, double cpuSeconds) {
    if (pictures > 0) {
        state.counters["per_picture"] = benchmark::Counter(static_cast<double>(state.iterations()) * pictures,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    state.counters["cpu"] = benchmark::Counter(cpuSeconds, benchmark::Counter::kAvgIterations);
}

// main of a bench program: the benchmarks, then the scratch directory removed.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    fs::remove_all(scratchDirectory(), error);
    return 0;
}

}  // namespace benchchild
