// The AreaMgr rescan on real tables, a real Hudson base and a real packet:
// the last messages of a board by its active count, dressed for the node,
// and the result lines in the reply files.
#include "tosser/scan/rescan_area.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/shared_buffers.h"
#include "msgbase/hudson/hudson_marks.h"
#include "msgbase/hudson/hudson_post.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "testing/packet_builder.h"
#include "tests/tosser/tables/tables_test_util.h"
#include "tosser/packets/packet_writer.h"

namespace morvo {
namespace {

using tables_test::Addr;
using tables_test::Area;
using tables_test::Node;

// Rescans areas for node 2:280/11 against files in a temporary directory: SetUp writes and loads
// the node and area tables, Post fills board 5 of a Hudson base, Rescan runs RescanArea and keeps
// its screen output, and Packets reads back what was written to the outbound directory. The order
// matters, as the configuration paths and shared buffers must be in place before tables are
// loaded, messages posted or packets written.
class RescanAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gConfig = ConfigRecord{};
    gConfig.akaList[0].address = Addr(2, 280, 1);
    dir.MakeDir("msgbase");
    dir.MakeDir("out");
    SetFixedText(gConfig.bbsPath, sizeof gConfig.bbsPath, dir.Sub("msgbase/"));
    SetFixedText(gConfig.outPath, sizeof gConfig.outPath, dir.Sub("out/"));
    ASSERT_TRUE(AllocateSharedBuffers());
    // Board 5 makes this a Hudson area, with both nodes connected. The JAM area below has a path
    // instead of a board and is the one that cannot be rescanned.
    AreaRecord hud = Area("HUD.ECHO", {Addr(2, 280, 10), Addr(2, 280, 11)});
    hud.board = 5;
    AreaRecord jam = Area("JAM.ECHO", {Addr(2, 280, 10)});
    SetFixedText(jam.jamPath, sizeof jam.jamPath, dir.Sub("msgbase/jam"));
    tables_test::WriteAreaFile(dir.path(), {hud, jam});
    tables_test::WriteNodeFile(dir.path(), {Node(Addr(2, 280, 10)), Node(Addr(2, 280, 11))});
    ::testing::internal::CaptureStdout();
    // Nodes are loaded before areas, because loading an area looks up the records of the nodes
    // connected to it.
    LoadNodeTable(TosserTables().nodes, dir.path());
    (void)LoadAreaTable(TosserTables(), dir.path(), &tables_test::RecordNetmail);
    (void)::testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    // The reverse of the loading order: the run nodes built with the areas point to records in the
    // node table.
    FreeAreaTable(TosserTables());
    FreeNodeTable(TosserTables().nodes);
    FreeSharedBuffers();
  }

  // Posts `count` messages "Msg 0" ... on board 5.
  void Post(int count) {
    HudsonOptions o;
    o.baseDir = dir.Sub("msgbase/");
    HudsonPostFiles files;
    ASSERT_EQ(OpenHudsonForPost(o, files), 0);
    auto m = std::make_unique<MessageRecord>();
    for (int n = 0; n < count; ++n) {
      // The same record is used for all messages, so it is cleared each time and nothing of the
      // message before is left in a field.
      std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
      SetFixedText(m->fromName, sizeof m->fromName, "Jo Writer");
      SetFixedText(m->toName, sizeof m->toName, "All");
      SetFixedText(m->subject, sizeof m->subject, "Msg " + std::to_string(n));
      SetFixedText(m->text, sizeof m->text, "Text " + std::to_string(n) + "\r * Origin: Here (2:280/1)\r");
      ASSERT_EQ(PostHudsonMessage(o, files, *m, 5, false), 0);
    }
    CloseHudsonForPost(files);
  }

  // The packets in the outbound directory.
  std::vector<testing::TestPacket> Packets() {
    std::vector<plat::DirEntry> found;
    (void)plat::FindFiles(dir.Sub("out"), "*.*", found);
    std::vector<testing::TestPacket> out;
    for (const plat::DirEntry& e : found) {
      testing::TestPacket p;
      EXPECT_EQ(testing::ReadTestPacket(dir.ReadFile("out/" + e.name), p), "") << e.name;
      out.push_back(p);
    }
    return out;
  }

  NodeRecord Requester() { return Node(Addr(2, 280, 11)); }

  // Returns the count from RescanArea: the number of messages sent, 0 for an area that cannot be
  // rescanned, -1 for an unknown tag. The screen output goes to `shown`, which holds the last
  // call's text.
  int Rescan(std::string_view tag, unsigned limit, plat::DosFile* reply1, plat::DosFile* reply2) {
    ::testing::internal::CaptureStdout();
    const int n = RescanArea(Requester(), tag, limit, reply1, reply2);
    shown = ::testing::internal::GetCapturedStdout();
    return n;
  }

  testing::TempDir dir;
  std::string shown;
};

TEST_F(RescanAreaTest, TheLastMessagesOfTheBoardGoToTheNode) {
  Post(26);
  // One of the last ten is deleted: it is no message, and one more before
  // it is sent instead.
  HudsonOptions o;
  o.baseDir = dir.Sub("msgbase/");
  HudsonMark gone;
  // Positions count from 0 and message numbers from 1, so both values mean "Msg 20", the 21st
  // message posted.
  gone.position = 20;
  gone.msgNum = 21;
  gone.kind = kHudsonMarkDelete;
  ASSERT_EQ(ApplyHudsonMarks(o, std::span<const HudsonMark>(&gone, 1), false), 0);
  plat::DosFile reply1, reply2;
  ASSERT_EQ(plat::DosFile::Open(dir.Sub("reply1"), plat::kOpenReadWrite | plat::kOpenCreate,
                                plat::Share::DenyNone, reply1),
            plat::kDosOk);
  // Text already in the reply file, to show that the result line is added after it and does not
  // replace it.
  ASSERT_TRUE(reply1.Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("Before\r"), 7)));

  EXPECT_EQ(Rescan("HUD.ECHO", 10, &reply1, nullptr), 10);
  EXPECT_NE(shown.find("Scanning for messages in area HUD.ECHO...\n"), std::string::npos) << shown;
  reply1.Close();
  EXPECT_EQ(dir.ReadFile("reply1"), "Before\rRescanned 10 messages in area HUD.ECHO\r");

  const std::vector<testing::TestPacket> packets = Packets();
  ASSERT_EQ(packets.size(), 1u);
  const testing::TestPacket& p = packets[0];
  // Node 10 is connected to the area as well, but a rescan is for the node that asked for it:
  // there is one packet, and it goes to node 11.
  EXPECT_EQ(p.header.destNode, 11);
  ASSERT_EQ(p.messages.size(), 10u);
  std::vector<std::string> subjects;
  for (const auto& m : p.messages) {
    subjects.push_back(m.subject);
    EXPECT_EQ(m.destNode, 11);
    // rfind with position 0 can match at the start only, so this checks how the text begins: the
    // AREA line, the RESCANNED mark, then the message.
    EXPECT_EQ(m.text.rfind("AREA:HUD.ECHO\r\x01RESCANNED\rText ", 0), 0u) << m.text;
    EXPECT_NE(m.text.find(" * Origin: Here (2:280/1)\rSEEN-BY: 280/1 10 11\r\x01PATH: 280/1\r"),
              std::string::npos)
        << m.text;
  }
  // The last ten of 26 would be 16 to 25. With 20 deleted the choice reaches back to 15, and the
  // messages go out oldest first.
  EXPECT_EQ(subjects, (std::vector<std::string>{"Msg 15", "Msg 16", "Msg 17", "Msg 18", "Msg 19",
                                                "Msg 21", "Msg 22", "Msg 23", "Msg 24", "Msg 25"}));
}

TEST_F(RescanAreaTest, OtherAreasAndTags) {
  Post(3);
  plat::DosFile reply;
  ASSERT_EQ(plat::DosFile::Open(dir.Sub("reply"), plat::kOpenReadWrite | plat::kOpenCreate,
                                plat::Share::DenyNone, reply),
            plat::kDosOk);
  // The refusal goes to the second reply file just as a result line would, even with no first one
  // given.
  EXPECT_EQ(Rescan("JAM.ECHO", 10, nullptr, &reply), 0);
  // Returns -1 and writes nothing: the reply compared below has no line for this call.
  EXPECT_EQ(Rescan("hud.echo", 10, &reply, nullptr), -1) << "the tag exactly";
  // The board holds 3 messages, fewer than the limit of 10, so all 3 are sent. The same file is
  // passed for both replies and so gets the line twice.
  EXPECT_EQ(Rescan("HUD.ECHO", 10, &reply, &reply), 3);
  reply.Close();
  EXPECT_EQ(dir.ReadFile("reply"),
            "Can't rescan pass-through or JAM area JAM.ECHO\r"
            "Rescanned 3 messages in area HUD.ECHO\rRescanned 3 messages in area HUD.ECHO\r");
}

}  // namespace
}  // namespace morvo
