// Requests in the netmail directory as the scan runs them with the
// AreaMgr's hooks: answered and deleted, kept as Received copies readable
// by their owner only, left alone when the AreaMgr cannot start, and made
// final by the crash journal's recovery when the run dies after the
// request's commit record (and run again when it dies before).
#include <sys/stat.h>

#include <string>
#include <vector>

#include "recovery/journal_steps.h"
#include "recovery/toss_journal.h"
#include "tests/tosser/areamgr/areamgr_test_util.h"
#include "tests/tosser/netmail/netmail_test_util.h"
#include "tosser/areamgr/areamgr_hooks.h"
#include "tosser/frame/journal_sources.h"
#include "tosser/netmail/netmail_scan.h"

namespace morvo::areamgr_test {
namespace {

class StoredRequest : public AreaMgrTest {
 protected:
  void SetUp() override {
    AreaMgrTest::SetUp();
    SetNetmailScanHooks(NetmailScanHooks{});
    InstallAreaMgrScanHooks();
    System({MgrArea("COOKING")}, {Downlink(kLink)});
  }
  void TearDown() override {
    SetNetmailScanHooks(NetmailScanHooks{});
    AbandonJournalForTest();
    SetJournalRunSources(nullptr);
    AreaMgrTest::TearDown();
  }

  // A request file from 2:280/10 to our AreaMgr, as another program wrote it.
  static std::string RequestFile(const std::string& lines = "+COOKING\r%PASSIVE\r") {
    netmail_test::StoredFile f;
    f.from = "Lou Link";
    f.to = "AreaMgr";
    f.subject = "secret";
    f.origNode = 10;
    f.text = "\x01INTL 2:280/1 2:280/10\r\x01MSGID: 2:280/10 00c0ffee\r" + lines;
    return f.Bytes();
  }

  std::vector<std::string> Names(const char* sub, const char* pattern) const {
    std::vector<plat::DirEntry> found;
    (void)plat::FindFiles(dir.Sub(sub), pattern, found);
    std::vector<std::string> names;
    for (const plat::DirEntry& e : found) names.push_back(e.name);
    return names;
  }

  // One status report to the node, and nothing else in the directory.
  void ExpectAnsweredOnce() const {
    const std::vector<Reply> replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].subject, "Morvo AreaMgr status report");
    EXPECT_TRUE(Has(replies[0].text, "\x01REPLY: 2:280/10 00c0ffee\r"));
    EXPECT_TRUE(Names("net", "*.MRV").empty());
    EXPECT_EQ(Links(0), (std::vector<NodeAddress>{kLink}));
    EXPECT_FALSE(SavedNode(kLink).options & kNodeActive);
  }
};

TEST_F(StoredRequest, IsAnsweredThenDeletedOrKeptReadableByItsOwnerOnly) {
  dir.WriteFile("net/7.MSG", RequestFile());
  ScanNetmailDirectory(true);  // /A: left alone
  EXPECT_EQ(Names("net", "*.MSG"), (std::vector<std::string>{"7.MSG"}));
  ScanNetmailDirectory(false);
  ExpectAnsweredOnce();
  EXPECT_EQ(gNetmailMoved, 0);
  EXPECT_EQ(gRunStats.reported.netmailWritten, 1u);

  // Kept: the request file as it was, marked Received, in "Received netmail".
  dir.MakeDir("rcvd");
  SetFixedText(gConfig.rcvdPath, sizeof gConfig.rcvdPath, dir.Sub("rcvd/"));
  gConfig.mgrOptions |= kMgrKeepRequests;
  ClearReplies();
  const std::string request = RequestFile("-COOKING\r");
  dir.WriteFile("net/7.MSG", request);
  ScanNetmailDirectory(false);
  const std::vector<Reply> replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(Has(replies[0].text, " removed\r"));
  std::string kept = request;
  kept[smh::attribute.off] = static_cast<char>(kept[smh::attribute.off] | kMsgReceived);
  EXPECT_EQ(dir.ReadFile("rcvd/1.MSG"), kept);
  struct stat st {};
  ASSERT_EQ(::stat(dir.Sub("rcvd/1.MSG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(Names("net", "*.MRV").empty());

  // Without "Received netmail" the copy stays in the netmail directory.
  gConfig.rcvdPath[0] = 0;
  ClearReplies();
  dir.WriteFile("net/7.MSG", request);
  ScanNetmailDirectory(false);
  std::size_t copies = 0;
  for (const Reply& r : Replies()) copies += (r.attribute & kMsgReceived) != 0 ? 1 : 0;
  EXPECT_EQ(copies, 1u);
  EXPECT_EQ(Replies().size(), 2u);
}

TEST_F(StoredRequest, StaysUntouchedWhenTheAreaMgrCannotStart) {
  ASSERT_EQ(plat::DeleteFile(dir.Sub("MORVO.AR")), 0);
  dir.MakeDir("MORVO.AR");
  const std::string request = RequestFile();
  dir.WriteFile("net/7.MSG", request);
  ScanNetmailDirectory(false);
  EXPECT_EQ(Names("net", "*"), (std::vector<std::string>{"7.MSG"}));
  EXPECT_EQ(dir.ReadFile("net/7.MSG"), request);
}

// The two halves of FinishStoredAreaMgrRequest around a kill: its commit
// record decides.
TEST_F(StoredRequest, ARunKilledAfterTheRecordIsFinishedByTheRecoveryBeforeItIsRunAgain) {
  SetJournalRunSources(&TosserJournalSources);
  const DuplicateSettings noDupes{false, false, dir.path()};
  for (const bool recorded : {false, true}) {
    SCOPED_TRACE(recorded ? "killed after the record" : "killed before the record");
    System({MgrArea("COOKING")}, {Downlink(kLink)});
    ClearReplies();
    ResetNetmailDirectoryState();
    ASSERT_EQ(RecoverFromJournal(dir.path(), noDupes), 0);
    ASSERT_EQ(JournalRunCommit("", true), 0);  // the run's first record
    dir.WriteFile("net/7.MSG", RequestFile());
    const std::string path = dir.Sub("net/7.MSG");
    ASSERT_EQ(ReadStoredMessage(7, *message), 0);
    ASSERT_EQ(ProcessAreaMgrRequest(*message), 0);
    if (recorded) {
      ASSERT_EQ(JournalRunCommit(path, true), 0);
    }
    AbandonJournalForTest();  // the kill

    // The next command: its recovery, then its netmail scan.
    Reload();
    ResetNetmailDirectoryState();
    ASSERT_EQ(RecoverFromJournal(dir.path(), noDupes), 0);
    EXPECT_EQ(plat::FileExists(path), !recorded);
    ScanNetmailDirectory(false);
    EXPECT_FALSE(plat::FileExists(path));
    ExpectAnsweredOnce();
    AbandonJournalForTest();
    ASSERT_EQ(plat::DeleteFile(dir.Sub("MORVO.JNL")), 0);
  }
}

}  // namespace
}  // namespace morvo::areamgr_test
