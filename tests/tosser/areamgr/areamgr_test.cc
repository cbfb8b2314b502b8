// AreaMgr requests on a real system directory: who may ask, what the
// lines and commands do to the area file and the node record, the status
// report with its result lines, and the replies' kludges.
#include <string>
#include <vector>

#include "tests/tosser/areamgr/areamgr_test_util.h"
#include "tosser/areamgr/status_report.h"

namespace morvo::areamgr_test {
namespace {

// What the continuation saw of the last request.
struct Seen {
  bool called = false;
  bool help = false, list = false, query = false, unlinked = false;
  unsigned rescans = 0;
  std::vector<std::pair<std::string, int>> rescanLimits;  // tag, limit of added items
  std::string reportPath;
};
Seen gSeen;

// The values are copied out because the test looks at them after the run has returned. The rescan
// limits are appended, so a test has to assign a new Seen before each request or it would see the
// earlier ones too.
void Watch(AreaMgrRequest& r, MessageRecord&) {
  gSeen.called = true;
  gSeen.help = r.help;
  gSeen.list = r.list;
  gSeen.query = r.query;
  gSeen.unlinked = r.unlinked;
  gSeen.rescans = r.rescans;
  for (const MgrItem& i : r.items)
    if (i.result == MgrResult::Added) gSeen.rescanLimits.emplace_back(i.tag, i.rescanLimit);
  gSeen.reportPath = StatusReportPath(r.nodeReport);
}

// A fresh item gives the tag and its dots with no result words, and the caller supplies those with
// their leading blank. The expected lines thus follow ResultLine's own padding, while the wording
// is still spelled out in each test.
std::string Line(const char* tag, const char* result) {
  MgrItem item;
  SetFixedText(item.tag, sizeof item.tag, tag);
  std::string line = ResultLine(item);
  return line + result;
}

TEST(AreaMgrNames, TheFiveWordsInAnyCaseAfterBlanks) {
  struct Case { const char* to; bool mgr; };
  // The word only has to begin the name, so text after it is accepted, while a name that stops
  // short, such as "AreaFi", is not. Leading blanks are skipped but a tab is not, and a blank
  // inside the word breaks the match.
  const Case cases[] = {{"areafix", true},   {"AreaMgr", true},      {"   AreaMgr", true},
                        {"Morvo Robot", true}, {"EchoMgr", true},    {"AREALINK please", true},
                        {"Area Fix", false}, {"AreaFi", false},      {"Mor", false},
                        {"", false},         {"\tAreaFix", false},   {"SysOp", false}};
  for (const Case& c : cases) EXPECT_EQ(IsAreaMgrAddressee(c.to), c.mgr) << c.to;
}

TEST_F(AreaMgrTest, WhoMayAsk) {
  // The three nodes cover a password that is set, one set to empty, and one that the helper never
  // sets. The last two refuse in the same way: an empty password never matches, not even an empty
  // subject.
  System({MgrArea("COOKING")},
         {Downlink(kLink), Downlink(kOther, ""), tables_test::Node(Addr(2, 280, 12))});
  struct Case {
    const char* what;
    NodeAddress from;
    const char* subject;
    const char* replySubject;
    std::string text;  // part of the reply text
    const char* log;
  };
  const std::string footer = "\rUse %HELP in a message to Morvo for more information.\r\r";
  const Case cases[] = {
      {"not in the node file", Addr(2, 280, 99), "SECRET", "AreaMgr error report",
       "2:280/99 is not authorized to make AreaMgr requests.\rPlease contact Jo Sysop.\r",
       "Unauthorized AreaMgr request from node 2:280/99"},
      {"wrong password", kLink, "WRONG", "AreaMgr error report",
       "Your AreaMgr request contained a wrong password: 'WRONG'\r" + footer,
       "Bad AreaMgr request from 2:280/10"},
      {"no subject", kLink, "", "AreaMgr error report",
       "Your AreaMgr request contained a wrong password: ''\r", "Bad AreaMgr request"},
      {"an empty AreaMgr pwd refuses every request", kOther, "", "AreaMgr error report",
       "wrong password: ''", "Bad AreaMgr request from 2:280/11"},
      {"no AreaMgr pwd, a word in the subject", Addr(2, 280, 12), "anything",
       "AreaMgr error report", "wrong password: 'anything'", "Bad AreaMgr request"},
      {"the password's case does not count", kLink, "  secret", "Morvo AreaMgr status report",
       "Morvo AreaMgr status report for 2:280/10 on 2:280/1\r",
       "Accepted AreaMgr request from 2:280/10"},
  };
  // Every case asks for the same area, so a refused request that still changed the file would show
  // up in the link list after the loop. The accepted case is the last one.
  for (const Case& c : cases) {
    ClearReplies();
    ASSERT_EQ(Run(c.subject, "+COOKING\r", c.from), 0) << c.what;
    const Reply r = OnlyReply();
    EXPECT_EQ(r.subject, c.replySubject) << c.what;
    EXPECT_TRUE(Has(r.text, c.text)) << c.what << "\n" << r.text;
    EXPECT_EQ(r.from, "Morvo AreaMgr") << c.what;
    // Even a node that is not in the node file gets its refusal sent back to the address it wrote
    // from.
    EXPECT_EQ(r.destNode, c.from.node) << c.what;
    EXPECT_TRUE(Has(Log(), c.log)) << c.what;
  }
  // Only the accepted request connected the node; the unknown node got "SysOp".
  EXPECT_EQ(Links(0), (std::vector<NodeAddress>{kLink}));
  ClearReplies();
  ASSERT_EQ(Run("SECRET", "+COOKING\r", Addr(2, 280, 99)), 0);
  // The request does carry a sender's name, but the reply to an unknown node does not use it.
  EXPECT_EQ(OnlyReply().to, "SysOp");
}

TEST_F(AreaMgrTest, SubjectSwitchesAndListingRequestsReachTheContinuation) {
  System({MgrArea("COOKING")}, {Downlink(kLink)});
  SetAreaMgrContinuation(&Watch);
  struct Case { const char* subject; const char* text; bool help, list, query, unlinked; };
  // A subject switch is one letter after - or /, in either case, so -LIST is ignored as a whole
  // instead of being read as -L. Commands need their exact word: %QUERYX sets nothing, but words
  // after %LIST do no harm. Switches and commands add up, as the last case shows with -u and
  // %LIST.
  const Case cases[] = {
      {"secret -L", "", false, true, false, false},
      {"secret /q", "", false, false, true, false},
      {"secret -LIST", "", false, false, false, false},
      {"secret", "%HELP\r%UNLINKED\r%QUERYX\r", true, false, false, true},
      {"secret -u", "%LIST extra words\r", false, true, false, true},
  };
  for (const Case& c : cases) {
    // A flag left from the case before would hide a continuation that was not called, so the
    // record is cleared first.
    gSeen = Seen{};
    ASSERT_EQ(Run(c.subject, c.text), 0);
    ASSERT_TRUE(gSeen.called) << c.subject;
    EXPECT_EQ(gSeen.help, c.help) << c.subject;
    EXPECT_EQ(gSeen.list, c.list) << c.subject;
    EXPECT_EQ(gSeen.query, c.query) << c.subject;
    EXPECT_EQ(gSeen.unlinked, c.unlinked) << c.subject;
  }
  // The continuation gets the report while it is a temporary file.
  EXPECT_TRUE(Has(gSeen.reportPath, ".MRV")) << gSeen.reportPath;
  // An error report has no continuation.
  gSeen = Seen{};
  // With a wrong password the text is not acted on, so %LIST must not reach the continuation.
  ASSERT_EQ(Run("wrong", "%LIST\r"), 0);
  EXPECT_FALSE(gSeen.called);
}

TEST_F(AreaMgrTest, CommandsChangeTheNodeAndSayHowInTheReport) {
  System({MgrArea("COOKING")}, {Downlink(kLink)});
  struct Case {
    const char* what;
    std::uint16_t off;          // mgrOptions bits switched off
    std::string lines;
    std::vector<std::string> report;  // lines the report holds
    std::vector<std::string> absent;  // and does not hold
    const char* password;       // the node's AreaMgr pwd afterwards
    bool active;
    std::uint8_t archiver;
    const char* log;            // a log line, "" none
  };
  // The cases run in order on one node and build on each other, so each row states the node after
  // all rows up to it. A new password stops at the first punctuation and is stored in upper case,
  // which leaves six letters of the second case and makes it the password of every later row.
  // Moving or removing a row means checking the expected values below it.
  const Case cases[] = {
      {"a password of four letters", 0, "%PASSWORD abcd\r",
       {"AreaMgr pwd : new password ignored (should be at least 5 characters long)\r"}, {},
       "SECRET", true, kArcZip, ""},
      {"six letters and punctuation", 0, "%PASSWORD newpwd!xyz\r",
       {"AreaMgr pwd : new password accepted\r"}, {}, "NEWPWD", true, kArcZip, ""},
      {"%PASSIVE alone", 0, "%PASSIVE\r", {"Node status : PASSIVE (new setting)\r"}, {},
       "NEWPWD", false, kArcZip, ""},
      {"%ACTIVE", 0, "%ACTIVE\r", {"Node status : ACTIVE (new setting)\r"}, {}, "NEWPWD", true,
       kArcZip, ""},
      {"%PASSIVE with text after it", 0, "%PASSIVE for a while, please\r",
       {"Node status : PASSIVE (new setting)\r"}, {}, "NEWPWD", false, kArcZip, ""},
      {"%ACTIVE again", 0, "%ACTIVE\r", {"Node status : ACTIVE (new setting)\r"}, {}, "NEWPWD",
       true, kArcZip, ""},
      {"%PASSIVES is no command", 0, "%PASSIVES\r", {"Node status : ACTIVE\r"},
       {"(new setting)"}, "NEWPWD", true, kArcZip, "Bad command: \"PASSIVES\""},
      {"%PASSIVE switched off", kMgrAllowActive, "%PASSIVE\r", {}, {"Node status"}, "NEWPWD",
       true, kArcZip, "Bad command: \"PASSIVE\""},
      {"%NOTIFY ON", 0, "%NOTIFY ON\r", {"Notify      : ON (new setting)\r"}, {}, "NEWPWD", true,
       kArcZip, ""},
      {"compression by command", 0, "%COMPRESSION ARJ\r",
       {"Compression : arj a -e -y (new setting)\r- available : ZIP ARJ\r"}, {}, "NEWPWD", true,
       kArcArj, ""},
      {"compression without a command", 0, "%COMPRESSION rar\r",
       {"Compression : arj a -e -y (requested program unknown or not available)\r"}, {},
       "NEWPWD", true, kArcArj, ""},
      {"compression shown after the last slash", 0, "%COMPRESSION ZIP\r",
       {"Compression : zip -j -q (new setting)\r"}, {}, "NEWPWD", true, kArcZip, ""},
      {"a password switched off shows no value", kMgrAllowPassword, "%PASSWORD hunter2\r",
       {}, {"AreaMgr pwd"}, "NEWPWD", true, kArcZip, "Bad command: \"PASSWORD\""},
      {"a password command in another form shows no value", 0, "%PASSWORD:hunter2\r", {},
       {"AreaMgr pwd"}, "NEWPWD", true, kArcZip, "Bad command: \"PASSWORD\""},
      {"an empty %PKTPWD clears the packet password", 0, "%PKTPWD\r",
       {"Packet pwd  : new password accepted\r"}, {}, "NEWPWD", true, kArcZip, ""},
      {"a format in a command is data", 0, "%%n%s%s\r", {}, {}, "NEWPWD", true, kArcZip,
       "Bad command: \"%N%S%S\""},
  };
  // This refers to the record in the loaded table, so it must be taken after System, which frees
  // the old table. The packet password is set here so that the last but one case has something to
  // clear.
  NodeRecord& node = TosserTables().nodes.records[0];
  SetFixedText(node.packetPwd, sizeof node.packetPwd, "PKTPW");
  const std::uint16_t all = gConfig.mgrOptions;
  for (const Case& c : cases) {
    ClearReplies();
    // Each case starts from the full set of permissions and takes away only its own bits, so a
    // command switched off in one row works again in the next.
    gConfig.mgrOptions = static_cast<std::uint16_t>(all & ~c.off);
    // The subject must hold the password as it is now, not the one the node began with, or every
    // case after the second would be refused.
    const std::string password = node.password;  // it may have changed
    ASSERT_EQ(Run(password, c.lines), 0) << c.what;
    const std::vector<Reply> replies = Replies();
    ASSERT_FALSE(replies.empty());
    const std::string& text = replies.back().text;
    for (const std::string& part : c.report) EXPECT_TRUE(Has(text, part)) << c.what << "\n" << text;
    for (const std::string& part : c.absent) EXPECT_FALSE(Has(text, part)) << c.what << "\n" << text;
    EXPECT_STREQ(node.password, c.password) << c.what;
    EXPECT_EQ((node.options & kNodeActive) != 0, c.active) << c.what;
    EXPECT_EQ(node.archiver, c.archiver) << c.what;
    if (*c.log != 0) {
      EXPECT_TRUE(Has(Log(), c.log)) << c.what;
    }
    EXPECT_TRUE(Has(text, "\rUse %HELP in a message to Morvo for more information.\r\r"));
  }
  EXPECT_STREQ(node.packetPwd, "");
  // No log line shows a password.
  for (const char* secret : {"SECRET", "NEWPWD", "HUNTER2", "PKTPW"})
    EXPECT_FALSE(Has(Log(), secret)) << secret;
  // What changed reached the node file.
  const NodeRecord saved = SavedNode(kLink);
  EXPECT_STREQ(saved.password, "NEWPWD");
  EXPECT_EQ(saved.archiver, kArcZip);
  EXPECT_TRUE(saved.options & kNodeNotify);
  EXPECT_STREQ(saved.packetPwd, "");
}

TEST_F(AreaMgrTest, AreaLinesAndTheirResults) {
  // The node may see groups A and B; HIDDEN is in group C.
  const std::vector<AreaRecord> areas = {
      MgrArea("COOKING"),
      MgrArea("FISHING", {kLink}),
      MgrArea("GARDEN", {}, 0x2),
      MgrArea("HIDDEN", {}, 0x4),
      MgrArea("LOCALFIX", {}, 0x1, kAreaActive | kAreaLocal | kAreaAreaFix),
      MgrArea("NOFIX", {}, 0x1, kAreaActive),
      MgrArea("NOFIXOFF", {}, 0x1, 0),
      MgrArea("SLEEPY", {}, 0x1, kAreaAreaFix),
  };
  struct Case {
    const char* what;
    std::string lines;
    std::vector<std::string> results;  // result lines, in tag order
  };
  // One tag gives one result line, and the last request for it decides: + then - ends as not
  // active, and -COOKING before %ALL ends as added. A tag with no area is "not available" on a
  // connect but "not found" on a disconnect. An area outside the node's groups also reads "not
  // found", so the reply does not tell the node that it exists. "Not allowed" is for a visible
  // area without the AreaFix option.
  const Case cases[] = {
      {"connect, already, disconnect", "+cooking\rFISHING\r-garden\r",
       {Line("COOKING", " added"), Line("FISHING", " already active"), Line("GARDEN", " not active")}},
      {"not found versus not active", "-HIDDEN\r+HIDDEN\r-COOKING\r",
       {Line("COOKING", " not active"), Line("HIDDEN", " not found")}},
      {"not allowed, active or not; AreaFix areas not open", "NOFIX\r-NOFIXOFF\rSLEEPY\rLOCALFIX\r",
       {Line("LOCALFIX", " not found"), Line("NOFIX", " not allowed"),
        Line("NOFIXOFF", " not allowed"), Line("SLEEPY", " not found")}},
      {"no area: prose and a disconnect", "Please connect me\r-NOSUCH\r",
       {Line("NOSUCH", " not found"), Line("PLEASE", " not available")}},
      {"%ALL then -COOKING", "%ALL\r-COOKING\r",
       {Line("COOKING", " not active"), Line("FISHING", " already active"),
        Line("GARDEN", " added")}},
      {"-COOKING then %ALL", "-COOKING\r%+ALL\r",
       {Line("COOKING", " added"), Line("FISHING", " already active"), Line("GARDEN", " added")}},
      {"%-ALL", "%-ALL\r", {Line("COOKING", " not active"), Line("FISHING", " removed"),
                           Line("GARDEN", " not active")}},
      {"+ then - for one tag", "+COOKING\r-COOKING\r", {Line("COOKING", " not active")}},
      {"wildcards and unusable bytes are no tags", "+CO*KING\rCO?KING\rCOOK\"ING\r+COOK\xE9\r", {}},
      {"a tag is cut at 50, a line at its first blank", "+" + std::string(60, 'X') + "\r",
       {Line(std::string(50, 'X').c_str(), " not available")}},
      {"a format in a tag is data", "+%S%S%S\r-%n\r",
       {Line("%N", " not found"), Line("%S%S%S", " not available")}},
  };
  for (const Case& c : cases) {
    // The files are written anew for each case, because the results depend on the links, and a
    // connect in one case would turn "added" into "already active" in the next.
    System(areas, {Downlink(kLink)});
    ClearReplies();
    ASSERT_EQ(Run("SECRET", c.lines), 0) << c.what;
    const std::string text = OnlyReply().text;
    std::vector<std::string> got;
    // The search goes on from one past the CR that was found, and not from past the whole line,
    // because the CR that ends one result line also starts the match for the next. In "\r- X\r-
    // Y\r" the first match is at 0 and gives "- X", and the second is at 4.
    for (std::size_t at = text.find("\r- "); at != std::string::npos; at = text.find("\r- ", at + 1))
      got.push_back(text.substr(at + 1, text.find('\r', at + 1) - at - 1));
    // "- available :" is no result line.
    got.erase(std::remove_if(got.begin(), got.end(),
                             [](const std::string& l) { return l.rfind("- available", 0) == 0; }),
              got.end());
    // The whole list is compared, so an extra line, a missing one or a different order fails as
    // well as a wrong result.
    EXPECT_EQ(got, c.results) << c.what << "\n" << text;
    // With no usable tag the heading is left out too, instead of standing over an empty list.
    EXPECT_EQ(Has(text, "\rResult of requested mutations:\r"), !c.results.empty()) << c.what;
    for (const std::string& l : c.results) EXPECT_TRUE(Has(Log(), l)) << c.what << ": " << l;
  }
  // The last request left FISHING disconnected; the one before connected
  // COOKING and GARDEN again, and a connect keeps the list in order.
  System(areas, {Downlink(kLink), Downlink(Addr(1, 1, 1)), Downlink(Addr(2, 280, 5)),
                 Downlink(Addr(2, 280, 12, 1))});
  // The area file is replaced after the tables were loaded, so the links that the next checks
  // expect can only come from the file.
  tables_test::WriteAreaFile(
      dir.path(), {MgrArea("COOKING", {Addr(1, 1, 1), Addr(2, 280, 5), Addr(2, 280, 12, 1)})});
  ASSERT_EQ(Run("SECRET", "+COOKING\r"), 0);
  // The new link goes between nodes 5 and 12, and not at the end.
  EXPECT_EQ(Links(0), (std::vector<NodeAddress>{Addr(1, 1, 1), Addr(2, 280, 5), kLink,
                                                Addr(2, 280, 12, 1)}));
  // Now node 5 is the one that asks, so only its own link goes and the others close up without
  // changing places.
  ASSERT_EQ(Run("SECRET", "-COOKING\r", Addr(2, 280, 5)), 0);
  EXPECT_EQ(Links(0), (std::vector<NodeAddress>{Addr(1, 1, 1), kLink, Addr(2, 280, 12, 1)}));
}

TEST_F(AreaMgrTest, AFullLinkListLosesNoNode) {
  std::vector<NodeAddress> full;
  // Nodes 100 to 163 take all 64 places, and the asking node is not among them.
  for (std::uint16_t n = 0; n < 64; ++n) full.push_back(Addr(2, 280, static_cast<std::uint16_t>(100 + n)));
  System({MgrArea("COOKING", full), MgrArea("FISHING")}, {Downlink(kLink)});
  ASSERT_EQ(Run("SECRET", "+COOKING\r+FISHING\r"), 0);
  const std::string text = OnlyReply().text;
  EXPECT_TRUE(Has(text, Line("COOKING", " not added (link list full)"))) << text;
  EXPECT_TRUE(Has(text, Line("FISHING", " added"))) << text;
  // The refused connect must not push out or overwrite an existing link. The request still goes on
  // to its second line, and FISHING is the one area counted below.
  EXPECT_EQ(Links(0), full);
  EXPECT_TRUE(Has(text, "\rYou are connected to 1 area.\r"));
}

TEST_F(AreaMgrTest, ManyResultLinesAndUnlistedTagsContinueInASecondMessage) {
  System({MgrArea("COOKING")}, {Downlink(kLink)});
  std::string lines;
  // The first 128 tags get items of their own. UNK129 and UNK200 both fall into the one shared
  // item, which makes 129 result lines, one more than a message takes.
  for (int i = 1; i <= 129; ++i) {
    char tag[24];
    std::snprintf(tag, sizeof tag, "UNK%03d\r", i);
    lines += tag;
  }
  lines += "UNK200\r";  // one more beyond the 128 unlisted tags: the same item
  ASSERT_EQ(Run("SECRET", lines), 0);
  const std::vector<Reply> replies = Replies();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].subject, "Morvo AreaMgr status report");
  EXPECT_TRUE(Has(replies[0].text, Line("UNK128", " not available") +
                                       "\r\r*** Listing is continued in the next message ***\r"))
      << replies[0].text;
  // The connection count and the node's settings come once, after the last result line, so the
  // first message must not hold them.
  EXPECT_FALSE(Has(replies[0].text, "You are"));
  EXPECT_EQ(replies[1].subject, "Morvo AreaMgr confirmation report for 2:280/10 (continued)");
  const std::string pid = "\x01PID: MorvoX 1.02\r";
  // The kludges before the PID line include a MSGID that differs from run to run, so the exact
  // comparison starts behind them.
  const std::size_t body = replies[1].text.find(pid);
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(replies[1].text.substr(body + pid.size()),
            "*** Following list is a continuation of the previous message ***\r\r" +
                Line("[unknown area]", " not available") +
                "\r\rYou are not connected to any areas.\r\rNode status : ACTIVE\r"
                "Notify      : OFF\rCompression : zip -j -q\r- available : ZIP ARJ\r"
                "\rUse %HELP in a message to Morvo for more information.\r\r");
  EXPECT_FALSE(Has(replies[1].text, "UNK129"));
}

TEST_F(AreaMgrTest, RequestText) {
  System({MgrArea("COOKING"), MgrArea("FISHING"), MgrArea("GARDEN")},
         {Downlink(kLink), Downlink(kOther, "OTHER"), Downlink(Addr(2, 280, 12), "MAINT")});
  // The right is set on the loaded record of node 12, after System, since loading the tables again
  // would lose it.
  TosserTables().nodes.records[2].options |= kNodeRemoteMaint;
  struct Case {
    const char* what;
    NodeAddress from;
    const char* password;
    std::string text;
    std::vector<std::pair<int, std::string>> replies;  // destination node, part of the text
    const char* log;
  };
  // The cases share one system, and the last one needs the first: COOKING is "already active"
  // there only because the first case connected it. A refused %FROM stops the whole request, so
  // the +COOKING before it gives no result. Remote maintenance sends two replies, first to the
  // node that was changed and then to the one that asked.
  const Case cases[] = {
      {"%FROM at the very first character is not taken", kLink, "SECRET",
       "%FROM 2:280/11\r+COOKING\r",
       {{10, "Morvo AreaMgr status report for 2:280/10 on 2:280/1\r\rResult"}},
       "Accepted AreaMgr request from 2:280/10"},
      {"no remote maintenance right", kLink, "SECRET", "+COOKING\r%FROM 2:280/11\r",
       {{10, "Illegal attempt to perform remote maintenance by 2:280/10\r"}},
       "Illegal attempt to perform remote maintenance by 2:280/10"},
      {"a FROM node not in the node file", Addr(2, 280, 12), "MAINT", "x\r%from 2:280/99\r",
       {{12, "Invalid AreaMgr request: 2:280/99 is not listed in Node Manager\r"}},
       "Invalid AreaMgr request: 2:280/99 is not listed in Node Manager"},
      {"a bad FROM address", Addr(2, 280, 12), "MAINT", "x\r%FROM 280/11\r",
       {{12, "Bad FROM node used\r"}}, "Bad FROM node used"},
      {"remote maintenance", Addr(2, 280, 12), "MAINT", "+FISHING\r%FROM 2:280/11\r",
       {{11, "for 2:280/11 on 2:280/1\rRemote maintenance performed by 2:280/12\r"},
        {12, "Remote maintenance performed by 2:280/12\r"}},
       "- doing remote maintenance for 2:280/11"},
      {"lines after --- and ... are ignored; soft CRs split lines", kLink, "SECRET",
       "+COOKING\x8D+GARDEN\n\r--- tear\r+FISHING\r",
       {{10, Line("COOKING", " already active") + "\r" + Line("GARDEN", " added") + "\r\rYou are"}},
       ""},
  };
  for (const Case& c : cases) {
    ClearReplies();
    ASSERT_EQ(Run(c.password, c.text, c.from), 0) << c.what;
    const std::vector<Reply> replies = Replies();
    // The loop below uses the same index for both lists, so a different count has to end the test
    // here.
    ASSERT_EQ(replies.size(), c.replies.size()) << c.what;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      EXPECT_EQ(replies[i].destNode, c.replies[i].first) << c.what;
      EXPECT_TRUE(Has(replies[i].text, c.replies[i].second)) << c.what << "\n" << replies[i].text;
    }
    if (*c.log != 0) {
      EXPECT_TRUE(Has(Log(), c.log)) << c.what;
    }
  }
  // Remote maintenance connected the FROM node, not the one that asked.
  EXPECT_EQ(Links(1), (std::vector<NodeAddress>{kOther}));
}

TEST_F(AreaMgrTest, RepliesCarryTheAttributesAndKludgesOfTheirNode) {
  gConfig.akaList[0].fakeNet = 9999;
  // This is point 5 of our own node. In the fakenet form its address becomes net 9999, node 5: the
  // fake net replaces the real one and the point number stands as the node. No TOPT kludge is then
  // needed to name the point.
  NodeRecord point = Downlink(Addr(2, 280, 1, 5));
  point.capability = kCapabilityStoneAge;
  std::vector<NodeRecord> nodes = {Downlink(kLink), point};
  nodes[0].outStatus = 3;  // Hold/Direct
  System({MgrArea("COOKING")}, nodes);
  struct Case {
    const char* what;
    NodeAddress from;
    std::uint16_t keep;
    std::string msgid;  // "" none
    std::uint16_t attribute;
    std::vector<std::string> kludges;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"Kill/Sent without Keep receipts; Hold and FLAGS DIR", kLink, 0, "2:280/10 1234abcd",
       kMsgPrivate | kMsgLocal | kMsgKillSent | kMsgHold,
       {"\x01INTL 2:280/10 2:280/1\r\x01" "FLAGS DIR\r\x01MSGID: 2:280/1 ",
        "\r\x01REPLY: 2:280/10 1234abcd\r\x01PID: MorvoX 1.02\rMorvo AreaMgr status report"},
       {"TOPT", "FMPT"}},
      {"Keep receipts; no MSGID, no REPLY", kLink, kMgrKeepReceipts, "",
       kMsgPrivate | kMsgLocal | kMsgHold, {"\x01PID: MorvoX 1.02\r"}, {"REPLY"}},
      {"a Stone Age point gets the fakenet form", Addr(2, 280, 1, 5), 0, "",
       kMsgPrivate | kMsgLocal | kMsgKillSent, {"\x01INTL 2:9999/5 2:280/1\r"}, {"TOPT", "FLAGS"}},
  };
  for (const Case& c : cases) {
    ClearReplies();
    // Only the receipts bit is replaced, so the command permissions from the fixture stay, and a
    // bit set by one case does not reach the next.
    gConfig.mgrOptions = static_cast<std::uint16_t>((gConfig.mgrOptions & ~kMgrKeepReceipts) | c.keep);
    std::string text = "+COOKING\r";
    // The MSGID kludge stands before the request lines, and the reply is expected to quote it in
    // its REPLY kludge.
    if (!c.msgid.empty()) text = "\x01MSGID: " + c.msgid + "\r" + text;
    ASSERT_EQ(Run("SECRET", text, c.from), 0) << c.what;
    const Reply r = OnlyReply();
    // The attribute is compared as a whole, so with Keep receipts set a leftover Kill/Sent bit
    // fails the case.
    EXPECT_EQ(r.attribute, c.attribute) << c.what;
    EXPECT_EQ(r.to, "Lou Link") << c.what;
    for (const std::string& k : c.kludges) EXPECT_TRUE(Has(r.text, k)) << c.what << "\n" << r.text;
    for (const std::string& k : c.absent) EXPECT_FALSE(Has(r.text, k)) << c.what << "\n" << r.text;
  }
}

TEST_F(AreaMgrTest, FifteenHundredAreasAreEveryOneAnswered) {
  // Areas in file order; the group of the first half is B, so the first
  // 1,024 are visited B last, and the 476 after them in file order.
  std::vector<AreaRecord> areas;
  // The count is well over 1,024 so that both parts of the area pass are used, and the group
  // changes at 750, inside the first part.
  for (int i = 0; i < 1500; ++i) {
    char tag[24];
    std::snprintf(tag, sizeof tag, "AREA%04d", i);
    areas.push_back(MgrArea(tag, {}, i < 750 ? 0x2 : 0x1));
  }
  System(areas, {Downlink(kLink)});
  // Lines AREA<from> ... AREA<to - 1>, each after `sign`; the text of all
  // replies of the request.
  auto request = [this](int from, int to, const char* sign) {
    std::string lines;
    for (int i = from; i < to; ++i) {
      char tag[24];
      std::snprintf(tag, sizeof tag, "AREA%04d\r", i);
      lines += sign;
      lines += tag;
    }
    ClearReplies();
    // EXPECT is used because the ASSERT macros return without a value, and this lambda returns a
    // string.
    EXPECT_EQ(Run("SECRET", lines), 0);
    std::string all;
    for (const Reply& r : Replies()) all += r.text;
    return all;
  };
  // The areas are connected in two requests of 750, since a single request for all 1,500 would go
  // over the limit of 1,024 items. An empty sign means connect, the same as +.
  for (int half = 0; half < 2; ++half) {
    const std::string all = request(half * 750, half * 750 + 750, "");
    std::size_t added = 0;
    for (std::size_t at = all.find(" added\r"); at != std::string::npos; at = all.find(" added\r", at + 1))
      ++added;
    EXPECT_EQ(added, 750u);
    // 750 / 128 is 5 full messages with 110 lines left for a sixth. The replies are still in the
    // directory, because only the next request clears them.
    EXPECT_EQ(Replies().size(), 6u);  // 750 lines, 128 to a message
  }
  EXPECT_TRUE(Has(Replies().back().text, "\rYou are connected to 1500 areas.\r"));
  // The areas checked are the first and last of the file and the two on either side of the 1,024
  // boundary.
  for (unsigned n : {0u, 1023u, 1024u, 1499u}) EXPECT_EQ(Links(n), (std::vector<NodeAddress>{kLink})) << n;
  // At most 1,024 items: the lines after them are ignored.
  const std::string all = request(0, 1030, "-");
  EXPECT_TRUE(Has(all, "- AREA1023 ................................ removed\r"));
  EXPECT_FALSE(Has(all, "- AREA1024 "));
  EXPECT_TRUE(Has(all, "\rYou are connected to 476 areas.\r"));
}

TEST_F(AreaMgrTest, AnAreaFileThatCannotBeOpenedLeavesTheRequestAlone) {
  System({MgrArea("COOKING")}, {Downlink(kLink)});
  ASSERT_EQ(plat::DeleteFile(dir.Sub("MORVO.AR")), 0);
  // A directory with the file's name makes the open fail while the name still exists.
  dir.MakeDir("MORVO.AR");
  // The request is filled and processed in separate steps, so that a copy of the record can be
  // taken between them and nothing is committed afterwards.
  Request("SECRET", "+COOKING\r");
  // The length is given, so the copy holds every byte of the record and does not end at the first
  // zero.
  const std::string before(reinterpret_cast<const char*>(message.get()), sizeof *message);
  EXPECT_EQ(ProcessAreaMgrRequest(*message), -1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.get()), sizeof *message), before);
  EXPECT_TRUE(Has(Log(), "AreaMgr: Can't open file Morvo.Ar for input"));
  EXPECT_TRUE(Replies().empty());
  // No reply was stored, and no temporary message is left that a later commit could turn into one.
  EXPECT_TRUE(TemporaryMessagePaths().empty());
}

}  // namespace
}  // namespace morvo::areamgr_test
