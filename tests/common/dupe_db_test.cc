// The duplicate ring: message keys, the ring's overwrite, commit and drop
// rules, MORVO.DUP as read and written, the index against a plain scan,
// and the save on the fatal path.
#include "common/dupe_db.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config_record.h"
#include "common/crc32.h"
#include "common/log.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

constexpr std::uint32_t kAreaA = 0x1234ABCDu;
constexpr std::uint32_t kAreaB = 0x0BADF00Du;

// The defaults make a plain message, so a test states just what it changes. `second` goes into the
// record but not into HeaderPart: two messages of the same minute have the same date part.
struct MessageSpec {
  const char* from = "Alice Smith";
  const char* to = "All";
  const char* subject = "Hello there";
  std::string text;
  std::uint16_t year = 2026, month = 12, day = 20, hour = 3, minute = 15, second = 7;
};

std::unique_ptr<MessageRecord> MakeMessage(const MessageSpec& spec) {
  // The texts must fit the record's fields, as the copies take their length from the spec. memcpy
  // brings no ending NUL for the message text, so its end depends on what the newly made record
  // holds behind it.
  auto m = std::make_unique<MessageRecord>();
  std::strcpy(m->fromName, spec.from);
  std::strcpy(m->toName, spec.to);
  std::strcpy(m->subject, spec.subject);
  std::memcpy(m->text, spec.text.data(), spec.text.size());
  m->year = spec.year;
  m->month = spec.month;
  m->day = spec.day;
  m->hour = spec.hour;
  m->minute = spec.minute;
  m->second = spec.second;
  return m;
}

// Builds an echomail text with its control lines ended by CR. An empty msgid or origin leaves that
// line out, which is how a test gets a message whose key has to come from the other sources.
std::string Echo(const std::string& msgid, const std::string& origin = "My BBS (2:5020/1)") {
  std::string t;
  if (!msgid.empty()) t += "\x01MSGID: " + msgid + "\r";
  t += "Some text.\rMore text.\r--- \r";
  if (!origin.empty()) t += " * Origin: " + origin + "\r";
  t += "SEEN-BY: 5020/1\r";
  return t;
}

// The expected part of the key that is taken from the header, worked out apart from the code under
// test. The date fields don't overlap: 2026-12-20 03:15 gives 0x7EA00000, 0xC0000, 0xA000, 0xC0
// and 0xF, together 0x7EACA0CF. XOR has no order, so swapping the from and to names gives the same
// value.
std::uint32_t HeaderPart(const MessageSpec& s) {
  return UpperCrc(s.from, 0) ^ UpperCrc(s.to, 0) ^ UpperCrc(s.subject, 0) ^
         (std::uint32_t{s.year} << 20) ^ (std::uint32_t{s.month} << 16) ^
         (std::uint32_t{s.day} << 11) ^ (std::uint32_t{s.hour} << 6) ^ s.minute;
}

// The first letters that are mixed into a MSGID serial, in the top three bytes. The default names
// and subject start with A, A and H and give 0x41414800. The casts keep a letter from 0x80 up from
// filling the bits above it.
std::uint32_t Letters(const MessageSpec& s) {
  return (std::uint32_t{static_cast<std::uint8_t>(s.from[0])} << 24) ^
         (std::uint32_t{static_cast<std::uint8_t>(s.to[0])} << 16) ^
         (std::uint32_t{static_cast<std::uint8_t>(s.subject[0])} << 8);
}

std::uint32_t KeyOf(const MessageSpec& spec, std::uint32_t area, bool ignoreMsgId = false) {
  return DuplicateKey(*MakeMessage(spec), area, ignoreMsgId);
}

// A MORVO.DUP image holding `keys` oldest first, N = keys.size().
std::string DupFile(const std::vector<std::uint32_t>& keys) {
  // The file holds the high words of all keys first and then all low words, each word low byte
  // first. For the key 0x12345678 the first half gets 34 12 and the second half, 2 * N bytes
  // further on, gets 78 56.
  std::string f(4 * keys.size(), '\0');
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::size_t lo = 2 * (keys.size() + i);
    f[2 * i] = static_cast<char>(keys[i] >> 16);
    f[2 * i + 1] = static_cast<char>(keys[i] >> 24);
    f[lo] = static_cast<char>(keys[i]);
    f[lo + 1] = static_cast<char>(keys[i] >> 8);
  }
  return f;
}

// The keys of a MORVO.DUP image, oldest first.
std::vector<std::uint32_t> FileKeys(const std::string& f) {
  // Leftover bytes at the end don't count: 401 bytes give 100 keys. The low words start at 2 * n,
  // computed from this rounded number and not from half the file size.
  const std::size_t n = f.size() / 4;
  std::vector<std::uint32_t> keys(n);
  const auto word = [&](std::size_t off) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(f[off]) |
                                      static_cast<std::uint8_t>(f[off + 1]) << 8);
  };
  for (std::size_t i = 0; i < n; ++i) keys[i] = word(2 * i) << 16 | word(2 * (n + i));
  return keys;
}

// The test framework builds a new fixture for each test, so each starts with its own directory and
// ring and no MORVO.DUP is carried over from one test to the next.
class DupeDb : public ::testing::Test {
 protected:
  DuplicateSettings Settings(bool ignoreMsgId = false) const {
    DuplicateSettings s;
    s.detect = true;
    s.ignoreMsgId = ignoreMsgId;
    s.systemDir = dir.path();
    return s;
  }
  std::string File() const { return dir.ReadFile("MORVO.DUP"); }

  morvo::testing::TempDir dir;
  DuplicateRing ring;
};

// --- The key -------------------------------------------------------------

TEST_F(DupeDb, KeyFromMsgIdAndFromOriginLine) {
  MessageSpec s;
  s.text = Echo("2:5020/1@fidonet 12ab34cd");
  // The address is folded to upper case and ends at the blank; the serial is read as hexadecimal.
  // The origin line is in the text as well but adds nothing once the MSGID gives the key.
  EXPECT_EQ(KeyOf(s, kAreaA), UpperCrc("2:5020/1@FIDONET", 0) ^ (0x12ab34cdu ^ Letters(s)) ^ kAreaA);

  // Serial digits beyond 32 bits fall off the top; a non-blank after the
  // digits adds the CRC of the rest of the line.
  s.text = Echo("2:5020/1 fedcba9876543210Xtra tail");
  EXPECT_EQ(KeyOf(s, 0), UpperCrc("2:5020/1", ' ') ^
                             (0x76543210u ^ Letters(s) ^ UpperCrc("XTRA TAIL", 0)));

  // No MSGID: the origin part is the address in the last parentheses of the
  // origin line, from '(' to before ')'; the serial part comes from the header.
  s.text = Echo("", "The (best) BBS (2:5020/1.7)");
  EXPECT_EQ(KeyOf(s, kAreaB), UpperCrc("(2:5020/1.7", 0) ^ HeaderPart(s) ^ kAreaB);

  // Neither MSGID nor origin line: names, subject, date and area alone.
  s.text = "Just text.\r";
  EXPECT_EQ(KeyOf(s, kAreaB), HeaderPart(s) ^ kAreaB);
}

TEST_F(DupeDb, MsgIdLinesThatDoNotGiveTheKey) {
  MessageSpec plain;
  plain.text = Echo("", "Node (2:5020/1)");
  // The key from origin line and header. A MSGID line that is passed over must lead back to
  // exactly this value, because the cases below put it in front of the same text.
  const std::uint32_t byOrigin = KeyOf(plain, kAreaA);
  struct Case {
    const char* what;
    std::string text;
    bool ignoreMsgId;
  } cases[] = {
      {"MSGID not starting with a digit", "\x01MSGID: fido#2:5020/1 1234abcd\r" + plain.text, false},
      {"MSGID not at a line start", "x\x01MSGID: 2:5020/1 1234abcd\r" + plain.text, false},
      {"MSGID without SOH", "MSGID: 2:5020/1 1234abcd\r" + plain.text, false},
      {"MSGID with Ignore MSGID", "\x01MSGID: 2:5020/1 1234abcd\r" + plain.text, true},
  };
  for (const Case& c : cases) {
    MessageSpec s = plain;
    s.text = c.text;
    EXPECT_EQ(KeyOf(s, kAreaA, c.ignoreMsgId), byOrigin) << c.what;
  }

  // An address with no blank anywhere after it: the MSGID gives the origin
  // part only, the header the serial part.
  MessageSpec s = plain;
  s.text = "\x01MSGID: 2:5020/1\rText.\r";
  EXPECT_EQ(KeyOf(s, kAreaA), UpperCrc("2:5020/1", 0) ^ HeaderPart(s) ^ kAreaA);
  // The blank is looked for past the MSGID line: the serial is "Text" -> 0, so
  // only the letters remain; a non-blank after the digits adds its CRC.
  s.text = "\x01MSGID: 2:5020/1\r\rsome abc\r";
  // The first blank after the address is the one behind "some", two lines further down. What
  // follows it, "abc", is read as the hexadecimal serial 0xabc, and the CR after it leaves no rest
  // to add.
  EXPECT_EQ(KeyOf(s, kAreaA), UpperCrc("2:5020/1", 0) ^ (0xabcu ^ Letters(s)) ^ kAreaA);
}

TEST_F(DupeDb, OriginLineMustStartALine) {
  MessageSpec s;
  // Taken before any text is set, which is fine because HeaderPart reads the header fields alone.
  // With area 0 the key is then the header XOR the origin part, and an origin of 0 means that no
  // address was found.
  const std::uint32_t header = HeaderPart(s);
  const std::uint32_t real = UpperCrc("(2:5020/1", 0);
  struct Case {
    const char* what;
    const char* text;
    std::uint32_t origin;
  } cases[] = {
      {"first line of the text", " * Origin: Here (2:5020/1)\r", real},
      {"after a CR", "Text.\r * Origin: Here (2:5020/1)\r", real},
      {"after an LF", "Text.\n * Origin: Here (2:5020/1)\r", real},
      {"quoted inside a line, then the real one",
       "Quote:  * Origin: Fake (9:9/9)\r * Origin: Here (2:5020/1)\r", real},
      {"only inside a line", "Quote: * Origin: Fake (9:9/9)\r", 0},
      {"no parenthesis on the line", " * Origin: Nowhere\r(2:5020/1)\r", 0},
      {"no closing parenthesis", " * Origin: Here (2:5020/1\r", real},
  };
  for (const Case& c : cases) {
    s.text = c.text;
    EXPECT_EQ(KeyOf(s, 0), header ^ c.origin) << c.what;
  }
}

TEST_F(DupeDb, HighBitFirstLettersAreUnsigned) {
  MessageSpec s;
  s.from = "\x8e" "ke";     // CP437 A-umlaut
  s.to = "\x99" "rjan";     // CP437 O-umlaut
  s.subject = "\xe9" "t\xe9";
  s.text = Echo("2:5020/1 00000001");
  // Each letter must stay in its own byte. If 0x99 were sign-extended, shifting it by 16 would
  // give 0xFF990000 and flip the byte that belongs to the from name.
  const std::uint32_t expected =
      UpperCrc("2:5020/1", 0) ^ (1u ^ 0x8e000000u ^ 0x00990000u ^ 0x0000e900u) ^ kAreaA;
  EXPECT_EQ(KeyOf(s, kAreaA), expected);

  // The header form, with the same bytes inside the CRCs.
  s.text = "No kludges.\r";
  EXPECT_EQ(KeyOf(s, kAreaA), HeaderPart(s) ^ kAreaA);
}

TEST_F(DupeDb, WhatMakesTwoMessagesTheSame) {
  MessageSpec base;
  base.text = Echo("2:5020/1 5f3a0001");
  struct Case {
    const char* what;
    void (*change)(MessageSpec&);
    bool ignoreMsgId;
    bool same;
  } cases[] = {
      {"another from letter, same MSGID", [](MessageSpec& s) { s.from = "Bob"; }, false, false},
      {"another from name, same letter", [](MessageSpec& s) { s.from = "Anna"; }, false, true},
      {"another date, same MSGID", [](MessageSpec& s) { s.day = 1; }, false, true},
      {"another serial", [](MessageSpec& s) { s.text = Echo("2:5020/1 5f3a0002"); }, false, false},
      {"another MSGID address", [](MessageSpec& s) { s.text = Echo("2:5020/2 5f3a0001"); }, false,
       false},
      {"another second, Ignore MSGID", [](MessageSpec& s) { s.second = 59; }, true, true},
      {"another MSGID, Ignore MSGID", [](MessageSpec& s) { s.text = Echo("1:1/1 1"); }, true, true},
      {"another minute, Ignore MSGID", [](MessageSpec& s) { s.minute = 16; }, true, false},
      {"another origin, Ignore MSGID",
       [](MessageSpec& s) { s.text = Echo("2:5020/1 5f3a0001", "My BBS (2:5020/9)"); }, true,
       false},
      {"another subject, Ignore MSGID", [](MessageSpec& s) { s.subject = "Hi"; }, true, false},
  };
  for (const Case& c : cases) {
    MessageSpec other = base;
    c.change(other);
    EXPECT_EQ(KeyOf(base, kAreaA, c.ignoreMsgId) == KeyOf(other, kAreaA, c.ignoreMsgId), c.same)
        << c.what;
  }
  EXPECT_NE(KeyOf(base, kAreaA), KeyOf(base, kAreaB)) << "the area is part of the key";
}

// Pairs of different messages built to share the 32-bit key: the second
// key tells them apart, in the run and after a save; a ring whose second
// keys are not known (no MORVO.DUX, or one of other keys) takes the Part's
// rule and calls them duplicates.
TEST_F(DupeDb, MessagesThatShareTheFirstKeyAreToldApartByTheSecond) {
  struct Pair {
    const char* what;
    MessageSpec a, b;
    bool ignoreMsgId;
  };
  // The differences cancel out under XOR. The subject letters A (0x41) and C (0x43) differ by 2,
  // which lies at 0x200 in the key, and so do the serials 5f3a0001 and 5f3a0201.
  MessageSpec serialA, serialB;  // serials differing where the subjects' letters do
  serialA.subject = "Apple";
  serialA.text = Echo("2:5020/1 5f3a0001");
  serialB.subject = "Cherry";
  serialB.text = Echo("2:5020/1 5f3a0201");
  // The from letters are 24 bits up, so A against C differs by 0x02000000, just as the serials
  // starting with 5f and 5d do.
  MessageSpec fromA, fromB;  // ... where the from names' letters do
  fromA.from = "Alice";
  fromA.text = Echo("2:5020/1 5f3a0001");
  fromB.from = "Carl";
  fromB.text = Echo("2:5020/1 5d3a0001");
  MessageSpec swapA, swapB;  // from and to swapped: a reply in the same minute
  swapA.from = "Alice";
  swapA.to = "Bob";
  swapA.text = Echo("");
  swapB.from = "Bob";
  swapB.to = "Alice";
  swapB.text = Echo("");
  const Pair pairs[] = {
      {"serial and subject letter", serialA, serialB, false},
      {"serial and from letter", fromA, fromB, false},
      {"names swapped, no MSGID", swapA, swapB, false},
      {"names swapped, Ignore MSGID", swapA, swapB, true},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.what);
    // The rest of the loop shows something only if the first keys really are equal, so a pair that
    // has lost this property ends the test here.
    ASSERT_EQ(KeyOf(p.a, kAreaA, p.ignoreMsgId), KeyOf(p.b, kAreaA, p.ignoreMsgId))
        << "the pair shares the 32-bit key";
    (void)std::remove(dir.Sub("MORVO.DUP").c_str());
    (void)std::remove(dir.Sub("MORVO.DUX").c_str());
    const auto a = MakeMessage(p.a), b = MakeMessage(p.b);
    // Both files were removed above, so each pair starts with an empty ring and finds nothing of
    // the pair before it.
    LoadDuplicates(ring, Settings(p.ignoreMsgId));
    EXPECT_EQ(CheckDuplicate(ring, *a, kAreaA), 0);
    EXPECT_EQ(CheckDuplicate(ring, *b, kAreaA), 0) << "not a duplicate of the first";
    EXPECT_EQ(CheckDuplicate(ring, *b, kAreaA), 1) << "but of itself";
    CommitDuplicates(ring);
    SaveDuplicates(ring);
    EXPECT_EQ(dir.ReadFile("MORVO.DUX").size(), kConfirmFileSize);

    LoadDuplicates(ring, Settings(p.ignoreMsgId));
    EXPECT_EQ(CheckDuplicate(ring, *a, kAreaA), 1) << "next run";
    EXPECT_EQ(CheckDuplicate(ring, *b, kAreaA), 1);
    // Ends this run before the files are replaced below; the next ring is then loaded from the
    // hand-made ones.
    SaveDuplicates(ring);

    // A ring that knows only the first key of `a` keeps the Part's rule.
    const DuplicateKeys ka = DuplicateKeysOf(*a, kAreaA, p.ignoreMsgId);
    struct Dux {
      const char* what;
      bool write;
      std::uint32_t key;
      bool duplicate;
    };
    // Message b is checked against a ring that holds just the first key of `a`. Where the second
    // key of `a` is known it differs from that of b, and b is new. Where it is not known, the
    // equal first key decides and b counts as a duplicate.
    const Dux duxes[] = {
        {"MORVO.DUX of the same ring", true, ka.key, false},
        {"no MORVO.DUX", false, 0, true},
        {"an entry of another first key", true, ka.key ^ 1, true},
    };
    for (const Dux& d : duxes) {
      // One key in the file goes to the last slot of the ring, and the single MORVO.DUX entry
      // written below has to be matched with that same slot.
      dir.WriteFile("MORVO.DUP", DupFile({ka.key}));
      (void)std::remove(dir.Sub("MORVO.DUX").c_str());
      if (d.write) {
        // An entry is the first key in 4 bytes and then the second key in 8, both low byte first.
        // The stored first key ties the entry to its slot: with ka.key ^ 1 it fits no loaded key
        // and its second key is not used.
        std::string entry(kConfirmEntrySize, '\0');
        for (int k = 0; k < 4; ++k) entry[k] = static_cast<char>(d.key >> (8 * k));
        for (int k = 0; k < 8; ++k) entry[4 + k] = static_cast<char>(ka.confirm >> (8 * k));
        dir.WriteFile("MORVO.DUX", entry);
      }
      LoadDuplicates(ring, Settings(p.ignoreMsgId));
      EXPECT_EQ(CheckDuplicate(ring, *b, kAreaA), d.duplicate ? 1 : 0) << d.what;
      SaveDuplicates(ring);
    }
  }
}

// --- The ring ------------------------------------------------------------

TEST_F(DupeDb, SameEchomailInOnePacketInTwoPacketsAndInTwoAreas) {
  LoadDuplicates(ring, Settings());
  MessageSpec s;
  s.text = Echo("2:5020/1 00000042");
  const auto m = MakeMessage(s);
  EXPECT_EQ(CheckDuplicate(ring, *m, kAreaA), 0);
  EXPECT_EQ(CheckDuplicate(ring, *m, kAreaA), 1) << "same packet, still provisional";
  EXPECT_EQ(CheckDuplicate(ring, *m, kAreaB), 0) << "another area";
  CommitDuplicates(ring);
  EXPECT_EQ(CheckDuplicate(ring, *m, kAreaA), 1) << "next packet";
  EXPECT_EQ(CheckDuplicate(ring, *m, kAreaB), 1);
  // Six checks have been made by now, but just the first of each area entered a key; a check that
  // finds its key leaves the index where it was.
  EXPECT_EQ(ring.writeIndex, 2u) << "only new keys are entered";
  SaveDuplicates(ring);

  LoadDuplicates(ring, Settings());
  EXPECT_EQ(CheckDuplicate(ring, *m, kAreaA), 1) << "next run";
  EXPECT_EQ(CheckDuplicate(ring, *m, kAreaB), 1);
  SaveDuplicates(ring);
}

TEST_F(DupeDb, FailedPacketLeavesOnlyCommittedKeysInTheFile) {
  LoadDuplicates(ring, Settings());
  for (std::uint32_t k = 1; k <= 3; ++k) ASSERT_EQ(CheckDuplicateKey(ring, k), 0);
  CommitDuplicates(ring);
  // Keys 4 to 6 take slots 3 to 5, past the committed index 3. Saving clears those slots and
  // writes slots 3 to 16383 first and then 0 to 2, which puts the keys 1 to 3 at the end of the
  // file.
  for (std::uint32_t k = 4; k <= 6; ++k) ASSERT_EQ(CheckDuplicateKey(ring, k), 0);
  SaveDuplicates(ring);  // the second packet was never committed
  EXPECT_FALSE(DuplicatesLoaded(ring));

  const std::string f = File();
  ASSERT_EQ(f.size(), kDuplicateFileSize);
  const auto keys = FileKeys(f);
  // Written from the committed index on: the dropped and never used slots
  // first, the three committed keys last (they are the newest).
  EXPECT_EQ(keys[kDuplicateSlots - 3], 1u);
  EXPECT_EQ(keys[kDuplicateSlots - 2], 2u);
  EXPECT_EQ(keys[kDuplicateSlots - 1], 3u);
  for (std::size_t i = 0; i < kDuplicateSlots - 3; ++i) ASSERT_EQ(keys[i], 0u) << i;

  LoadDuplicates(ring, Settings());
  EXPECT_EQ(CheckDuplicateKey(ring, 2), 1);
  EXPECT_EQ(CheckDuplicateKey(ring, 5), 0) << "tossed again, not a duplicate";
  SaveDuplicates(ring);
}

TEST_F(DupeDb, ShortFileLoadsIntoTheLastSlotsAndIsWrittenWhole) {
  std::vector<std::uint32_t> old;
  // The step 0x10001 changes the high and the low word together, so halves that are swapped or
  // shifted against each other can't give the right keys.
  for (std::uint32_t i = 0; i < 100; ++i) old.push_back(0x80000000u + i * 0x10001u);
  dir.WriteFile("MORVO.DUP", DupFile(old));  // 400 bytes
  LoadDuplicates(ring, Settings());
  EXPECT_EQ(DuplicateSlotKey(ring, 16283), 0u);
  for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(DuplicateSlotKey(ring, 16284 + i), old[i]) << i;

  ASSERT_EQ(CheckDuplicateKey(ring, 0x77777777u), 0);
  EXPECT_EQ(DuplicateSlotKey(ring, 0), 0x77777777u) << "the next key goes to slot 0";
  EXPECT_EQ(CheckDuplicateKey(ring, old[50]), 1);
  CommitDuplicates(ring);
  SaveDuplicates(ring);

  const auto keys = FileKeys(File());
  ASSERT_EQ(keys.size(), kDuplicateSlots);
  // Oldest first: empty slots, the 100 loaded keys, the new one.
  EXPECT_EQ(keys[kDuplicateSlots - 1], 0x77777777u);
  for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(keys[kDuplicateSlots - 101 + i], old[i]) << i;
}

TEST_F(DupeDb, FullRingOverwritesTheOldestKeyFirst) {
  LoadDuplicates(ring, Settings());
  for (std::uint32_t k = 1; k <= kDuplicateSlots; ++k) ASSERT_EQ(CheckDuplicateKey(ring, k), 0);
  // The index stays one past the last slot when the ring is full. It goes back to 0 when the next
  // new key comes, which is why the key after this one leaves it at 1.
  EXPECT_EQ(ring.writeIndex, kDuplicateSlots);
  ASSERT_EQ(CheckDuplicateKey(ring, 99999), 0);  // the 16385th
  EXPECT_EQ(DuplicateSlotKey(ring, 0), 99999u);
  EXPECT_EQ(ring.writeIndex, 1u);
  // This check also enters the key: it goes to slot 1 over key 2, so key 3 is now the oldest one
  // held.
  EXPECT_EQ(CheckDuplicateKey(ring, 1), 0) << "the oldest key is gone";
  EXPECT_EQ(DuplicateSlotKey(ring, 1), 1u) << "and came back in the next slot";
  EXPECT_EQ(CheckDuplicateKey(ring, 3), 1);
  EXPECT_TRUE(DuplicateIndexIsConsistent(ring));
  CommitDuplicates(ring);
  SaveDuplicates(ring);

  // Reloaded, the oldest key (3) is in slot 0 again, the newest (1) last.
  LoadDuplicates(ring, Settings());
  // The commit was made at index 2, so the file starts with slot 2 (key 3) and ends with slots 0
  // and 1 (99999 and 1).
  EXPECT_EQ(DuplicateSlotKey(ring, 0), 3u);
  EXPECT_EQ(DuplicateSlotKey(ring, kDuplicateSlots - 2), 99999u);
  EXPECT_EQ(DuplicateSlotKey(ring, kDuplicateSlots - 1), 1u);
  SaveDuplicates(ring);
}

TEST_F(DupeDb, RingWrapsWhileAPacketIsProvisionalAndIsDropped) {
  LoadDuplicates(ring, Settings());
  for (std::uint32_t k = 1; k <= 16000; ++k) ASSERT_EQ(CheckDuplicateKey(ring, k), 0);
  CommitDuplicates(ring);
  // 500 provisional keys: slots 16000-16383, then 0-115 over committed keys 1-116.
  for (std::uint32_t k = 100001; k <= 100500; ++k) ASSERT_EQ(CheckDuplicateKey(ring, k), 0);
  // 384 keys fill the ring to its end and the other 116 start again at slot 0. The write index is
  // now below the committed index 16000, so the save has two stretches of slots to clear.
  EXPECT_EQ(ring.writeIndex, 116u);
  EXPECT_EQ(CheckDuplicateKey(ring, 100400), 1) << "provisional keys are found";
  SaveDuplicates(ring);

  const auto keys = FileKeys(File());
  ASSERT_EQ(keys.size(), kDuplicateSlots);
  // From slot 16000: 384 dropped, 116 dropped, then committed keys 117-16000.
  for (std::size_t i = 0; i < 500; ++i) ASSERT_EQ(keys[i], 0u) << i;
  for (std::size_t i = 500; i < kDuplicateSlots; ++i)
    ASSERT_EQ(keys[i], static_cast<std::uint32_t>(i - 500 + 117)) << i;

  LoadDuplicates(ring, Settings());
  EXPECT_TRUE(DuplicateIndexIsConsistent(ring));
  // The two checks that find nothing enter their keys in slots 0 and 1, which were loaded empty.
  // Key 117 in slot 500 is not touched by them and must still be found.
  EXPECT_EQ(CheckDuplicateKey(ring, 100001), 0) << "dropped";
  EXPECT_EQ(CheckDuplicateKey(ring, 116), 0) << "overwritten by the dropped packet";
  EXPECT_EQ(CheckDuplicateKey(ring, 117), 1);
  EXPECT_EQ(CheckDuplicateKey(ring, 16000), 1);
  SaveDuplicates(ring);
}

TEST_F(DupeDb, KeyZeroIsNeverADuplicate) {
  LoadDuplicates(ring, Settings());
  EXPECT_EQ(CheckDuplicateKey(ring, 0), 0);
  // Empty slots hold 0 as well, so a search that accepted it would report a duplicate in a fresh
  // ring.
  EXPECT_EQ(CheckDuplicateKey(ring, 0), 0) << "0 reads as an empty slot";
  EXPECT_EQ(ring.writeIndex, 2u) << "but it takes its slot like any key";
  SaveDuplicates(ring);
}

TEST_F(DupeDb, DetectionOffReadsWritesAndFindsNothing) {
  dir.WriteFile("MORVO.DUP", DupFile({5, 6, 7}));
  DuplicateSettings off = Settings();
  off.detect = false;
  LoadDuplicates(ring, off);
  EXPECT_FALSE(DuplicatesLoaded(ring));
  MessageSpec s;
  s.text = Echo("2:5020/1 1");
  const auto m = MakeMessage(s);
  // The ring is not loaded, so checking enters nothing, and the same message is new a second time
  // too.
  EXPECT_EQ(CheckDuplicate(ring, *m, kAreaA), 0);
  EXPECT_EQ(CheckDuplicate(ring, *m, kAreaA), 0);
  CommitDuplicates(ring);
  SaveDuplicates(ring);
  EXPECT_EQ(File(), DupFile({5, 6, 7})) << "the file is left alone";
}

TEST_F(DupeDb, SettingsComeFromTheMailOptions) {
  // gConfig is shared by the tests in this program, so the old value is put back at the end.
  const std::uint16_t saved = gConfig.mailOptions;
  struct Case {
    std::uint16_t options;
    bool detect, ignoreMsgId;
  } cases[] = {
      {0, false, false},
      {kMailDupeDetection, true, false},
      {kMailDupeDetection | kMailIgnoreMsgid, true, true},
      {static_cast<std::uint16_t>(0xFFFF & ~kMailDupeDetection), false, true},
  };
  for (const Case& c : cases) {
    gConfig.mailOptions = c.options;
    const DuplicateSettings s = DuplicateSettingsFromConfig(dir.path());
    EXPECT_EQ(s.detect, c.detect) << c.options;
    EXPECT_EQ(s.ignoreMsgId, c.ignoreMsgId) << c.options;
    EXPECT_EQ(s.systemDir, dir.path());
  }
  gConfig.mailOptions = saved;
}

TEST_F(DupeDb, DamagedOrOddSizedFilesLoadAsTheSizeSays) {
  std::mt19937 rng(7);
  // The sizes lie around the limits: less than one key, leftover bytes, exactly a full ring
  // (65536) and more than that. 65540 bytes hold 16385 keys, of which 16384 fit.
  for (std::size_t size : {0u, 1u, 3u, 4u, 6u, 401u, 65535u, 65536u, 65540u, 65543u, 131072u}) {
    std::string f(size, '\0');
    for (char& c : f) c = static_cast<char>(rng());
    dir.WriteFile("MORVO.DUP", f);
    DuplicateRing r;
    LoadDuplicates(r, Settings());
    ASSERT_TRUE(DuplicatesLoaded(r));
    // n says where the low words start and m how many keys are loaded. With 65540 bytes the low
    // words start at 32770, although the last key of each half is left out.
    const std::size_t n = size / 4, m = std::min<std::size_t>(n, kDuplicateSlots);
    const auto word = [&](std::size_t off) {
      return static_cast<std::uint32_t>(static_cast<std::uint8_t>(f[off]) |
                                        static_cast<std::uint8_t>(f[off + 1]) << 8);
    };
    for (std::size_t slot = 0; slot < kDuplicateSlots; ++slot) {
      std::uint32_t expected = 0;
      if (slot >= kDuplicateSlots - m) {
        const std::size_t i = slot - (kDuplicateSlots - m);
        expected = word(2 * i) << 16 | word(2 * n + 2 * i);
      }
      ASSERT_EQ(DuplicateSlotKey(r, slot), expected) << "size " << size << " slot " << slot;
    }
    EXPECT_TRUE(DuplicateIndexIsConsistent(r)) << size;
    EXPECT_EQ(r.writeIndex, 0u);
    SaveDuplicates(r);
    EXPECT_EQ(File().size(), kDuplicateFileSize) << size;
  }
}

TEST_F(DupeDb, RepeatedKeysInAForeignFileStayFoundUntilTheLastGoes) {
  dir.WriteFile("MORVO.DUP", DupFile({42, 9, 42}));  // slots 16381-16383
  LoadDuplicates(ring, Settings());
  EXPECT_TRUE(DuplicateIndexIsConsistent(ring));
  // Key 1000 takes slot 16381, so the index must now lead to the 42 in slot 16383. The check for
  // 42 enters nothing; 1001 and 1002 then take slots 16382 and 16383, and with the second one the
  // last 42 is gone.
  ring.writeIndex = 16381;  // let the next keys overwrite the first 42
  ASSERT_EQ(CheckDuplicateKey(ring, 1000), 0);
  EXPECT_EQ(CheckDuplicateKey(ring, 42), 1) << "the second copy is still there";
  ASSERT_EQ(CheckDuplicateKey(ring, 1001), 0);
  ASSERT_EQ(CheckDuplicateKey(ring, 1002), 0);
  EXPECT_EQ(FindDuplicateSlot(ring, 42), -1);
  EXPECT_TRUE(DuplicateIndexIsConsistent(ring));
  SaveDuplicates(ring);
}

TEST_F(DupeDb, UnwritableFileIsReportedAndTheRunGoesOn) {
  DuplicateSettings s = Settings();
  // This directory is never made, so there is nothing to load and the file can't be written. The
  // ring still has to work in between.
  s.systemDir = dir.Sub("missing");
  LoadDuplicates(ring, s);
  ASSERT_EQ(CheckDuplicateKey(ring, 1), 0);
  CommitDuplicates(ring);
  ::testing::internal::CaptureStdout();
  SaveDuplicates(ring);
  // The buffered output must reach the capture before it is read in the next statement.
  std::fflush(stdout);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Can't write to dupfile."),
            std::string::npos);
  EXPECT_FALSE(DuplicatesLoaded(ring));
}

TEST_F(DupeDb, FatalErrorSavesTheCommittedKeys) {
  DuplicateSettings s = Settings();
  // The block runs in a child process, because LogMessage ends the program with status 1 here. It
  // uses the run's own ring through the calls without a ring argument, and the file it leaves in
  // `dir` is then read by the parent.
  EXPECT_EXIT(
      {
        LoadDuplicates(s);
        (void)CheckDuplicateKey(RunDuplicates(), 0xC0FFEE01u);
        CommitDuplicates();
        (void)CheckDuplicateKey(RunDuplicates(), 0xC0FFEE02u);
        LogMessage("Disk-related error", kLogError, 1);
      },
      ::testing::ExitedWithCode(1), "");
  const auto keys = FileKeys(File());
  ASSERT_EQ(keys.size(), kDuplicateSlots);
  EXPECT_EQ(keys[kDuplicateSlots - 1], 0xC0FFEE01u);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), 0xC0FFEE02u), 0) << "provisional key dropped";
}

// --- The index against a plain scan ---------------------------------------

// The ring as the format describes it, searched by scanning every slot.
struct PlainRing {
  std::vector<std::uint32_t> slot = std::vector<std::uint32_t>(kDuplicateSlots);
  std::uint32_t write = 0, committed = 0;

  [[nodiscard]] bool Has(std::uint32_t key) const {
    // Empty slots hold 0, so the key 0 must not be searched for.
    if (key == 0) return false;
    const std::uint32_t* p = slot.data();
    for (std::size_t i = 0; i < kDuplicateSlots; ++i)
      if (p[i] == key) return true;
    return false;
  }
  int Check(std::uint32_t key) {
    if (Has(key)) return 1;
    // The wrap waits for the next new key, as in the real ring. `write` may therefore equal
    // kDuplicateSlots, and the test compares it with writeIndex after each check.
    if (write == kDuplicateSlots) write = 0;
    slot[write++] = key;
    return 0;
  }
  void Load(const std::string& f) {
    slot.assign(kDuplicateSlots, 0);
    write = committed = 0;
    auto keys = FileKeys(f);
    if (keys.size() > kDuplicateSlots) {  // the first 16384 of each half
      // The low words start after all n high words of the file, so n has to be kept before the
      // list is cut to the ring's size. FileKeys has already rounded it down.
      const std::size_t n = keys.size();
      const auto word = [&](std::size_t off) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(f[off]) |
                                          static_cast<std::uint8_t>(f[off + 1]) << 8);
      };
      keys.resize(kDuplicateSlots);
      for (std::size_t i = 0; i < kDuplicateSlots; ++i)
        keys[i] = word(2 * i) << 16 | word(2 * (n + i));
    }
    // The keys go to the end of the ring with empty slots before them. Writing then starts at slot
    // 0, where the empty or oldest slots are.
    std::copy(keys.begin(), keys.end(), slot.end() - static_cast<std::ptrdiff_t>(keys.size()));
  }
  std::string Save() {
    // Clears what was entered since the last commit. With committed 16000 and write 116 the packet
    // has wrapped, and the slots 16000 to 16383 and 0 to 115 are cleared.
    if (committed <= write) {
      for (std::uint32_t i = committed; i < write; ++i) slot[i] = 0;
    } else {
      for (std::uint32_t i = committed; i < kDuplicateSlots; ++i) slot[i] = 0;
      for (std::uint32_t i = 0; i < write; ++i) slot[i] = 0;
    }
    std::vector<std::uint32_t> ordered;
    // Oldest first means starting at the committed index. If that is kDuplicateSlots, this loop
    // adds nothing and the next one writes the ring from slot 0.
    for (std::size_t i = committed; i < kDuplicateSlots; ++i) ordered.push_back(slot[i]);
    for (std::size_t i = 0; i < committed && i < kDuplicateSlots; ++i) ordered.push_back(slot[i]);
    return DupFile(ordered);
  }
};

class DupeDbRandomRuns : public DupeDb, public ::testing::WithParamInterface<unsigned> {};

// Random runs of checks, commits and saves (which drop the uncommitted
// keys), each followed by a load of the file just written or of a foreign
// one, applied to the ring and to the plain model side by side.
TEST_P(DupeDbRandomRuns, IndexAgreesWithAPlainScan) {
  int wrappedSaves = 0;  // saves that drop a packet the ring wrapped under
  std::mt19937 rng(GetParam());
  // A pool three times the ring, so keys come back both while still held
  // and after being overwritten; a few are 0.
  std::vector<std::uint32_t> pool(50000);
  // About one key in fifty is 0, the value that is entered but not found again.
  for (auto& k : pool) k = rng() % 50 == 0 ? 0 : static_cast<std::uint32_t>(rng());
  const auto anyKey = [&] { return pool[rng() % pool.size()]; };

  PlainRing plain;
  DuplicateRing r;
  LoadDuplicates(r, Settings());
  plain.Load(File());
  unsigned runLeft = 0;       // operations until this run saves and the next loads
  unsigned quietTail = 0;     // the last operations of a run: one packet, never committed
  unsigned commitEvery = 50;  // changes by phase: some packets outgrow the ring
  for (int op = 0; op < 100000; ++op) {
    // The counter is tested before it is lowered, so at 0 it wraps round for a moment and gets its
    // new value further down in this branch. As it starts at 0, the first operation already saves
    // and loads.
    if (runLeft-- == 0) {
      // Counted before the load below sets both indexes back to 0.
      wrappedSaves += plain.committed > plain.write;
      SaveDuplicates(r);
      ASSERT_EQ(File(), plain.Save()) << "op " << op;
      if (rng() % 6 == 0) {  // a file from elsewhere: any size, keys repeated, odd bytes over
        // Up to 17499 keys, so some of these files hold more than the ring does. Drawing from 64
        // pool entries makes the keys repeat, and up to 3 extra bytes must be passed over.
        std::vector<std::uint32_t> keys(rng() % 17500);
        for (auto& k : keys) k = pool[rng() % 64];
        dir.WriteFile("MORVO.DUP", DupFile(keys) + std::string(rng() % 4, '\x5a'));
      }
      LoadDuplicates(r, Settings());
      plain.Load(File());
      const bool longRun = rng() % 2 == 0;
      runLeft = longRun ? 25000 + static_cast<unsigned>(rng() % 15000)
                        : static_cast<unsigned>(rng() % 3000);
      // A long run ends in a packet of about half to all of the ring.
      quietTail = longRun ? 12000 + static_cast<unsigned>(rng() % 10000) : 0;
    } else if (rng() % 5000 == 0) {
      commitEvery = rng() % 3 == 0 ? 40000 : 1 + static_cast<unsigned>(rng() % 200);
    } else if (runLeft >= quietTail && rng() % commitEvery == 0) {
      CommitDuplicates(r);
      plain.committed = plain.write;
    } else {
      const std::uint32_t key = anyKey();
      // Both calls enter a new key on their side, so this one statement keeps the ring and the
      // model in step.
      ASSERT_EQ(CheckDuplicateKey(r, key), plain.Check(key)) << "op " << op;
      ASSERT_EQ(r.writeIndex, plain.write);
    }
    if (op % 16 == 0) {
      // A lookup that enters nothing on either side, so it can be put between the operations
      // without changing the run.
      const std::uint32_t probe = anyKey();
      ASSERT_EQ(FindDuplicateSlot(r, probe) >= 0, plain.Has(probe)) << "op " << op;
    }
    if (op % 5000 == 0) {
      ASSERT_TRUE(DuplicateIndexIsConsistent(r)) << "op " << op;
      for (std::size_t i = 0; i < kDuplicateSlots; ++i)
        ASSERT_EQ(DuplicateSlotKey(r, i), plain.slot[i]) << "slot " << i;
    }
  }
  ASSERT_TRUE(DuplicateIndexIsConsistent(r));
  SaveDuplicates(r);
  ASSERT_EQ(File(), plain.Save());
  // Without this check the test could pass without having reached the wrapped case, for example
  // after a change to the run lengths above.
  EXPECT_GT(wrappedSaves, 0) << "the runs never dropped a wrapped packet";
}

// Each seed gives its own repeatable sequence of 100000 operations, so a failure can be run again
// by its seed.
INSTANTIATE_TEST_SUITE_P(Seeds, DupeDbRandomRuns, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace morvo
