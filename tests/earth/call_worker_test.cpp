// The rules of the worker that makes calls into Google Earth, with fake jobs in place of COM.
#include "earth/call_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;

// What the jobs work on: a log of what they did, and a table of things made that must be released.
struct Objects {
    // The mutex guards only `done`: Did takes it on the worker's thread and Done takes it to copy
    // the log. `held` is touched without it, so the tests read `held` only after Done has waited
    // for the worker. `thread` keeps the id of whichever thread built the object, which the
    // factory hook puts on the worker's thread.
    std::mutex mutex;
    std::vector<std::string> done;
    std::vector<int> held;
    std::thread::id thread = std::this_thread::get_id();
    void Did(const std::string& what) {
        std::lock_guard lock(mutex);
        done.push_back(what);
    }
};

// What the thread's hooks saw; shared, since the thread may outlive the worker.
struct Trace {
    // `entered` is written by the enter hook. `left` and `didLeave` are written by the leave hook.
    // The tests keep their own shared_ptr to see these after the Fixture is gone.
    std::thread::id entered;
    std::promise<void> left;
    std::atomic<bool> didLeave{false};
};

// `trace` is declared before `worker`, so it is already made when Hooks(enters) copies it into the
// lambdas. Declared after, the hooks would hold an empty pointer. Defaults: 100 ms per call, no
// budget, and an enter hook that reports success.
struct Fixture {
    explicit Fixture(uint64_t callMs = 100, EarthBudget* budget = nullptr, bool enters = true)
        : trace(std::make_shared<Trace>()), worker(Hooks(enters), budget, callMs) {}

    // The factory hands the worker a unique_ptr and keeps only a raw pointer in `objects`, so the
    // Objects belong to the worker. The enter hook returns `enters`, which lets a test build a
    // thread that fails to enter.
    CallWorker<Objects>::Hooks Hooks(bool enters) {
        return {[this](std::atomic<bool>&) {
                    auto o = std::make_unique<Objects>();
                    objects = o.get();
                    return o;
                },
                [trace = trace, enters] {
                    trace->entered = std::this_thread::get_id();
                    return enters;
                },
                [trace = trace] {
                    trace->didLeave = true;
                    trace->left.set_value();
                }};
    }
    // A job that does not end until `release` is set.
    std::function<std::optional<int>(Objects&)> Blocking(std::shared_future<void> release, int answer) {
        // The job waits on a shared_future, so it stays blocked until the test fulfils `release`.
        // It logs only after that, so a call given up on by its caller still shows in the log once
        // released.
        return [release, answer](Objects& o) -> std::optional<int> {
            release.wait();
            o.Did("blocking " + std::to_string(answer));
            return answer;
        };
    }
    // Jobs run one at a time in the order they were posted, so once this marker has run every job
    // queued before it has run as well. If the 5 s wait runs out, the EXPECT fails and the log is
    // still read.
    std::vector<std::string> Done() {
        // A job posted after everything else has run once it has.
        auto ran = std::make_shared<std::promise<void>>();
        worker.Post([ran](Objects&) { ran->set_value(); });
        EXPECT_EQ(ran->get_future().wait_for(5s), std::future_status::ready);
        std::lock_guard lock(objects->mutex);
        return objects->done;
    }

    // Read from the test thread only after a Call or Done has returned, by which time the worker's
    // thread has made it.
    Objects* objects = nullptr;  // made on the thread before its first job runs
    std::shared_ptr<Trace> trace;
    CallWorker<Objects> worker;
};

// Logs "call n" and returns n, so the log shows which calls really ran and in what order.
std::optional<int> Answer(Objects& o, int n) {
    o.Did("call " + std::to_string(n));
    return n;
}

// One Call, then a Post, then another Call, and the log must keep that order. The thread ids are
// copied inside the scope and compared after the worker is destroyed.
TEST(CallWorker, RunsJobsInOrderOnItsOwnThreadAndLetsGoThereWhenDropped) {
    std::future<void> left;
    std::thread::id callerThread = std::this_thread::get_id(), jobThread, madeOn, enteredOn;
    {
        Fixture f;
        // Taken inside the scope because `f.trace` goes with the Fixture, while the promise lives
        // on in the hooks' copies.
        left = f.trace->left.get_future();
        EXPECT_EQ(f.worker.Call<int>([](Objects& o) { return Answer(o, 1); }), 1);
        f.worker.Post([&](Objects& o) {
            o.Did("posted");
            jobThread = std::this_thread::get_id();
        });
        EXPECT_EQ(f.worker.Call<int>([](Objects& o) { return Answer(o, 2); }), 2);
        EXPECT_EQ(f.Done(), (std::vector<std::string>{"call 1", "posted", "call 2"}));
        // Read before the scope ends, since these Objects belong to the worker and go when it is
        // destroyed.
        madeOn = f.objects->thread;
        enteredOn = f.trace->entered;
        EXPECT_FALSE(f.worker.Stuck());
    }
    EXPECT_NE(jobThread, callerThread);
    EXPECT_EQ(madeOn, jobThread);
    EXPECT_EQ(enteredOn, jobThread);
    EXPECT_EQ(left.wait_for(5s), std::future_status::ready) << "the thread ends once dropped";
}

TEST(CallWorker, AThreadThatCouldNotEnterDoesNotLeave) {
    std::shared_ptr<Trace> trace;
    {
        // The enter hook returns false here. The Call below still answers 1, so jobs run even on a
        // thread that could not enter.
        Fixture f(100, nullptr, false);
        trace = f.trace;
        EXPECT_EQ(f.worker.Call<int>([](Objects& o) { return Answer(o, 1); }), 1);
    }
    std::this_thread::sleep_for(300ms);  // time for the thread to end
    EXPECT_FALSE(trace->didLeave);
}

TEST(CallWorker, ACallOutOfTimeIsAbandonedAndLaterCallsAreRefusedUntilItEnds) {
    // Each call gets 50 ms, well under the 1 s bound checked below. The blocked job makes Call
    // give up and leaves the worker stuck.
    Fixture f(50);
    std::promise<void> release;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(f.worker.Call<int>(f.Blocking(release.get_future().share(), 7)), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(f.worker.Stuck());

    start = std::chrono::steady_clock::now();
    // The refusal must take under 20 ms, which is less than the 50 ms a waited call would take.
    // Done later shows "call 8" never ran.
    EXPECT_EQ(f.worker.Call<int>([](Objects& o) { return Answer(o, 8); }), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20ms) << "refused at once, not waited for";

    release.set_value();
    // Polls for up to 1 s (500 × 2 ms) while the released job finishes.
    for (int i = 0; i < 500 && f.worker.Stuck(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(f.worker.Stuck()) << "the late answer ends the stuck state";
    EXPECT_EQ(f.worker.Call<int>([](Objects& o) { return Answer(o, 9); }), 9);
    EXPECT_EQ(f.Done(), (std::vector<std::string>{"blocking 7", "call 9"})) << "the refused call never ran";
}

TEST(CallWorker, WhatAnAbandonedCallMadeIsLetGoOfThere) {
    Fixture f(30);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::thread::id discardedOn;
    // The second function discards a result that nobody is waiting for. Here the caller gives up
    // after 30 ms. Once released, the job stores 41 and then the discard function removes it, on
    // the worker's thread.
    auto made = f.worker.Call<int>(
        [gate](Objects& o) -> std::optional<int> {
            gate.wait();
            o.held.push_back(41);
            return 41;
        },
        [&](Objects& o, int& id) {
            std::erase(o.held, id);
            discardedOn = std::this_thread::get_id();
        });
    EXPECT_EQ(made, std::nullopt);
    release.set_value();
    f.Done();
    EXPECT_TRUE(f.objects->held.empty());
    EXPECT_EQ(discardedOn, f.objects->thread);

    // A caller still there keeps what was made.
    auto kept = f.worker.Call<int>(
        [](Objects& o) -> std::optional<int> {
            o.held.push_back(42);
            return 42;
        },
        [](Objects& o, int& id) { std::erase(o.held, id); });
    EXPECT_EQ(kept, 42);
    f.Done();
    EXPECT_EQ(f.objects->held, std::vector<int>{42});
}

// With a 30 ms call time, a send that runs longer makes the worker stuck. While it is stuck, a
// newer send to the same slot replaces the queued one and takes its place in line where it was
// sent. So "move a" vanishes, "move b" runs after "open a", and every kNoSlot send is kept.
TEST(CallWorker, SendsAreNotWaitedForTheNewestOfEachSlotWinsAndAHungOneIsSeen) {
    Fixture f(30);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    auto send = [&](int slot, std::string what) {
        return f.worker.Send(slot, [what](Objects& o) {
            o.Did(what);
            return true;
        });
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(f.worker.Send(1, [gate](Objects& o) {
        gate.wait();  // a camera move that hangs
        o.Did("move hung");
        return true;
    }), SendResult::queued);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 25ms) << "nobody waited";
    for (int i = 0; i < 500 && !f.worker.Stuck(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(f.worker.Stuck()) << "a send running past a call's time";
    EXPECT_EQ(f.worker.Call<int>([](Objects& o) { return Answer(o, 7); }), std::nullopt);
    EXPECT_EQ(send(1, "move a"), SendResult::queued);
    EXPECT_EQ(send(2, "open a"), SendResult::queued);
    EXPECT_EQ(send(1, "move b"), SendResult::queued);
    EXPECT_EQ(send(CallWorker<Objects>::kNoSlot, "loose a"), SendResult::queued);
    EXPECT_EQ(send(CallWorker<Objects>::kNoSlot, "loose b"), SendResult::queued);
    release.set_value();
    for (int i = 0; i < 500 && f.worker.Stuck(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(f.worker.Stuck());
    EXPECT_EQ(f.Done(), (std::vector<std::string>{"move hung", "open a", "move b", "loose a", "loose b"}))
        << "the call behind the hung send was refused, not queued";

    // Not stuck: every send goes out, in order; a call goes ahead of those still queued.
    std::promise<void> hold;
    std::shared_future<void> held = hold.get_future().share();
    // A posted job blocks the worker only until the other thread releases it 10 ms later. That is
    // less than the 30 ms call time, so the worker never becomes stuck, and both sends to slot 1
    // run instead of being merged.
    f.worker.Post([held](Objects&) { held.wait(); });
    send(1, "move c");
    send(1, "move d");
    std::thread late([&] {
        std::this_thread::sleep_for(10ms);
        hold.set_value();
    });
    EXPECT_EQ(f.worker.Call<int>([](Objects& o) { return Answer(o, 6); }), 6);
    late.join();
    std::vector<std::string> done = f.Done();
    EXPECT_EQ(std::vector<std::string>(done.end() - 3, done.end()),
              (std::vector<std::string>{"call 6", "move c", "move d"}));

    // LostFlag returns a reference to the worker's flag. Once it is set, sends are refused and
    // calls answer nothing.
    f.worker.LostFlag() = true;
    EXPECT_EQ(send(1, "move d"), SendResult::refused);
    EXPECT_EQ(f.worker.Call<int>([](Objects& o) { return Answer(o, 5); }), std::nullopt);
}

TEST(CallWorker, AWaitedSendIsAnsweredUnlessTheWorkerIsStuck) {
    Fixture f(30);
    // A waited send reports done or failed according to what its job returns.
    EXPECT_EQ(f.worker.Send(2, [](Objects&) { return true; }, SendWait::waited), SendResult::done);
    EXPECT_EQ(f.worker.Send(2, [](Objects&) { return false; }, SendWait::waited), SendResult::failed);
    std::promise<void> release;
    f.worker.Send(1, [gate = release.get_future().share()](Objects&) {
        gate.wait();
        return true;
    });
    for (int i = 0; i < 500 && !f.worker.Stuck(); ++i) std::this_thread::sleep_for(2ms);
    // While a hung send makes the worker stuck, a waited send is not waited for: it answers queued
    // and still runs after the hung one ends, as the log shows.
    EXPECT_EQ(f.worker.Send(2, [](Objects& o) { return Answer(o, 1).has_value(); }, SendWait::waited),
              SendResult::queued) << "behind a hung one, it goes out late";
    release.set_value();
    EXPECT_EQ(f.Done(), std::vector<std::string>{"call 1"});

    // One that outlasts its action goes out late, and makes nobody stuck: the next waited one is waited for.
    SystemSteadyClock clock;
    // The budget of 200 ms is far below the 1000 ms call time, so here the budget ends the wait.
    // The 300 ms job answers queued after about 200 ms and finishes about 100 ms later. The nested
    // `next` action has a fresh 200 ms, which is enough to wait behind that job and get done.
    EarthBudget budget(clock, 200);
    Fixture g(1000, &budget);
    EarthBudget::Action action(budget);
    EXPECT_EQ(g.worker.Send(2, [](Objects& o) {
        std::this_thread::sleep_for(300ms);
        return Answer(o, 2).has_value();
    }, SendWait::waited), SendResult::queued);
    EXPECT_FALSE(g.worker.Stuck());
    EarthBudget::Action next(budget);
    EXPECT_EQ(g.worker.Send(2, [](Objects& o) { return Answer(o, 3).has_value(); }, SendWait::waited),
              SendResult::done);
    EXPECT_EQ(g.Done(), (std::vector<std::string>{"call 2", "call 3"}));

    // A worker made to wait for sends waits for every one.
    CallWorker<Objects> client({[](std::atomic<bool>&) { return std::make_unique<Objects>(); }, {}, {}}, nullptr, 1000,
                               true);
    EXPECT_EQ(client.Send(1, [](Objects&) { return true; }), SendResult::done);
    EXPECT_EQ(client.Send(1, [](Objects&) { return false; }), SendResult::failed);
}

TEST(CallWorker, OneActionWaitsNoLongerThanItsBudgetOverAllItsCalls) {
    SystemSteadyClock clock;
    // Each slow call takes 250 ms against one 700 ms budget. After two calls (500 ms) only 200 ms
    // remain, so the third is given up on at about 700 ms. The fourth gets nothing back, and the
    // log below shows it never ran.
    EarthBudget budget(clock, 700);
    Fixture f(700, &budget);
    auto slow = [](Objects& o) -> std::optional<int> {
        std::this_thread::sleep_for(250ms);
        o.Did("slow");
        return 1;
    };
    auto start = std::chrono::steady_clock::now();
    int answered = 0;
    {
        EarthBudget::Action action(budget);
        for (int i = 0; i < 4; ++i) answered += f.worker.Call<int>(slow).has_value();
    }
    auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answered, 2) << "two calls of 250 ms fit in 700 ms, the third is given up on";
    EXPECT_LT(spent, 900ms);
    // Waits for up to 2 s for the third slow job to finish, so the next block starts on a worker
    // that is not stuck.
    for (int i = 0; i < 1000 && f.worker.Stuck(); ++i) std::this_thread::sleep_for(2ms);

    {
        // A spent action refuses calls without queuing them, and keeps sends to go out late.
        EarthBudget::Action action(budget);
        // Sleeping 710 ms uses up the whole 700 ms budget of this action.
        std::this_thread::sleep_for(710ms);
        EXPECT_EQ(budget.RemainingMs(), 0u);
        EXPECT_EQ(f.worker.Call<int>([](Objects& o) { return Answer(o, 3); }), std::nullopt);
        EXPECT_FALSE(f.worker.Stuck());
        EXPECT_EQ(f.worker.Send(1, [](Objects& o) { return Answer(o, 4).has_value(); }), SendResult::queued);
        {
            // The inner action starts its own 700 ms, so slightly less than that remains. When it
            // ends, the outer action's remaining time of 0 applies again.
            EarthBudget::Action inner(budget);  // a message handled meanwhile is an action of its own
            EXPECT_GT(budget.RemainingMs(), 500u);
        }
        EXPECT_EQ(budget.RemainingMs(), 0u);
    }
    EXPECT_EQ(budget.RemainingMs(), 700u) << "outside any action each call has a whole budget";
    EXPECT_EQ(f.Done(), (std::vector<std::string>{"slow", "slow", "slow", "call 4"}));
}

}  // namespace
}  // namespace qv
