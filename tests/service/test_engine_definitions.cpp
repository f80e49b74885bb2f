// Engine definitions end to end: the controller's eight updaters fetch indexes 1 to 8 from the
// vendor fake, failures are retried, an engine armed afterwards uses its definition, and the close
// does not wait for the eight-hour sleeps. Also: a replacement never leaves an index empty.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Threads.h"
#include "tests/service/SearchWiringFixture.h"

namespace telv_test {
namespace {

using testkit::FakeVendorService;
using testkit::VendorCall;

// Definitions that lead nowhere: a refused loopback port, so armed engines fail fast.
Json::Value LoopbackDefinition(int index) {
    Json::Value members(Json::objectValue);
    members["engine_url"] = "http://127.0.0.1:1/" + std::to_string(index) + "?q=%s&p=%d";
    members["regstr"] = "<div class=\"r" + std::to_string(index) + "\">(.*?)</div>";
    return members;
}

class EngineDefinitionUpdaters : public SearchWiringTest {};

// Each index fails its first two fetches (the reply proves the wrong token), then succeeds once and
// rests: three requests per index, however long the test waits.
TEST_F(EngineDefinitionUpdaters, FetchOneToEightRetryFailuresAndArmEnginesWithThem) {
    struct Counts {
        std::mutex lock;
        std::map<int, int> perIndex;  // guarded by lock
    };
    auto counts = std::make_shared<Counts>();
    vendor->SetMembers(FakeVendorService::kDefinitionPath, [counts](const VendorCall& call) {
        const int index = call.members["enindex"].asInt();
        Json::Value m = LoopbackDefinition(index);
        std::lock_guard<std::mutex> hold(counts->lock);
        if (++counts->perIndex[index] <= 2) m["time"] = "00";
        return m;
    });
    controller.StartSearchThreads();
    ASSERT_TRUE(testkit::WaitUntil([] { return g_EngineDefinitions.GetCount() == 8; }, testkit::kHangMs));
    for (int index = 1; index <= 8; ++index) {
        STRUCT_ENGINE_URL definition;
        ASSERT_TRUE(g_EngineDefinitions.Lookup(index, &definition)) << index;
        EXPECT_EQ(definition.urlTemplate, LoopbackDefinition(index)["engine_url"].asString());
        EXPECT_EQ(definition.resultRegex, LoopbackDefinition(index)["regstr"].asString());
    }

    controller.StartSearchSession(Keywords("shoe shop"));
    for (CEngine_Base* engine : controller.Engines()) {
        if (engine == &controller.yandex) continue;  // checked below
        SCOPED_TRACE(engine->definitionIndex);
        EXPECT_EQ(engine->maxPages, 100);
        EXPECT_EQ(engine->urlTemplate, LoopbackDefinition(engine->definitionIndex)["engine_url"].asString());
    }
    EXPECT_EQ(controller.yandex.maxPages, 3);  // index 0 is never fetched
    controller.StopSearchSession();

    // The program's close ends the eight-hour sleeps at once.
    controller.ShutdownSearch();
    platform::RequestShutdown();
    EXPECT_TRUE(platform::JoinAllThreads(5000));
    std::lock_guard<std::mutex> hold(counts->lock);
    EXPECT_EQ(counts->perIndex,
              (std::map<int, int>{{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}}));
}

TEST_F(EngineDefinitionUpdaters, ProgramCloseEndsUpdatersThatKeepFailing) {
    vendor->SetFault(FakeVendorService::kDefinitionPath, testkit::VendorFault::Exact404);
    controller.StartSearchThreads();
    ASSERT_TRUE(vendor->WaitForCalls(FakeVendorService::kDefinitionPath, 16, testkit::kHangMs));
    // The program's close: the search machinery first, then every thread's waits and transfers.
    controller.ShutdownSearch();
    platform::RequestShutdown();
    EXPECT_TRUE(platform::JoinAllThreads(5000));
    EXPECT_EQ(g_EngineDefinitions.GetCount(), 0);
}

// Readers that look the index up while it is being replaced again and again must always find it.
TEST(EngineDefinitionStore, ReplacementNeverLeavesTheIndexEmpty) {
    g_EngineDefinitions.RemoveAll();
    StoreEngineDefinition(5, {"first", "a"});
    std::atomic<bool> done{false};
    std::atomic<int> misses{0};
    std::atomic<int> torn{0};
    std::atomic<int> started{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            ++started;
            STRUCT_ENGINE_URL definition;
            while (!done) {
                if (!g_EngineDefinitions.Lookup(5, &definition))
                    ++misses;
                else if (definition.urlTemplate.size() != definition.resultRegex.size() * 5)
                    ++torn;
            }
        });
    while (started < 3) std::this_thread::yield();
    for (int i = 0; i < 200000; ++i)
        StoreEngineDefinition(
            5, i % 2 ? STRUCT_ENGINE_URL{"first", "a"} : STRUCT_ENGINE_URL{"0123456789", "bb"});
    done = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace telv_test
