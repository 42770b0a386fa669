// The registry-watch notifier and its dispatcher in one process: the key is written through the
// platform's registry layer, as another component of the host would write it.
#include "XprocessChecks.h"
#include "platform/Registry.h"
#include "xprocess/KICNotifyDispatcher.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace xprocess::test;

void writeValue(const std::string &key, const std::string &name, const std::u16string &text)
{
    kplatform::RegistryKey registryKey(kplatform::RegistryHive::CurrentUser, key);
    ASSERT_TRUE(registryKey.write(name, kplatform::RegistryValue::fromText(text)));
}

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout = 5s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A notifier's callbacks and errors as they arrived on the pool threads.
struct Recorder
{
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::vector<int> errors;

    std::shared_ptr<KIC::BroadcastNotifier> notifier(const std::string &key, bool keep = true)
    {
        return std::make_shared<KIC::BroadcastNotifier>(
            key,
            [this, keep] {
                ++calls;
                return keep;
            },
            [this](int code) {
                std::lock_guard<std::mutex> lock(mutex);
                errors.push_back(code);
            });
    }
    std::vector<int> errorCodes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }
};

TEST(KicNotifier, WatchesAKeyThatDoesNotExistYetFromItsCreation)
{
    ASSERT_FALSE(
        QFileInfo::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Halvern")));
    Recorder recorder;
    KIC::NotifyDispatcher dispatcher;
    auto notifier = recorder.notifier(notifyKey());
    ASSERT_TRUE(notifier->isValid());
    ASSERT_EQ(dispatcher.addNotifier(notifier), KIC::kAdded);
    writeValue(notifyKey(), "notify", u"first");
    EXPECT_TRUE(waitFor([&] { return recorder.calls == 1; })) << recorder.calls;
    writeValue(notifyKey() + "\\deeper", "value", u"below");
    EXPECT_TRUE(waitFor([&] { return recorder.calls == 2; }));
}

TEST(KicNotifier, AWriteBesideTheKeySignalsNothing)
{
    writeValue(notifyKey(), "notify", u"same");
    Recorder recorder;
    KIC::NotifyDispatcher dispatcher;
    ASSERT_EQ(dispatcher.addNotifier(recorder.notifier(notifyKey())), KIC::kAdded);
    writeValue(notifyKey(kProject + 1), "notify", u"other project");
    writeValue("Software\\Halvern\\Vivura\\6.0\\plugins\\kpallex\\60", "filters", u"beside");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.calls, 0);
}

// As on Windows, where every write moves the key's last-write time on.
TEST(KicNotifier, EveryWriteOfTheValueAlreadyThereSignalsAgain)
{
    writeValue(notifyKey(), "notify", u"same");
    Recorder recorder;
    KIC::NotifyDispatcher dispatcher;
    ASSERT_EQ(dispatcher.addNotifier(recorder.notifier(notifyKey())), KIC::kAdded);
    for (int write = 1; write <= 3; ++write) {
        writeValue(notifyKey(), "notify", u"same");
        EXPECT_TRUE(waitFor([&] { return recorder.calls == write; })) << recorder.calls;
    }
    writeValue(notifyKey() + "\\deeper", "value", u"below");
    writeValue(notifyKey() + "\\deeper", "value", u"below");
    EXPECT_TRUE(waitFor([&] { return recorder.calls >= 4; })) << recorder.calls;
}

TEST(KicNotifier, AChangeWhileTheCallbackRunsGivesOneMoreCallback)
{
    std::atomic<int> calls{0};
    KIC::NotifyDispatcher dispatcher;
    auto notifier = std::make_shared<KIC::BroadcastNotifier>(
        notifyKey(),
        [&] {
            if (++calls == 1)
                writeValue(notifyKey(), "notify", u"written by the callback");
            return true;
        },
        nullptr);
    ASSERT_EQ(dispatcher.addNotifier(notifier), KIC::kAdded);
    writeValue(notifyKey(), "notify", u"first");
    EXPECT_TRUE(waitFor([&] { return calls == 2; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls, 2);
}

TEST(KicNotifier, ACallbackAnsweringFalseEndsOnlyItsOwnWatch)
{
    Recorder stopping;
    Recorder keeping;
    KIC::NotifyDispatcher dispatcher;
    ASSERT_EQ(dispatcher.addNotifier(stopping.notifier(notifyKey(), false)), KIC::kAdded);
    ASSERT_EQ(dispatcher.addNotifier(keeping.notifier(notifyKey())), KIC::kAdded);
    writeValue(notifyKey(), "notify", u"one");
    ASSERT_TRUE(waitFor([&] { return stopping.calls == 1 && keeping.calls == 1; }));
    writeValue(notifyKey(), "notify", u"two");
    ASSERT_TRUE(waitFor([&] { return keeping.calls == 2; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(stopping.calls, 1);
}

TEST(KicNotifyDispatcher, RefusesThe64thNotifierWith3)
{
    Recorder recorder;
    KIC::NotifyDispatcher dispatcher;
    for (size_t i = 0; i < KIC::kMaxNotifiers; ++i)
        ASSERT_EQ(dispatcher.addNotifier(recorder.notifier(notifyKey())), KIC::kAdded) << i;
    EXPECT_EQ(dispatcher.addNotifier(recorder.notifier(notifyKey())), KIC::kDispatcherFull);
    writeValue(notifyKey(), "notify", u"all of them");
    EXPECT_TRUE(waitFor([&] { return recorder.calls == static_cast<int>(KIC::kMaxNotifiers); }));
}

TEST(KicNotifyDispatcher, AfterStopEveryHeldNotifierHadError2AndAddAnswers2)
{
    Recorder first;
    Recorder second;
    auto dispatcher =
        std::make_shared<KIC::NotifyDispatcherImpl>(kconcurrent::WaitCenter::instance());
    ASSERT_EQ(dispatcher->addNotifier(first.notifier(notifyKey())), KIC::kAdded);
    ASSERT_EQ(dispatcher->addNotifier(second.notifier(notifyKey())), KIC::kAdded);
    EXPECT_EQ(dispatcher->stop(), 0);
    EXPECT_EQ(first.errorCodes(), std::vector<int>{KIC::kErrorDispatcherStopped});
    EXPECT_EQ(second.errorCodes(), std::vector<int>{KIC::kErrorDispatcherStopped});
    Recorder late;
    EXPECT_EQ(dispatcher->addNotifier(late.notifier(notifyKey())), KIC::kDispatcherStopped);
    writeValue(notifyKey(), "notify", u"after stop");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(first.calls + second.calls + late.calls, 0);
}

TEST(KicNotifyDispatcher, ARefusedRegistrationAnswers5AndKeepsTheEarlierWatchRunning)
{
    Recorder recorder;
    KIC::NotifyDispatcher dispatcher;
    auto notifier = recorder.notifier(notifyKey());
    ASSERT_EQ(dispatcher.addNotifier(notifier), KIC::kAdded);
    // The same notifier and handle again: the wait center refuses the pair.
    EXPECT_EQ(dispatcher.addNotifier(notifier), KIC::kRegistrationRefused);
    EXPECT_EQ(recorder.errorCodes(), std::vector<int>{KIC::kErrorRegistrationFailed});
    writeValue(notifyKey(), "notify", u"still watched");
    EXPECT_TRUE(waitFor([&] { return recorder.calls == 1; }));
}

TEST(KicNotifyDispatcher, AWatchDroppedWithItsFolderReportsError1)
{
    writeValue(notifyKey(), "notify", u"present");
    const QString folder = QFileInfo(QString::fromStdString(kplatform::registryFilePath(
                                         kplatform::RegistryHive::CurrentUser, notifyKey())))
                               .absolutePath();
    Recorder recorder;
    KIC::NotifyDispatcher dispatcher;
    ASSERT_EQ(dispatcher.addNotifier(recorder.notifier(notifyKey())), KIC::kAdded);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(waitFor([&] { return !recorder.errorCodes().empty(); }));
    EXPECT_EQ(recorder.errorCodes(), std::vector<int>{KIC::kErrorRearmFailed});
}

TEST(KicNotifyDispatcher, DeletingItWaitsForARunningCallbackAndNoneComesAfter)
{
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    std::atomic<int> calls{0};
    auto dispatcher = std::make_unique<KIC::NotifyDispatcher>();
    auto notifier = std::make_shared<KIC::BroadcastNotifier>(
        notifyKey(),
        [&] {
            ++calls;
            entered = true;
            std::this_thread::sleep_for(300ms);
            returned = true;
            return true;
        },
        nullptr);
    ASSERT_EQ(dispatcher->addNotifier(notifier), KIC::kAdded);
    writeValue(notifyKey(), "notify", u"start the callback");
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    dispatcher.reset();
    EXPECT_TRUE(returned);
    writeValue(notifyKey(), "notify", u"after the dispatcher");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls, 1);
}

TEST(KicNotifyDispatcher, DeletingItWhileChangesKeepComingLeavesNoCallbackBehind)
{
    for (int round = 0; round < 5; ++round) {
        std::atomic<bool> deleted{false};
        std::atomic<int> calls{0};
        std::atomic<int> late{0};
        auto dispatcher = std::make_unique<KIC::NotifyDispatcher>();
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(dispatcher->addNotifier(std::make_shared<KIC::BroadcastNotifier>(
                          notifyKey(),
                          [&] {
                              ++calls;
                              if (deleted)
                                  ++late;
                              return true;
                          },
                          nullptr)),
                      KIC::kAdded);
        }
        std::atomic<bool> stopWriting{false};
        std::thread writer([&] {
            kplatform::RegistryKey key(kplatform::RegistryHive::CurrentUser, notifyKey());
            for (int n = 0; !stopWriting; ++n) {
                key.write("notify", kplatform::RegistryValue::fromText(
                                        u"write " + std::u16string(1, u'a' + n % 26)));
                std::this_thread::sleep_for(1ms);
            }
        });
        ASSERT_TRUE(waitFor([&] { return calls > 8; }));
        dispatcher.reset();
        deleted = true;
        std::this_thread::sleep_for(50ms);
        stopWriting = true;
        writer.join();
        EXPECT_EQ(late, 0) << "round " << round;
    }
}

} // namespace
