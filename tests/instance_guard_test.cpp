/*
 * Checks InstanceGuard and UniqueHandle against the fake platform from tests/scenario.h. A guard
 * opens the instance event and the quit event when it is made; when the instance event already
 * exists under that name or cannot be created, it closes that handle at once and is not first.
 * Release and the destructor close what is still open, and only once between them. WaitForQuit
 * answers true only for a quit event set while some handle held it, and otherwise spends the whole
 * timeout on the fake clock.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

#include "launcher/instance_guard/event_names.h"
#include "launcher/instance_guard/instance_guard.h"
#include "launcher/platform/unique_handle.h"
#include "tests/scenario.h"

using GuardTest = Scenario;

// Both Release calls and the destructor must add nothing to badCloses.
TEST_F(GuardTest, FirstLauncherHoldsBothEventsUntilReleaseAndClosesEachOnce) {
  {
    InstanceGuard guard;
    EXPECT_TRUE(guard.IsFirst());
    EXPECT_EQ(fake::References(kInstanceEventName), 1);
    EXPECT_EQ(fake::References(kQuitEventName), 1);
    guard.Release();
    EXPECT_EQ(fake::References(kInstanceEventName), 0);
    EXPECT_EQ(fake::References(kQuitEventName), 0);
    guard.Release();
  }
  EXPECT_EQ(fake::Log().badCloses, 0) << "released twice, then destroyed";
  {
    InstanceGuard guard;
    EXPECT_EQ(fake::OpenHandles(), 2);
  }
  EXPECT_EQ(fake::OpenHandles(), 0) << "going out of scope closes both";
}

TEST_F(GuardTest, OutcomesOfCreatingTheInstanceEvent) {
  // What is arranged, how, and whether the launcher is then the first.
  const std::tuple<const char*, void (*)(), bool> cases[] = {
      {"another launcher holds it", [] { fake::Hold(kInstanceEventName, fake::Type::kEvent); },
       false},
      {"creation fails", [] { fake::Log().failing = std::pair(fake::Op::kCreateEvent, 1); }, false},
      {"a mutex has the name", [] { fake::Hold(kInstanceEventName, fake::Type::kMutex); }, false},
      {"only the quit event exists", [] { fake::Hold(kQuitEventName, fake::Type::kEvent); }, true},
  };
  // The fake is reset on each pass, so one case's arrangement never reaches the next.
  for (auto [what, arrange, first] : cases) {
    SCOPED_TRACE(what);
    fake::Reset();
    arrange();
    {
      InstanceGuard guard;
      EXPECT_EQ(guard.IsFirst(), first);
      // Not first: the instance handle is closed at once; the quit event is
      // opened all the same.
      EXPECT_EQ(fake::OpenHandles(), first ? 2 : 1);
      guard.Release();
    }
    EXPECT_EQ(fake::OpenHandles(), 0);
  }
}

TEST_F(GuardTest, WithoutAQuitEventWaitingAnswersFalseAfterTheTimeout) {
  // A mutex under the quit event's name keeps the quit event from being opened, so only the
  // instance handle is open.
  fake::Hold(kQuitEventName, fake::Type::kMutex);
  InstanceGuard guard;
  EXPECT_TRUE(guard.IsFirst());
  EXPECT_EQ(fake::OpenHandles(), 1);
  EXPECT_FALSE(guard.WaitForQuit(250));
  EXPECT_EQ(fake::Log().elapsed, 250u) << "the time is slept out, so callers cannot spin";
}

TEST_F(GuardTest, AFailedWaitAnswersFalseAfterTheTimeout) {
  InstanceGuard guard;
  fake::Log().failing = {fake::Op::kWait, 1};
  EXPECT_FALSE(guard.WaitForQuit(250));
  EXPECT_EQ(fake::Log().elapsed, 250u);
}

TEST_F(GuardTest, QuitAlreadySetAndHeldIsSeenAtOnce) {
  fake::Hold(kQuitEventName, fake::Type::kEvent);
  fake::Signal(kQuitEventName);
  InstanceGuard guard;
  EXPECT_TRUE(guard.IsFirst());
  EXPECT_TRUE(guard.WaitForQuit(250));
  EXPECT_EQ(fake::Log().elapsed, 0u);
  // Setting the event was not undone by the first wait, so the second one still sees it at once.
  EXPECT_TRUE(guard.WaitForQuit(250)) << "the launcher must never reset the quit event";
  guard.Release();
  // The reference left is the one fake::Hold took, not the guard's.
  EXPECT_EQ(fake::References(kQuitEventName), 1);
}

TEST_F(GuardTest, QuitSetAndReleasedBeforeStartIsForgotten) {
  fake::Hold(kQuitEventName, fake::Type::kEvent);
  fake::Signal(kQuitEventName);
  // Dropping the last reference ends the named event, so the guard's event is a new one that is
  // not set.
  fake::Drop(kQuitEventName);
  InstanceGuard guard;
  EXPECT_FALSE(guard.WaitForQuit(250));
  EXPECT_EQ(fake::Log().elapsed, 250u);
}

TEST_F(GuardTest, WaitForQuitReturnsWhenTheEventIsSetOrTheTimeoutEnds) {
  InstanceGuard guard;
  // At 100 ms on the fake clock: the 99 ms wait ends one millisecond short of it, and the next
  // wait returns once the clock reaches 100, not after a further 250.
  fake::At(100, [] { fake::Signal(kQuitEventName); });
  EXPECT_FALSE(guard.WaitForQuit(99));
  EXPECT_EQ(fake::Log().elapsed, 99u);
  EXPECT_TRUE(guard.WaitForQuit(250));
  EXPECT_EQ(fake::Log().elapsed, 100u);
}

namespace {
// Each Close call, in order, for the handle it was given.
std::vector<int*> closed;
void Close(void* handle) {
  closed.push_back(static_cast<int*>(handle));
}
}  // namespace

TEST(UniqueHandle, ClosesWhatItHoldsExactlyOnceWhereverItIsMoved) {
  int a = 0, b = 0, c = 0;
  closed.clear();
  {
    UniqueHandle<Close> first(&a);
    UniqueHandle<Close> second(std::move(first));
    EXPECT_FALSE(first);
    // Taking b must close a and return the same object.
    EXPECT_EQ(&(second = UniqueHandle<Close>(&b)), &second);
    EXPECT_EQ(closed, std::vector<int*>{&a}) << "the handle it held when given another";
    UniqueHandle<Close>& same = second;
    second = std::move(same);
    EXPECT_EQ(second.get(), &b) << "moved onto itself";
    UniqueHandle<Close> third(&c);
    EXPECT_EQ(third.release(), &c);
    // After release, c is no longer held, so this reset closes nothing.
    third.reset();
    second.reset();
    // A second reset of an empty handle must not call Close again.
    second.reset();
  }
  EXPECT_EQ(closed, (std::vector<int*>{&a, &b})) << "released, c is not closed";
}

TEST(EventNames, MeetTheNamingRules) {
  for (const char* name : {kInstanceEventName, kQuitEventName}) {
    bool control = false, printable = false, high = false;
    // Each name is 16 nonzero bytes without a backslash, mixing control, printable and high bytes,
    // then a terminator.
    for (int i = 0; i < 16; ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      EXPECT_NE(c, 0);
      EXPECT_NE(c, '\\');
      control |= c < 0x20 || c == 0x7F;
      printable |= c >= 0x20 && c < 0x7F;
      high |= c >= 0x80;
    }
    EXPECT_EQ(name[16], '\0');
    EXPECT_TRUE(control && printable && high);
  }
  // The two names must differ in their first byte, and that byte is printable and not a space.
  const unsigned char a = kInstanceEventName[0], b = kQuitEventName[0];
  EXPECT_NE(a, b);
  EXPECT_TRUE(a > 0x20 && a < 0x7F && b > 0x20 && b < 0x7F);
}
