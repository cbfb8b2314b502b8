// Buffered held mode: the appends of a hold kept in user space and written
// out in one write per file, with the same bytes the unbuffered hold writes.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/jam/jam_write.h"
#include "platform/dos_system.h"
#include "testing/temp_dir.h"
#include "tests/msgbase/jam/jam_test_support.h"

namespace morvo {
namespace {

// Messages of varied sizes in the shape a toss stores them; every fifth
// one has a long text.
std::unique_ptr<MessageRecord> Tossed(int i) {
  const std::string n = std::to_string(i);
  const std::size_t body = i % 5 == 4 ? 900 : static_cast<std::size_t>(i * 37 % 200);
  auto m = jamtest::NewMessage("Sender " + n, "All", "Subject " + n,
                               "\x01MSGID: 2:280/1 " + n + "\r\x01PID: Test\rBody " + n + "\r" +
                                   std::string(body, 'x') + "\r");
  SetFixedText(m->path, sizeof m->path, "\x01PATH: 280/1 " + n + "\r");
  return m;
}

// The header info without its modification counter, and the other files.
std::string Comparable(const jamtest::BaseImage& b) {
  JamHeaderInfo info{};
  DecodeJamHeaderInfo({reinterpret_cast<const std::uint8_t*>(b.jhr.data()), jhi::kSize}, info);
  info.modCounter = 0;
  std::uint8_t image[jhi::kSize];
  EncodeJamHeaderInfo(info, image);
  return std::string(reinterpret_cast<const char*>(image), sizeof image) + b.jhr.substr(jhi::kSize) +
         "|" + b.jdx + "|" + b.jdt + "|" + b.jlr;
}

struct Noted {
  int calls = 0;
  std::vector<std::uint32_t> numbers;
  std::vector<std::int64_t> idxSizeAtCall;  // .jdx length on disk when told
  const testing::TempDir* dir = nullptr;
};
Noted gNoted;

bool Note(const char*, std::span<const JamAppendNote> notes) {
  ++gNoted.calls;
  gNoted.idxSizeAtCall.push_back(static_cast<std::int64_t>(gNoted.dir->ReadFile("buffered.jdx").size()));
  for (const JamAppendNote& n : notes) gNoted.numbers.push_back(n.msgNum);
  return true;
}

// Two bases written alike, "plain" in held mode and "buffered" in buffered
// held mode, message for message.
class JamBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetFixedClock(jamtest::LocalClock(126, 11, 20));
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(JamInit(jams_[i], dir_.Sub(kNames[i]).c_str(), kJamWorkBufferSize));
      ASSERT_TRUE(JamCreate(jams_[i]));
      jams_[i].holdLock = true;
    }
    buffered().bufferAppends = true;
  }
  void TearDown() override {
    SetJamAppendObserver(nullptr);
    for (JamContext& j : jams_) (void)JamDeinit(j);
    plat::SetFixedClock(-1);
  }
  JamContext& plain() { return jams_[0]; }
  JamContext& buffered() { return jams_[1]; }
  void WriteBoth(int i) {
    ASSERT_TRUE(WriteJamMessage(plain(), *Tossed(i), true)) << i;
    ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(i), true)) << i;
  }
  jamtest::BaseImage Image(int i) { return jamtest::Snapshot(dir_, kNames[i]); }

  static constexpr const char* kNames[2] = {"plain", "buffered"};
  testing::TempDir dir_;
  JamContext jams_[2];
};

TEST_F(JamBufferTest, BufferedHoldsStoreTheBytesOfUnbufferedOnesInFewWrites) {
  // Buffer sizes: all of a packet fits; a few messages fit (the buffers
  // overflow within a packet); not even one long text fits (it goes out
  // at once, after the buffered ones).
  struct Case {
    std::uint32_t bufferSize;
    bool fewWrites;
  };
  for (const Case c : {Case{kJamAppendBufferSize, true}, Case{700, false}, Case{300, false}}) {
    SCOPED_TRACE(c.bufferSize);
    for (JamContext& j : jams_) {
      ASSERT_TRUE(JamClose(j));
      ASSERT_TRUE(JamCreate(j));
    }
    buffered().appendBufferSize = c.bufferSize;
    int next = 0;
    for (int packet = 0; packet < 3; ++packet) {
      jamtest::FaultPlan counts;
      jamtest::Arm(buffered(), counts);
      for (int k = 0; k < 6 + packet; ++k) WriteBoth(next++);
      // Buffered: nothing in the base before the write-out.
      if (c.fewWrites) {
        EXPECT_EQ(counts.writes, 0);
        EXPECT_EQ(Image(1).jdx.size(), static_cast<std::size_t>(8 * (next - 6 - packet)));
      }
      for (JamContext& j : jams_) ASSERT_TRUE(JamEndHold(j));
      // One write each for index, headers and texts, one for the header info.
      if (c.fewWrites) {
        EXPECT_EQ(counts.writes, 4);
      }
      jamtest::Disarm(buffered());
      EXPECT_TRUE(jamtest::ClassicLockFree(dir_.Sub("buffered.jhr")));
      EXPECT_EQ(Comparable(Image(0)), Comparable(Image(1))) << "packet " << packet;
    }
  }
}

TEST_F(JamBufferTest, TheObserverHearsOfABatchInOneCallBeforeItsBytesGoOut) {
  gNoted = Noted{};
  gNoted.dir = &dir_;
  SetJamAppendObserver(&Note);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(i), true));
  EXPECT_EQ(gNoted.calls, 0);
  ASSERT_TRUE(JamFlushAppends(buffered()));
  ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(4), true));
  ASSERT_TRUE(JamEndHold(buffered()));
  EXPECT_EQ(gNoted.calls, 2);
  EXPECT_EQ(gNoted.numbers, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(gNoted.idxSizeAtCall, (std::vector<std::int64_t>{0, 32}));

  // A refused batch writes nothing and the hold goes on where it began.
  const jamtest::BaseImage before = Image(1);
  SetJamAppendObserver([](const char*, std::span<const JamAppendNote>) { return false; });
  ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(5), true));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(JamFlushAppends(buffered()));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Error writing JAMIDXREC: 10"),
            std::string::npos);
  EXPECT_TRUE(Image(1) == before);
  SetJamAppendObserver(nullptr);
  ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(6), true));
  ASSERT_TRUE(JamEndHold(buffered()));
  ASSERT_TRUE(JamReadHeader(buffered(), 6, false));
  EXPECT_EQ(buffered().info.activeMsgs, 6u);
}

TEST_F(JamBufferTest, AFailedWriteOutCutsTheBaseBackToBeforeTheBatch) {
  struct Fault {
    const char* what;
    int failWrite;
    const char* console;
  };
  const Fault faults[] = {{"index", 1, "Error writing JAMIDXREC: 10"},
                          {"headers", 2, "Error writing JAMHDR: 10"},
                          {"texts", 3, "Error writing message text: 10"}};
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    ASSERT_TRUE(JamClose(buffered()));
    ASSERT_TRUE(JamCreate(buffered()));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(i), true));
    ASSERT_TRUE(JamEndHold(buffered()));  // an earlier packet
    const jamtest::BaseImage before = Image(1);
    for (int i = 3; i < 7; ++i) ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(i), true));
    jamtest::FaultPlan plan;
    plan.failWrite = f.failWrite;
    jamtest::Arm(buffered(), plan);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(JamFlushAppends(buffered()));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(f.console), std::string::npos);
    jamtest::Disarm(buffered());
    EXPECT_TRUE(Image(1) == before);
    EXPECT_FALSE(jamtest::ClassicLockFree(dir_.Sub("buffered.jhr")));

    // The hold goes on where the batch began; its messages are not counted.
    ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(9), true));
    ASSERT_TRUE(JamEndHold(buffered()));
    EXPECT_TRUE(jamtest::ClassicLockFree(dir_.Sub("buffered.jhr")));
    ASSERT_TRUE(JamReadHeader(buffered(), 4, false));
    EXPECT_EQ(Image(1).jdx.size(), 32u);
    ASSERT_TRUE(JamReadInfo(buffered()));
    EXPECT_EQ(buffered().info.activeMsgs, 4u);
  }
}

TEST_F(JamBufferTest, AFullBufferThatCannotBeWrittenRefusesTheNextMessage) {
  buffered().appendBufferSize = 400;
  ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(0), true));
  ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(1), true));
  jamtest::FaultPlan plan;
  plan.failWrite = 2;
  jamtest::Arm(buffered(), plan);
  ::testing::internal::CaptureStdout();
  // Its header does not fit behind the two buffered ones.
  EXPECT_FALSE(WriteJamMessage(buffered(), *Tossed(2), true));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Error writing JAMHDR: 10"),
            std::string::npos);
  jamtest::Disarm(buffered());
  EXPECT_EQ(Image(1).jdx.size(), 0u);
  ASSERT_TRUE(JamEndHold(buffered()));
  const jamtest::BaseImage empty = Image(1);
  EXPECT_EQ(empty.jhr.size(), jhi::kSize);
  EXPECT_TRUE(empty.jdt.empty());
}

TEST_F(JamBufferTest, DroppedAppendsLeaveNoTraceAndReadsSeeBufferedOnes) {
  ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(0), true));
  ASSERT_TRUE(JamEndHold(buffered()));
  const jamtest::BaseImage before = Image(1);
  ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(1), true));
  ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(2), true));
  JamDropAppends(buffered());
  ASSERT_TRUE(JamEndHold(buffered()));
  EXPECT_TRUE(Image(1) == before);

  // A later message takes the number after the kept one; a read through
  // the holding context finds it in the files.
  ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(3), true));
  ASSERT_TRUE(JamReadHeader(buffered(), 2, false));
  EXPECT_EQ(buffered().header.msgNum, 2u);
  // Another context of this process reading the base gets it written too.
  JamContext reader;
  ASSERT_TRUE(JamInit(reader, dir_.Sub("buffered").c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamOpen(reader));
  ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(4), true));
  ASSERT_TRUE(JamEndHolds(reader.basePath));
  ASSERT_TRUE(JamReadInfo(reader));
  EXPECT_EQ(reader.info.activeMsgs, 3u);
  ASSERT_TRUE(JamReadHeader(reader, 3, false));
  (void)JamDeinit(reader);
}

// Within one hold several packets are buffered: marked ones survive the
// drop of a later one, are told to the observer only once, and give the
// bytes of a hold that never saw the dropped packet; a write-out failure
// that takes marked ones back says so.
TEST_F(JamBufferTest, MarkedAppendsSurviveADropAndTheirLossIsReported) {
  gNoted = Noted{};
  gNoted.dir = &dir_;
  SetJamAppendObserver([](const char* base, std::span<const JamAppendNote> notes) {
    const std::string_view name(base);
    return name.substr(name.size() - 8) != "buffered" || Note(base, notes);
  });
  for (int i = 0; i < 3; ++i) WriteBoth(i);  // packet 1, done
  ASSERT_TRUE(JamJournalAppends(buffered()));
  JamMarkAppends(buffered());
  EXPECT_EQ(gNoted.calls, 1);
  EXPECT_EQ(Image(1).jdx.size(), 0u) << "still buffered";
  for (int i = 3; i < 5; ++i)  // packet 2, dropped
    ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(i), true));
  JamDropAppends(buffered());
  for (int i = 5; i < 7; ++i) WriteBoth(i);  // packet 3, done
  ASSERT_TRUE(JamJournalAppends(buffered()));
  JamMarkAppends(buffered());
  for (JamContext& j : jams_) ASSERT_TRUE(JamEndHold(j));
  EXPECT_EQ(Comparable(Image(0)), Comparable(Image(1)));
  EXPECT_EQ(gNoted.numbers, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(buffered().lostMarked);

  // A write-out that fails with marked appends in the batch.
  for (int i = 7; i < 9; ++i) ASSERT_TRUE(WriteJamMessage(buffered(), *Tossed(i), true));
  JamMarkAppends(buffered());
  jamtest::FaultPlan plan;
  plan.failWrite = 1;
  jamtest::Arm(buffered(), plan);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(JamFlushAppends(buffered()));
  (void)::testing::internal::GetCapturedStdout();
  jamtest::Disarm(buffered());
  EXPECT_TRUE(buffered().lostMarked);
}

}  // namespace
}  // namespace morvo
