// SortAndLink on real bases: the order, numbers and chains it leaves, the
// index files it writes, the subject cache, random bases against a plain
// one-by-one insertion and backward search, and the link rewrite in place.
#include "msgbase/hudson/hudson_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/hudson_date.h"
#include "common/text_lines.h"
#include "hudson_builder.h"
#include "msgbase/hudson/hudson_records.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

using testing::HeaderAt;
using testing::SnapshotBase;

// One message of a test base; `from` names it in the expectations.
struct Msg {
  // Build also derives the recipient and the text from this name, so a header found after the sort
  // leads back to its message.
  std::string from;
  // With the defaults two messages tie on board, subject, date and time, so a case states only
  // what sets its messages apart.
  unsigned board = 1;
  std::string subject = "Test";
  std::string time = "12:00";
  std::string date = "03-15-26";
  std::uint8_t attr = 0;
};

// The links hold message numbers, not file positions, and 0 stands for no neighbour: {"B", 4, 3,
// 5} is message 4 between 3 and 5.
struct Expect {
  std::string from;
  std::uint16_t number, prev, next;
};

// The division drops a partial record at the end, so the size of the result counts whole headers
// only.
std::vector<HudsonHeader> Headers(const std::string& image) {
  std::vector<HudsonHeader> out;
  for (std::size_t k = 0; k < image.size() / kHudsonHeaderSize; ++k) out.push_back(HeaderAt(image, k));
  return out;
}

// The field starts with a length byte and has no terminator to rely on, so the string is built
// from the count.
std::string FromOf(const HudsonHeader& h) {
  return std::string(reinterpret_cast<const char*>(h.whoFrom + 1), h.whoFrom[0]);
}

// A test calls Build, then Sort, then After. Build only adds to `base`, so a test that builds
// twice has to replace the builder in between.
class HudsonSort : public ::testing::Test {
 protected:
  void SetUp() override { options.baseDir = dir.path(); }
  // Sort hands the console the address of a local string; the capture must not outlive it, even
  // when Sort is left by an exception.
  void TearDown() override { plat::SetConsoleCapture(nullptr, false); }

  // `old` messages on board 5 numbered 1 to `old`, then `fresh` in file
  // order with the numbers after them; written as the real base.
  void Build(unsigned old, const std::vector<Msg>& fresh) {
    for (unsigned k = 0; k < old; ++k) {
      testing::BuiltMessage m;
      m.board = 5;
      m.whoFrom = "old" + std::to_string(k);
      m.subject = "Old";
      base.Add(m);
    }
    for (const Msg& m : fresh) {
      base.Add({.board = m.board, .msgAttr = m.attr, .text = m.from + "\r", .whoTo = "To " + m.from,
                .whoFrom = m.from, .subject = m.subject, .date = m.date, .time = m.time});
    }
    base.Write(dir.path(), ".BBS");
  }
  // Runs the sort with the console captured; returns what it showed.
  std::string Sort(std::uint32_t baseSize, bool afterUpdate = false) {
    // The flush comes before the capture is taken away, so that output still pending ends up in
    // `shown`.
    std::string shown;
    plat::SetConsoleCapture(&shown, false);
    SortAndLink(options, baseSize, afterUpdate);
    plat::FlushConsole();
    plat::SetConsoleCapture(nullptr, false);
    return shown;
  }
  // Reads the file again on each call, so the checks see what reached the disk.
  std::vector<HudsonHeader> After() const { return Headers(dir.ReadFile("MSGHDR.BBS")); }

  ::morvo::testing::TempDir dir;
  HudsonOptions options;
  testing::HudsonBuilder base;
};

TEST_F(HudsonSort, PartEdgeCases) {
  // The three switches go straight into the options; a case with `link` off expects 0 in both
  // links.
  struct Case {
    const char* what;
    unsigned old;
    std::vector<Msg> fresh;
    bool sort, useSubject, link;
    std::vector<Expect> expected;  // the headers after the old ones, in file order
  };
  // New numbers go on from the last old header: after 100 old messages the sorted B, A and C get
  // 101, 102 and 103. In the last case C and D share a subject on board 201 and still stay
  // unlinked, because chains are made for boards 1 to 200.
  const Case cases[] = {
      {"new messages by time after 100 old ones",
       100,
       {{.from = "A", .board = 5, .time = "10:00"},
        {.from = "B", .board = 5, .time = "09:00"},
        {.from = "C", .board = 5, .time = "11:00"}},
       true, false, false,
       {{"B", 101, 0, 0}, {"A", 102, 0, 0}, {"C", 103, 0, 0}}},
      // SubjectCrc("TEST") is below SubjectCrc("OTHER").
      {"with Use subject the two Test messages stay together",
       0,
       {{.from = "A", .subject = "Re: Test", .time = "10:00"},
        {.from = "B", .subject = "Other", .time = "09:00"},
        {.from = "C", .subject = "Test", .time = "08:00"}},
       true, true, false,
       {{"C", 1, 0, 0}, {"A", 2, 0, 0}, {"B", 3, 0, 0}}},
      {"board 3 before board 7 whatever the dates",
       0,
       {{.from = "A", .board = 7, .time = "08:00"}, {.from = "B", .board = 3, .time = "10:00"}},
       true, false, false,
       {{"B", 1, 0, 0}, {"A", 2, 0, 0}}},
      {"a chain of three in position order",
       2,
       {{.from = "A", .subject = "Test"},
        {.from = "B", .subject = "Re: Test"},
        {.from = "C", .subject = "Re: Re: Test"}},
       false, false, true,
       {{"A", 3, 0, 4}, {"B", 4, 3, 5}, {"C", 5, 4, 0}}},
      {"sorted first, then linked by the new numbers",
       0,
       {{.from = "A", .subject = "Re: Test", .time = "10:00"},
        {.from = "B", .subject = "Test", .time = "09:00"}},
       true, false, true,
       {{"B", 1, 0, 2}, {"A", 2, 1, 0}}},
      {"equal subjects on two boards are not linked",
       0,
       {{.from = "A", .board = 1}, {.from = "B", .board = 2}, {.from = "C", .board = 201},
        {.from = "D", .board = 201}},
       false, false, true,
       {{"A", 1, 0, 0}, {"B", 2, 0, 0}, {"C", 3, 0, 0}, {"D", 4, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one directory and one fixture, so the capture is cleared and the builder
    // replaced by hand; otherwise the messages of the case before would be written again.
    TearDown();
    base = testing::HudsonBuilder();
    Build(c.old, c.fresh);
    const auto before = SnapshotBase(dir.path(), ".BBS");
    options.sortNew = c.sort;
    options.useSubject = c.useSubject;
    options.updateReplyChains = c.link;
    Sort(c.old);
    const std::vector<HudsonHeader> after = After();
    ASSERT_EQ(after.size(), c.old + c.fresh.size());
    // Headers below the old count must keep both their place and their number, even where the new
    // ones are sorted.
    for (unsigned k = 0; k < c.old; ++k) {
      EXPECT_EQ(after[k].msgNum, k + 1);
      EXPECT_EQ(FromOf(after[k]), "old" + std::to_string(k));
    }
    for (std::size_t k = 0; k < c.expected.size(); ++k) {
      const HudsonHeader& h = after[c.old + k];
      EXPECT_EQ(FromOf(h), c.expected[k].from) << k;
      EXPECT_EQ(h.msgNum, c.expected[k].number) << k;
      EXPECT_EQ(h.prevReply, c.expected[k].prev) << k;
      EXPECT_EQ(h.nextReply, c.expected[k].next) << k;
    }
    const auto now = SnapshotBase(dir.path(), ".BBS");
    // A header names its text by start block, so headers can change places while the text file
    // stays as it is, byte for byte.
    EXPECT_EQ(now.at("MSGTXT.BBS"), before.at("MSGTXT.BBS"));
    EXPECT_EQ(now.at("MSGINFO.BBS"), before.at("MSGINFO.BBS"));
    EXPECT_TRUE(plat::FileExists(dir.Sub("MSGHDR.BBS")));
    for (const char* leftover : {"MSGHDR.!!!", "MSGIDX.!!!", "MSGTOIDX.!!!", "MSGHDR.SWI"})
      EXPECT_FALSE(plat::FileExists(dir.Sub(leftover))) << leftover;
  }
}

TEST_F(HudsonSort, NothingNewChangesNothing) {
  // B is earlier than A, so a sort that ran by mistake would swap them and show up in the
  // snapshot.
  Build(3, {{.from = "A", .time = "10:00"}, {.from = "B", .time = "09:00"}});
  options.sortNew = options.updateReplyChains = true;
  const auto before = SnapshotBase(dir.path(), ".BBS");
  for (std::uint32_t baseSize : {5u, 9u}) {  // all old, or a base smaller than it was
    EXPECT_NE(Sort(baseSize).find("There are no new messages to sort and/or link.\n"),
              std::string::npos);
    EXPECT_EQ(SnapshotBase(dir.path(), ".BBS"), before);
  }
  // With neither step asked for, the run stays silent although a base size of 0 makes all five
  // headers new.
  options.sortNew = options.updateReplyChains = false;
  EXPECT_EQ(Sort(0), "");
  EXPECT_EQ(SnapshotBase(dir.path(), ".BBS"), before);

  // A step has to be switched on again here, since with both off the run ends without a word about
  // the missing header file.
  options.sortNew = true;
  ASSERT_EQ(plat::DeleteFile(dir.Sub("MSGHDR.BBS")), plat::kDosOk);
  EXPECT_EQ(Sort(0), "Can't open MsgHdr.BBS for update.\n");
}

// The last entry comes back short if the file ends inside it; a start beyond the end of the file
// makes substr throw.
std::string Entry(const std::string& file, std::size_t k, std::size_t size) {
  return file.substr(k * size, size);
}

TEST_F(HudsonSort, DeletedAndUndatedHeadersSortFirstAndTheIndexesCarryTheMarks) {
  // A has a readable time but is deleted, and B has a time that can't be parsed. Both count as
  // time 0, and their tie is settled by file order, so A stays ahead of B, before D at 07:00 and C
  // at 09:00.
  Build(0, {{.from = "A", .subject = "Zeta", .time = "12:00", .attr = kHudsonDeleted},
            {.from = "B", .subject = "Alpha", .time = "ab:cd"},
            {.from = "C", .subject = "Re: Alpha", .time = "09:00", .attr = kHudsonReceived},
            {.from = "D", .subject = "Beta", .time = "07:00"}});
  options.sortNew = options.updateReplyChains = true;
  const std::string shown = Sort(0);
  const std::string bad = "Bad date in message base: message #2 in board #1";
  ASSERT_NE(shown.find(bad), std::string::npos) << shown;
  EXPECT_EQ(shown.find(bad, shown.find(bad) + 1), std::string::npos) << "logged twice";
  EXPECT_NE(shown.find("New messages have been sorted"), std::string::npos);
  EXPECT_NE(shown.find("Reply chains have been updated"), std::string::npos);

  const std::vector<HudsonHeader> h = After();
  ASSERT_EQ(h.size(), 4u);
  const char* order[] = {"A", "B", "D", "C"};  // time 0, time 0, 07:00, 09:00
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(FromOf(h[k]), order[k]);
    EXPECT_EQ(h[k].msgNum, k + 1);
  }
  // The links are checked against the new numbers: B is 2 and C is 4 once D has moved in between.
  EXPECT_EQ(h[1].nextReply, 4);  // B and C: one subject
  EXPECT_EQ(h[3].prevReply, 2);
  const std::string idx = dir.ReadFile("MSGIDX.BBS"), toIdx = dir.ReadFile("MSGTOIDX.BBS");
  // An index entry is the number, low byte first, then the board. A deleted message has FF FF in
  // place of its number, while D shows 3 on board 1.
  EXPECT_EQ(Entry(idx, 0, 3), std::string("\xFF\xFF\x01", 3));
  EXPECT_EQ(Entry(idx, 2, 3), std::string("\x03\x00\x01", 3));
  // The mark takes the place of the recipient's name: a length byte of 11, 11 characters, then 24
  // zeros to fill the 36 bytes. The received mark is one character longer and leaves 23.
  EXPECT_EQ(Entry(toIdx, 0, 36), std::string("\v* Deleted *") + std::string(24, '\0'));
  EXPECT_EQ(Entry(toIdx, 3, 36), std::string("\f* Received *") + std::string(23, '\0'));
  EXPECT_EQ(Entry(toIdx, 2, 36).substr(0, 5), "\x04To D");
}

TEST_F(HudsonSort, TheSubjectCacheIsTrustedOnlyWhenItsCheckHolds) {
  // 72 characters fill the subject field, which leaves no room for a cache behind the text, so the
  // keys of E and F have to come from the text itself.
  const std::string longSubject(72, 'G');
  Build(0, {{.from = "A", .subject = "Alpha", .time = "10:00"},
            {.from = "B", .subject = "Beta", .time = "09:00"},
            {.from = "C", .subject = "Beta", .time = "08:00"},
            {.from = "E", .subject = longSubject, .time = "11:00"},
            {.from = "F", .subject = longSubject, .time = "11:30"}});
  // Build has already written the base once; the changes made through this reference reach the
  // disk only with the second Write below.
  std::vector<HudsonHeader>& h = base.Headers();
  // A and B claim one subject and the opposite order; C's cache is damaged.
  auto at = [](unsigned minute) { return static_cast<std::uint32_t>(MakeTime(26, 3, 15, 9, minute, 0)); };
  // By their texts B (09:00) would come before A (10:00). The cached times 09:10 and 09:20 turn
  // that round, so the expected order shows that the cache was used.
  SetSubjectCache(h[0], {.subjectCrc = 77, .messageTime = at(10), .storedTime = 5});
  SetSubjectCache(h[1], {.subjectCrc = 77, .messageTime = at(20), .storedTime = 5});
  SetSubjectCache(h[2], {.subjectCrc = 77, .messageTime = at(0), .storedTime = 5});
  // One flipped bit must make the check fail. C then falls back to its text, with 08:00 as its
  // time and "Beta" as its subject.
  h[2].subject[72] ^= 0x40;
  h[3].subject[0] = 0xFF;  // a length beyond the field counts as its 72 characters
  base.Write(dir.path(), ".BBS");
  options.sortNew = options.updateReplyChains = true;
  Sort(0);
  const std::vector<HudsonHeader> r = After();
  ASSERT_EQ(r.size(), 5u);
  const char* order[] = {"C", "A", "B", "E", "F"};  // 08:00 from the text, then 09:10, 09:20
  for (int k = 0; k < 5; ++k) EXPECT_EQ(FromOf(r[k]), order[k]);
  // C would come first with the cached 09:00 as well, so only the missing link tells the two
  // apart: a trusted 77 would chain C to A. B has the same subject text as C, but its valid cache
  // gives it the key 77.
  EXPECT_EQ(r[0].nextReply, 0) << "the damaged cache gave C its own key";
  EXPECT_EQ(r[1].nextReply, 3);
  EXPECT_EQ(r[2].prevReply, 2);
  // E and F still form a chain, so the length of 255 in E was cut to 72 and both keys came from
  // the same characters.
  EXPECT_EQ(r[3].nextReply, 5);
  EXPECT_EQ(r[4].prevReply, 4);
}

// ---- Random bases against the plain algorithm -------------------------------

// The sort and link as first described: keys from the cache when its check
// value holds, else from the texts; each new header inserted into the
// sorted part after the entries not greater than it; each header linked to
// the nearest earlier one of its board's list with its subject key.
std::vector<HudsonHeader> PlainSortAndLink(std::vector<HudsonHeader> h, std::uint32_t baseSize,
                                           bool sort, bool useSubject, bool link) {
  const std::size_t n = h.size();
  // All arrays here are indexed by the place in the original file; only `pos` knows the sorted
  // order.
  std::vector<std::uint32_t> key(n, 0), time(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    // A deleted header keeps key 0 and time 0, so it sorts to the front of its board's new
    // messages.
    if (h[i].msgAttr & kHudsonDeleted) continue;
    SubjectCache cache;
    if (GetSubjectCache(h[i], cache)) {
      key[i] = cache.subjectCrc;
      time[i] = cache.messageTime;
      continue;
    }
    // The buffer is zeroed and takes at most 72 of its 80 bytes, so the text is terminated
    // whatever the length byte says.
    char subject[80] = {};
    std::memcpy(subject, h[i].subject + 1, std::min<std::size_t>(h[i].subject[0], 72));
    key[i] = SubjectCrc(StripReplyPrefix(subject));
    unsigned y, mo, d, hr, mi;
    // An unreadable date leaves the time at 0 but keeps the subject key, so such a message can
    // still join a chain.
    if (ParseHudsonHeaderDate(h[i], y, mo, d, hr, mi) == 0)
      time[i] = static_cast<std::uint32_t>(MakeTime(y, mo, d, hr, mi, 0));
  }
  std::vector<std::size_t> pos(n);
  for (std::size_t p = 0; p < n; ++p) pos[p] = p;
  std::vector<std::uint16_t> number(n);
  for (std::size_t i = 0; i < n; ++i) number[i] = h[i].msgNum;
  // The last comparison, by original place, leaves no two headers equal, so messages that tie on
  // all other keys keep their file order.
  auto greater = [&](std::size_t a, std::size_t b) {  // sort key of a above that of b
    if (h[a].board != h[b].board) return h[a].board > h[b].board;
    if (useSubject && key[a] != key[b]) return key[a] > key[b];
    if (time[a] != time[b]) return time[a] > time[b];
    return a > b;
  };
  if (sort) {
    for (std::size_t j = baseSize; j < n; ++j) {
      // Finds the first entry greater than header j. With 10:00 and 11:00 in place and a new
      // 10:00, the entry at 1 is greater, so hi becomes 1; the one at 0 is not, so lo becomes 1
      // and the new header goes between them.
      std::size_t lo = baseSize, hi = j;
      while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (greater(pos[mid], j)) hi = mid;
        else lo = mid + 1;
      }
      // Shifts from the top down, so that each entry is copied before its slot is overwritten.
      for (std::size_t q = j; q > lo; --q) pos[q] = pos[q - 1];
      pos[lo] = j;
    }
    // Numbers the new part without gaps from the last old number: after 120 come 121, 122 and so
    // on. Without old messages it starts at 1.
    std::uint16_t k = baseSize > 0 ? static_cast<std::uint16_t>(number[pos[baseSize - 1]] + 1) : 1;
    for (std::size_t p = baseSize; p < n; ++p) number[pos[p]] = k++;
  }
  std::vector<std::uint16_t> prev(n, 0), next(n, 0);
  if (link) {
    // Boards 0, 201 and 255 are never visited, so their headers end up with both links at 0.
    for (unsigned board = 1; board <= 200; ++board) {
      std::vector<std::size_t> list;
      for (std::size_t p = 0; p < n; ++p)
        if (h[pos[p]].board == board) list.push_back(pos[p]);
      // The search stops at the nearest match: with keys K, L, K the third header skips the second
      // and links to the first. Old headers are in the list too, so one of them can gain a link to
      // a new message. Deleted ones share key 0 and chain with each other.
      for (std::size_t a = list.size(); a-- > 0;) {
        for (std::size_t b = a; b-- > 0;) {
          if (key[list[b]] != key[list[a]]) continue;
          prev[list[a]] = number[list[b]];
          next[list[b]] = number[list[a]];
          break;
        }
      }
    }
  }
  std::vector<HudsonHeader> out;
  for (std::size_t p = 0; p < n; ++p) {
    HudsonHeader x = h[pos[p]];
    x.msgNum = number[pos[p]];
    // Without linking, the old link values are carried along unchanged, even if the sort gave the
    // messages new numbers.
    if (link) {
      x.prevReply = prev[pos[p]];
      x.nextReply = next[pos[p]];
    }
    out.push_back(x);
  }
  return out;
}

// The index entries of `headers` as a sorted write makes them.
void Indexes(const std::vector<HudsonHeader>& headers, std::string& idx, std::string& toIdx) {
  for (const HudsonHeader& h : headers) {
    // The zeros matter: the marks are shorter than an entry, and the rest of it is compared byte
    // for byte.
    std::uint8_t e[kHudsonIdxSize], t[kHudsonToIdxSize] = {};
    // Deleted wins over received when a header has both marks.
    const bool deleted = h.msgAttr & kHudsonDeleted;
    EncodeHudsonIdx(deleted ? kHudsonIdxDeleted : h.msgNum, h.board, e);
    if (deleted) std::memcpy(t, "\v* Deleted *", 12);
    else if (h.msgAttr & kHudsonReceived) std::memcpy(t, "\f* Received *", 13);
    else EncodeHudsonToIdx(h, t);
    idx.append(reinterpret_cast<const char*>(e), sizeof e);
    toIdx.append(reinterpret_cast<const char*>(t), sizeof t);
  }
}

// Encodes each header in full, so the comparison covers all bytes of the records, including the
// cache behind the subject.
std::string Image(const std::vector<HudsonHeader>& headers) {
  std::string out;
  for (const HudsonHeader& h : headers) {
    std::uint8_t image[kHudsonHeaderSize];
    EncodeHudsonHeader(h, image);
    out.append(reinterpret_cast<const char*>(image), sizeof image);
  }
  return out;
}

TEST_F(HudsonSort, RandomBasesMatchThePlainInsertionAndBackwardSearch) {
  // The fixed seed gives the same rounds in each run, so the round named in a failure can be
  // repeated.
  std::mt19937 rng(2027);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  const char* const subjects[] = {"Test", "Re: Test", "RE: re:TEST", "Other", "(R) Other", "",
                                  "12 34", "A subject far too long for the subject cache to fit in it"};
  // 200 is the last board that gets chains; 0, 201 and 255 are sorted but not linked.
  const unsigned boards[] = {1, 2, 3, 200, 201, 0, 255};
  for (int round = 0; round < 120; ++round) {
    base = testing::HudsonBuilder();
    // Every tenth round is large; the others have 0 to 39 headers, so an empty base can occur.
    const unsigned n = round % 10 == 0 ? 600 : pick(40);
    std::uint16_t number = 0;
    for (unsigned i = 0; i < n; ++i) {
      testing::BuiltMessage m;
      // Numbers rise in steps of 1 to 5. The gaps make it visible whether the new part was
      // renumbered.
      number = static_cast<std::uint16_t>(number + 1 + (pick(4) == 0 ? pick(5) : 0));
      m.msgNum = number;
      m.board = boards[pick(sizeof boards / sizeof boards[0])];
      m.msgAttr = pick(8) == 0 ? kHudsonDeleted : (pick(8) == 0 ? kHudsonReceived : 0);
      m.whoFrom = "F" + std::to_string(i);
      m.whoTo = "T" + std::to_string(pick(5));
      m.subject = subjects[pick(sizeof subjects / sizeof subjects[0])];
      char time[8];
      // Three hours, two minutes and two dates give only twelve moments, so many messages tie on
      // time and fall back to file order.
      std::snprintf(time, sizeof time, "%02u:%02u", pick(3) + 10, pick(2) * 30);
      m.time = pick(12) == 0 ? "xx:yy" : time;
      m.date = pick(2) ? "03-15-26" : "03-14-26";
      base.Add(m);
      HudsonHeader& h = base.Headers().back();
      // 0 and 1 leave the header without a cache, 2 gives it a valid one and 3 a damaged one.
      const unsigned cache = pick(4);
      if (cache >= 2) FillSubjectCache(h, 123);                    // as this system writes it
      // A subject of 56 characters ends at subject[56], so the flipped byte lies behind the text;
      // in a longer one it could be part of the text.
      if (cache == 3 && h.subject[0] <= 56) h.subject[72] ^= 1;  // damaged: not trusted
    }
    base.Write(dir.path(), ".BBS");
    // The range includes n itself, the case with nothing new.
    const std::uint32_t baseSize = n == 0 ? 0 : pick(n + 1);
    options.sortNew = pick(4) != 0;
    options.useSubject = pick(2) != 0;
    // Linking is forced on when sorting is off, so each round asks for at least one of the two.
    options.updateReplyChains = !options.sortNew || pick(3) != 0;
    const bool sort = options.sortNew, link = options.updateReplyChains;
    const auto before = SnapshotBase(dir.path(), ".BBS");
    Sort(baseSize);
    const std::string when = "round " + std::to_string(round) + ", " + std::to_string(n) +
                             " headers, " + std::to_string(baseSize) + " old" + (sort ? ", sort" : "") +
                             (options.useSubject ? ", subject" : "") + (link ? ", link" : "");
    const auto after = SnapshotBase(dir.path(), ".BBS");
    // With no new headers the whole base must stay as it was, even with both steps switched on.
    if (baseSize == n) {
      EXPECT_EQ(after, before) << when;
      continue;
    }
    // The builder still holds the headers in the order they were written, so the plain version
    // starts from the same input as the real one.
    const std::vector<HudsonHeader> want =
        PlainSortAndLink(base.Headers(), baseSize, sort, options.useSubject, link);
    EXPECT_EQ(after.at("MSGHDR.BBS"), Image(want)) << when;
    std::string idx, toIdx;
    if (sort) Indexes(want, idx, toIdx);
    // Linking alone changes neither numbers nor boards, so both index files must keep their old
    // bytes.
    EXPECT_EQ(after.at("MSGIDX.BBS"), sort ? idx : before.at("MSGIDX.BBS")) << when;
    EXPECT_EQ(after.at("MSGTOIDX.BBS"), sort ? toIdx : before.at("MSGTOIDX.BBS")) << when;
    EXPECT_EQ(after.at("MSGTXT.BBS"), before.at("MSGTXT.BBS")) << when;
    EXPECT_EQ(after.at("MSGINFO.BBS"), before.at("MSGINFO.BBS")) << when;
  }
}

}  // namespace
}  // namespace morvo
