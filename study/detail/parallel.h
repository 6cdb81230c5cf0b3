// The work-sharing loop of the sample study: jobs 0 .. count - 1 on worker threads, the calling
// thread leading and reporting progress.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace zorvane::detail {

/// Starts a thread running `body`; throws std::system_error when the system has none to give.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

inline std::thread StartThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

/// Runs job(k, worker) for k = 0 .. count - 1, each job once, on one thread per worker (at most
/// count), each thread with its own worker. Meanwhile the calling thread runs lead(report) and
/// then waits; report() and the wait call step(n) on the calling thread for the n jobs that
/// returned true since the last call, so step sees every finished job once. Threads that cannot
/// start are done without; when none can, the calling thread does the jobs itself after lead.
/// The first exception of a job stops the handing out of jobs and is rethrown here once every
/// thread has ended.
template <class Worker, class Job, class Lead, class Step>
void RunParallel(int count, std::vector<std::unique_ptr<Worker>>& workers, const Job& job,
                 const Lead& lead, const Step& step, const ThreadStarter& start = StartThread) {
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0; // jobs whose results are final, guarded by mutex
    int active = 0;   // running workers, guarded by mutex
    std::exception_ptr error;

    auto work = [&](Worker& worker) {
        try {
            for (;;) {
                const int k = next.fetch_add(1, std::memory_order_relaxed);
                if (k >= count || failed.load(std::memory_order_relaxed)) {
                    break;
                }
                if (job(k, worker)) {
                    std::lock_guard lock(mutex);
                    ++finished;
                }
                changed.notify_one();
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!error) {
                error = std::current_exception();
            }
            failed = true;
        }
        {
            std::lock_guard lock(mutex);
            --active;
        }
        changed.notify_one();
    };

    std::vector<std::thread> threads;
    const std::size_t wanted =
        std::min(workers.size(), static_cast<std::size_t>(std::max(count, 0)));
    threads.reserve(wanted);
    for (std::size_t t = 0; t < wanted; ++t) {
        {
            std::lock_guard lock(mutex);
            ++active;
        }
        try {
            Worker& worker = *workers[t];
            threads.push_back(start([&work, &worker] { work(worker); }));
        } catch (const std::system_error&) {
            std::lock_guard lock(mutex);
            --active;
            break; // carry on with the threads that did start
        }
    }

    int reported = 0;
    auto report = [&](std::unique_lock<std::mutex>& lock) {
        const int delta = finished - reported;
        reported = finished;
        lock.unlock();
        if (delta > 0) {
            step(delta);
        }
        lock.lock();
    };

    lead([&] {
        std::unique_lock lock(mutex);
        report(lock);
    });
    if (threads.empty() && !workers.empty()) {
        // No thread could start: do the work here.
        {
            std::lock_guard lock(mutex);
            ++active;
        }
        work(*workers.front());
    }
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return finished > reported || active == 0; });
            const bool done = active == 0;
            report(lock);
            if (done) {
                break;
            }
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace zorvane::detail
