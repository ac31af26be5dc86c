#pragma once
// A fixed set of workers that run tasks returning a T, oldest first, from a queue guarded by one
// mutex and condition variable. Every task comes back as a Future: its one-shot result and a
// shared cancel flag. Enqueueing allocates (record, promise, flag): never use it on the audio thread.

#include "common/utils/ThreadUtilities.h"
#include "platform/ThreadName.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace halvo {

template <typename T> class ThreadPool {
  public:
    using CancelFlag = std::atomic<bool>;

    // A task's result and its cancel flag. Copies share both; the flag lives as long as any holder.
    class Future {
      public:
        Future() = default;

        // Whether there is a result to wait for (false when the pool was already stopping).
        bool valid() const noexcept { return future.valid(); }

        // Whether the task has finished with a value or an error; never waits.
        bool isReady() const noexcept {
            return valid() && future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }

        // Waits at most timeout; true when the task has finished. False at once without a result.
        template <class Rep, class Period> bool waitFor(std::chrono::duration<Rep, Period> timeout) const {
            return valid() && future.wait_for(timeout) == std::future_status::ready;
        }

        // Blocks until the task has finished; returns at once without a result.
        void wait() const {
            if (valid())
                future.wait();
        }

        // Blocks until the task has finished, then returns its value or throws its error again.
        T get() const {
            if (!valid())
                throw std::future_error(std::future_errc::no_state);
            return future.get();
        }

        // Asks for cancellation: a task not yet taken by a worker will not run; a running task
        // sees the flag and may return early.
        void cancel() noexcept {
            if (cancelled)
                cancelled->store(true, std::memory_order_release);
        }

        bool isCancelled() const noexcept { return cancelled && cancelled->load(std::memory_order_acquire); }

        std::shared_future<T> future;
        std::shared_ptr<CancelFlag> cancelled;
    };

    // The engine hands a Future to the realtime pool inside a 32-byte task.
    static_assert(sizeof(Future) == 32, "a Future must fit a realtime task");

    // threadCount 0: one worker per hardware thread, and one when that count is unknown. A null
    // name names the workers "ThreadPool". priority is a level of 0 to 6 (3 is the system's 0.5).
    // Throws std::system_error when a thread cannot be created, after stopping the ones started.
    ThreadPool(int priority, std::size_t threadCount, const char* name) {
        threadCount = resolveThreadCount(threadCount, std::thread::hardware_concurrency());
        const std::string threadName = name != nullptr ? name : "ThreadPool";
        // Reserved up front, so that no push can throw with a thread already running.
        workers.reserve(threadCount);
        try {
            for (std::size_t i = 0; i < threadCount; ++i)
                workers.emplace_back([this, priority, threadName] { run(priority, threadName); });
        } catch (...) {
            stopAndJoin();
            throw;
        }
    }

    // Stops the workers and waits for their running tasks. Tasks still queued never run: their
    // futures report a broken promise.
    ~ThreadPool() { stopAndJoin(); }

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues work, a callable (const CancelFlag&) -> T, and returns at once. Once the pool is
    // stopping nothing is queued: the Future has no result and its flag is already set.
    template <typename F> Future enqueue(F&& work) { return enqueue(std::forward<F>(work), []() noexcept {}); }

    // As above; afterResult, a noexcept callable (), runs on the worker once the task's result
    // (value or error, also of a task cancelled before it began) can be read from its Future. The
    // Future's holders may be gone by then: let it hold what it touches.
    template <typename F, typename G> Future enqueue(F&& work, G&& afterResult) {
        using Work = std::decay_t<F>;
        using After = std::decay_t<G>;
        static_assert(std::is_invocable_r_v<T, Work&, const CancelFlag&>,
                      "a pool task is called with the cancel flag and returns the pool's type");
        static_assert(std::is_nothrow_invocable_v<After&>, "what runs after a result must not throw");

        if (stop.load(std::memory_order_acquire))
            return stoppedFuture();

        auto flag = std::make_shared<CancelFlag>(false);
        std::promise<T> promise;
        const Future result = makeFuture(promise.get_future().share(), flag);
        std::unique_ptr<Job> job = std::make_unique<JobFor<Work, After>>(
            std::forward<F>(work), std::forward<G>(afterResult), flag, std::move(promise));
        {
            std::lock_guard lock(mutex);
            // Checked again under the lock: a task queued after stop would only ever break its promise.
            if (!stop.load(std::memory_order_relaxed)) {
                tasks.push_back(std::move(job));
                job = nullptr;
            }
        }
        if (job != nullptr)
            return stoppedFuture();
        condition.notify_one();
        return result;
    }

    std::size_t getNumWorkers() const noexcept { return workers.size(); }

    // True once destruction has begun: from then on enqueue queues nothing.
    bool isStopping() const noexcept { return stop.load(std::memory_order_acquire); }

    // The number of workers a pool starts: requested, or one per hardware thread for 0. An unknown
    // hardware count (0) still gives one worker, so that no Future waits for ever.
    static constexpr std::size_t resolveThreadCount(std::size_t requested,
                                                    unsigned hardwareThreads) noexcept {
        if (requested != 0)
            return requested;
        return hardwareThreads != 0 ? hardwareThreads : 1;
    }

  private:
    // A queued task record: the work, its flag and the promise of its result.
    struct Job {
        virtual ~Job() = default;
        virtual void run() noexcept = 0;
    };

    template <typename Work, typename After> struct JobFor final : Job {
        template <typename F, typename G>
        JobFor(F&& callable, G&& then, std::shared_ptr<CancelFlag> cancelFlag, std::promise<T> result)
            : work(std::forward<F>(callable)), after(std::forward<G>(then)), flag(std::move(cancelFlag)),
              promise(std::move(result)) {}

        // Every error of the work becomes its result; nothing leaves a worker.
        void run() noexcept override {
            try {
                if (flag->load(std::memory_order_acquire)) {
                    promise.set_exception(std::make_exception_ptr(std::runtime_error("Task was cancelled")));
                } else if constexpr (std::is_void_v<T>) {
                    std::invoke(work, std::as_const(*flag));
                    promise.set_value();
                } else {
                    promise.set_value(std::invoke(work, std::as_const(*flag)));
                }
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
            after();
        }

        Work work;
        After after;
        std::shared_ptr<CancelFlag> flag;
        std::promise<T> promise;
    };

    static Future makeFuture(std::shared_future<T> future, std::shared_ptr<CancelFlag> flag) {
        Future made;
        made.future = std::move(future);
        made.cancelled = std::move(flag);
        return made;
    }

    static Future stoppedFuture() { return makeFuture({}, std::make_shared<CancelFlag>(true)); }

    void run(int priority, const std::string& threadName) noexcept {
        platform::setCurrentThreadName(threadName);
        utils::setCurrentThreadPriority(priority);
        for (;;) {
            std::unique_ptr<Job> job;
            {
                std::unique_lock lock(mutex);
                condition.wait(lock,
                               [this] { return stop.load(std::memory_order_relaxed) || !tasks.empty(); });
                if (stop.load(std::memory_order_relaxed))
                    return;
                job = std::move(tasks.front());
                tasks.pop_front();
            }
            job->run();
        }
    }

    void stopAndJoin() noexcept {
        {
            std::lock_guard lock(mutex);
            stop.store(true, std::memory_order_release);
        }
        condition.notify_all();
        for (std::thread& worker : workers)
            if (worker.joinable())
                worker.join();
    }

    std::vector<std::thread> workers;
    std::deque<std::unique_ptr<Job>> tasks;
    std::mutex mutex;
    std::condition_variable condition;
    // Written under the mutex; enqueue also reads it before taking the mutex.
    std::atomic<bool> stop{false};
};

} // namespace halvo
