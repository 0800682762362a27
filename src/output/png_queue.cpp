#include "output/png_queue.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "host/host_file.h"
#include "machine/machine.h"
#include "output/kept_file.h"
#include "output/png_export.h"
#include "state/options.h"
#include "state/picture.h"

namespace {

void (*lateFailureHandler)(std::uint64_t item) = nullptr;

// A picture's PNG on its way: encoded, written and flushed by a worker (or
// by the queuing thread, for a lone picture or --jobs=1), put in place by the
// committer in the order of the pictures, reported by the queuing thread.
struct PngJob {
    std::vector<std::uint8_t> planes;  // a copy of the four planes, given back once encoded
    PictureRect clip{};
    PaletteEntry palette[16]{};
    PictureIdentity identity{};
    bool hasIdentity = false;
    std::string target;
    int dirFd = -1;            // the folder target goes in, open until the file is made
    std::string leaf;          // target's name there
    std::uint64_t item = 0;    // the caller's picture, for a failure found later
    HostFile* file = nullptr;  // made by the worker; nullptr once failed
    std::string failure;       // the reason, when it failed
    enum class Stage { Queued, Encoding, Written, Placed } stage = Stage::Queued;
};

int coresOfThisProcess() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

// Files not yet in place: each holds two descriptors and, where the file
// system has no unnamed files, one of the host-file service's places for
// temporary names that a signal handler removes. Copies of the planes
// waiting for a worker are a few beyond one a thread.
constexpr std::size_t kMaxPlacing = 64;

class PngQueue {
public:
    static PngQueue& queue();

    void push(std::unique_ptr<PngJob> job) {
        // The first picture waits for a second before any thread starts: a
        // run of one picture (and every picture of --jobs=1) is encoded and
        // written here, as one call.
        if (jobsAsked() == 1) {
            finish();
            placeAlone(*job);
            return;
        }
        if (!started_) {
            if (!lone_) {
                lone_ = std::move(job);
                return;
            }
            start();
        }
        std::unique_lock lock(mutex_);
        if (lone_) {
            jobs_.push_back(std::move(lone_));
            workers_.emplace_back([this] { encodeJobs(); });
        }
        for (;;) {
            report(lock, false);
            if (unencoded() < jobsAsked_ + 2 && jobs_.size() < kMaxPlacing) break;
            changed_.wait(lock);
        }
        jobs_.push_back(std::move(job));
        // Threads are added as pictures wait for one, up to the number
        // asked for: a run of one picture starts one.
        if (workers_.size() < jobsAsked_ && unencoded() > idle_) workers_.emplace_back([this] { encodeJobs(); });
        changed_.notify_all();
        report(lock, false);
    }

    // Failed before any work (no directory, no host name, a file that may
    // not be written): reported at once, after the pictures before it, so
    // that the message comes before anything the run writes for the next
    // picture, as it did when PNGs were written in turn.
    void reportNow(const std::string& target, const std::string& reason) {
        finish();
        reportPngFailure(target, reason.c_str());
    }

    // A copy of the planes, in a buffer of an earlier picture where there
    // is one (a fresh one for every picture is memory mapped and unmapped
    // each time, which stops every thread for the unmapping).
    std::vector<std::uint8_t> copyOfPlanes(const std::uint8_t* planes) {
        std::vector<std::uint8_t> copy;
        {
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                copy = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        copy.assign(planes, planes + 4 * kPlaneBytes);
        return copy;
    }

    void finish() {
        if (lone_) {
            std::unique_ptr<PngJob> job = std::move(lone_);
            placeAlone(*job);
        }
        if (!started_) return;
        std::unique_lock lock(mutex_);
        report(lock, true);
    }

    void stop() {
        finish();
        if (!started_) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : workers_) t.join();
        workers_.clear();
        if (committer_.joinable()) committer_.join();
    }

private:
    std::size_t unencoded() const {
        std::size_t n = 0;
        for (const auto& job : jobs_) n += job->stage == PngJob::Stage::Queued;
        return n;
    }

    // Asked once a run: the cores are counted by a system call.
    std::size_t jobsAsked() {
        if (jobsAsked_ == 0)
            jobsAsked_ = static_cast<std::size_t>(hostOptions.pngJobs > 0 ? hostOptions.pngJobs : coresOfThisProcess());
        return jobsAsked_;
    }

    // The threads, once a second picture is queued. Everything queued is
    // written before the process ends, however the driver ends it.
    void start() {
        started_ = true;
        committer_ = std::thread([this] { placeJobs(); });
        static bool registered = false;
        if (!registered) registered = std::atexit([] { queue().stop(); }) == 0;
    }

    // One picture from start to end on the calling thread, its failure said.
    void placeAlone(PngJob& job) {
        encodeAndWrite(job);
        if (job.file) {
            if (hostFileCommit(job.file) != 0) job.failure = std::strerror(errno);
            job.file = nullptr;
        }
        if (job.failure.empty()) return;
        reportPngFailure(job.target, job.failure.c_str());
        if (lateFailureHandler) lateFailureHandler(job.item);
    }

    // The jobs at the head that are in place or failed, in order: their
    // failures said. With all, until none is left.
    void report(std::unique_lock<std::mutex>& lock, bool all) {
        for (;;) {
            if (all)
                changed_.wait(lock, [&] { return jobs_.empty() || jobs_.front()->stage == PngJob::Stage::Placed; });
            if (jobs_.empty() || jobs_.front()->stage != PngJob::Stage::Placed) return;
            std::unique_ptr<PngJob> job = std::move(jobs_.front());
            jobs_.pop_front();
            changed_.notify_all();
            if (job->failure.empty()) continue;
            lock.unlock();
            reportPngFailure(job->target, job->failure.c_str());
            if (lateFailureHandler) lateFailureHandler(job->item);
            lock.lock();
        }
    }

    void encodeJobs() {
        std::unique_lock lock(mutex_);
        for (;;) {
            PngJob* job = nullptr;
            ++idle_;
            changed_.wait(lock, [&] {
                for (const auto& j : jobs_) {
                    if (j->stage == PngJob::Stage::Queued) {
                        job = j.get();
                        return true;
                    }
                }
                return stopping_;
            });
            --idle_;
            if (!job) return;
            job->stage = PngJob::Stage::Encoding;
            lock.unlock();
            encodeAndWrite(*job);
            lock.lock();
            spare_.push_back(std::move(job->planes));
            job->planes = {};
            job->stage = PngJob::Stage::Written;
            changed_.notify_all();
        }
    }

    // Encoded, written and, where it replaces a file, flushed: only this
    // file's data, so a busy disk costs no more than a quiet one, and the
    // workers' flushes overlap.
    static void encodeAndWrite(PngJob& job) {
        thread_local std::vector<std::uint8_t> png;
        if (encodePicturePng(job.planes.data(), job.clip, job.palette, png, job.failure, {},
                             job.hasIdentity ? &job.identity : nullptr) == 0 &&
            (!(job.file = hostFileCreateAt(job.dirFd, job.leaf)) ||
             hostFileWrite(job.file, png.data(), png.size()) != 0 || hostFileFlush(job.file) != 0)) {
            job.failure = std::strerror(errno);
        }
        close(job.dirFd);  // the file holds its own
        job.dirFd = -1;
        if (!job.failure.empty()) {
            hostFileAbandon(job.file);
            job.file = nullptr;
        }
    }

    // The written (and flushed) jobs that follow the last one placed, put in
    // place in order.
    void placeJobs() {
        std::unique_lock lock(mutex_);
        for (;;) {
            std::vector<PngJob*> ready;
            auto collect = [&] {
                ready.clear();
                for (const auto& j : jobs_) {
                    if (j->stage == PngJob::Stage::Placed) continue;
                    if (j->stage != PngJob::Stage::Written) break;
                    ready.push_back(j.get());
                }
            };
            changed_.wait(lock, [&] {
                collect();
                return !ready.empty() || (stopping_ && jobs_.empty());
            });
            if (ready.empty()) return;
            lock.unlock();
            for (PngJob* job : ready) {
                if (!job->file) continue;
                if (hostFileCommit(job->file) != 0) job->failure = std::strerror(errno);  // released either way
                job->file = nullptr;
            }
            lock.lock();
            for (PngJob* job : ready) job->stage = PngJob::Stage::Placed;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;               // any job's stage, the queue's length, or stopping
    std::deque<std::unique_ptr<PngJob>> jobs_;      // in the order of the pictures
    std::vector<std::vector<std::uint8_t>> spare_;  // plane copies done with
    std::vector<std::thread> workers_;
    std::size_t jobsAsked_ = 0;  // --jobs, or the cores; 0 until asked (queuing thread only)
    std::size_t idle_ = 0;       // workers waiting for a job
    std::thread committer_;
    std::unique_ptr<PngJob> lone_;  // the first picture, until a second comes or the run waits for it
    bool started_ = false;          // the threads run (only the queuing thread reads and sets it)
    bool stopping_ = false;
};

PngQueue& PngQueue::queue() {
    static PngQueue* q = new PngQueue;  // never destroyed: the exit handler stops it
    return *q;
}

}  // namespace

int queuePicturePng(const std::uint8_t* planes, const PictureRect& clip, const PaletteEntry* palette,
                    std::string_view directory, std::string_view hostName, std::uint64_t item,
                    const PictureIdentity* identity, std::string* target) {
    if (clip.width == 0 || clip.height == 0) return 0;
    std::string path, reason, leaf;
    int dirFd = -1;
    if (preparePngTarget(directory, hostName, path, reason, &dirFd, &leaf) != 0) {
        PngQueue::queue().reportNow(path, reason);
        return -1;
    }
    // Made by a worker (making a file costs the file system more than
    // anything else here), but asked here what would refuse it: most
    // failures then show in their place.
    if (hostFileCheckAt(dirFd, leaf) != 0) {
        int error = errno;
        close(dirFd);
        PngQueue::queue().finish();  // the notes keep the order of the pictures
        if (keptByNoClobber(error, path)) return 1;
        reportPngFailure(path, std::strerror(error));
        return -1;
    }
    auto job = std::make_unique<PngJob>();
    job->planes = PngQueue::queue().copyOfPlanes(planes);
    job->clip = clip;
    std::memcpy(job->palette, palette, sizeof job->palette);
    if (identity) {
        job->identity = *identity;
        job->hasIdentity = true;
    }
    job->target = path;
    job->dirFd = dirFd;
    job->leaf = std::move(leaf);
    job->item = item;
    PngQueue::queue().push(std::move(job));
    if (target) *target = std::move(path);
    return 0;
}

void finishPicturePngs() { PngQueue::queue().finish(); }

void setLatePngFailureHandler(void (*handler)(std::uint64_t item)) { lateFailureHandler = handler; }
