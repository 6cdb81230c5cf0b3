// The study's work-sharing loop: every job once, progress on the calling thread, threads that
// cannot start, and a job that throws.
#include "study/detail/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zorvane::detail {
namespace {

struct Worker {
    std::vector<int> jobs; // the jobs this worker ran, in order
};

struct Case {
    const char* name;
    int count;
    int workers;
    int startable; // how many threads the system gives, -1 for all
    int throwAt;   // the job that throws, -1 for none
};

// Gives `startable` threads and then refuses, as a system out of threads does.
ThreadStarter Limited(int startable, std::atomic<int>& started) {
    return [startable, &started](std::function<void()> body) {
        if (startable >= 0 && started.load() >= startable) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        ++started;
        return std::thread(std::move(body));
    };
}

TEST(RunParallel, EveryJobOnceProgressOnTheCallerAndTheFirstErrorRethrown) {
    const Case cases[] = {
        {"all threads", 200, 4, -1, -1},
        {"more workers than jobs", 3, 8, -1, -1},
        {"some threads refused", 200, 4, 2, -1},
        {"no thread at all", 200, 4, 0, -1},
        {"no jobs", 0, 4, -1, -1},
        {"a job throws", 200, 4, -1, 17},
        {"a job throws with no thread", 200, 4, 0, 17},
        {"the first job throws", 50, 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Worker>> workers;
        for (int w = 0; w < c.workers; ++w) {
            workers.push_back(std::make_unique<Worker>());
        }
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> started{0};
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.count));
        int stepped = 0;
        bool stepsOnCaller = true;
        bool leadOnCaller = false;
        auto job = [&](int k, Worker& worker) {
            worker.jobs.push_back(k);
            runs[static_cast<std::size_t>(k)]++;
            if (k == c.throwAt) {
                throw std::runtime_error("job " + std::to_string(k));
            }
            return k % 3 != 0; // some jobs finish nothing the progress counts
        };
        auto lead = [&](const auto& report) {
            leadOnCaller = std::this_thread::get_id() == caller;
            report();
        };
        auto step = [&](int n) {
            stepsOnCaller = stepsOnCaller && std::this_thread::get_id() == caller;
            stepped += n;
        };

        std::string error;
        try {
            RunParallel(c.count, workers, job, lead, step, Limited(c.startable, started));
        } catch (const std::runtime_error& e) {
            error = e.what();
        }

        EXPECT_TRUE(leadOnCaller);
        EXPECT_TRUE(stepsOnCaller);
        const int expectedThreads = c.startable < 0
                                        ? std::min(c.workers, c.count)
                                        : std::min(c.startable, std::min(c.workers, c.count));
        EXPECT_EQ(started.load(), expectedThreads);
        if (c.throwAt < 0) {
            EXPECT_EQ(error, "");
            int counted = 0;
            for (int k = 0; k < c.count; ++k) {
                EXPECT_EQ(runs[static_cast<std::size_t>(k)].load(), 1) << k;
                counted += k % 3 != 0 ? 1 : 0;
            }
            EXPECT_EQ(stepped, counted);
            if (c.startable == 0 && c.count > 0) {
                // The caller did everything with the first worker, in order.
                ASSERT_EQ(workers.front()->jobs.size(), static_cast<std::size_t>(c.count));
                for (int k = 0; k < c.count; ++k) {
                    EXPECT_EQ(workers.front()->jobs[static_cast<std::size_t>(k)], k);
                }
            }
        } else {
            EXPECT_EQ(error, "job " + std::to_string(c.throwAt));
            // No job ran twice, and the progress never counts more than finished.
            int ran = 0;
            for (int k = 0; k < c.count; ++k) {
                EXPECT_LE(runs[static_cast<std::size_t>(k)].load(), 1) << k;
                ran += runs[static_cast<std::size_t>(k)].load();
            }
            EXPECT_LE(stepped, ran);
            if (c.startable == 0) {
                // With no thread the run stops at the throwing job.
                EXPECT_EQ(ran, c.throwAt + 1);
            }
        }
    }
}

} // namespace
} // namespace zorvane::detail
