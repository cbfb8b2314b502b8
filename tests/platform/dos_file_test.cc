// Open files with sharing modes, region locks, error numbers and the
// whole-file helpers, on a real temporary directory.
#include "platform/dos_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "testing/temp_dir.h"

namespace morvo::plat {
namespace {

using morvo::testing::TempDir;

// Views the string's bytes without copying or adding a terminator, so the string must outlive the
// span. Literals do, and the gather tests keep their strings in a vector that stays unchanged
// while the spans are in use.
std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Runs `body` in a forked child and returns its exit code (-1 when it did not exit).
template <typename F>
int InChild(F body) {
  // The child leaves through _exit, so neither exit handlers nor destructors of the objects it
  // shares with the parent's stack run. Only the low 8 bits of the body's result reach the parent,
  // and an expectation failing in the child would not be counted here; bodies therefore report
  // through small return codes.
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  // A failed fork must be tested first: waitpid with -1 would wait for any child instead.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Both opens happen in one process, so the lock has to belong to the open file and not to the
// process: classic POSIX record locks do not conflict within their own process. The two sides also
// spell the name differently and must still meet on the same file.
TEST(DosFile, SharingModesConflictBetweenDescriptors) {
  TempDir t;
  t.WriteFile("MORVO.LOC", "");
  struct Side { unsigned flags; Share share; };
  struct Case { const char* what; Side first, second; int expected; };
  const Side rwExcl{kOpenReadWrite, Share::Exclusive};
  const Side rwDenyW{kOpenReadWrite, Share::DenyWrite};
  const Side rDenyW{kOpenRead, Share::DenyWrite};
  const Side rwNone{kOpenReadWrite, Share::DenyNone};
  const Side rNone{kOpenRead, Share::DenyNone};
  // A deny-none open neither sets a lock nor looks for one, so it succeeds even beside an
  // exclusive holder. Deny-write is shared between readers, but a writer asking for it conflicts
  // with any other holder in the table.
  const Case cases[] = {
      {"exclusive twice", rwExcl, rwExcl, kSharingViolation},
      {"deny-write writer, deny-write reader", rwDenyW, rDenyW, kSharingViolation},
      {"deny-write reader, exclusive writer", rDenyW, rwExcl, kSharingViolation},
      {"two deny-write readers", rDenyW, rDenyW, kDosOk},
      {"deny-none takes no lock", rwExcl, rNone, kDosOk},
      {"deny-none first", rwNone, rwDenyW, kDosOk},
  };
  for (const Case& c : cases) {
    DosFile a, b;
    ASSERT_EQ(DosFile::Open(t.Sub("morvo.loc"), c.first.flags, c.first.share, a), kDosOk) << c.what;
    EXPECT_EQ(DosFile::Open(t.Sub("MORVO.LOC"), c.second.flags, c.second.share, b), c.expected)
        << c.what;
    // A refused open must leave the object closed, with no descriptor kept from the attempt.
    EXPECT_EQ(b.IsOpen(), c.expected == kDosOk) << c.what;
    a.Close();
    b.Close();
    // Closing the holder releases the lock.
    EXPECT_EQ(DosFile::Open(t.Sub("MORVO.LOC"), c.second.flags, c.second.share, b), kDosOk)
        << c.what;
  }
}

TEST(DosFile, SharingLockConflictsWithForkedChild) {
  TempDir t;
  t.WriteFile("MORVO.LOC", "");
  DosFile held;
  ASSERT_EQ(DosFile::Open(t.Sub("MORVO.LOC"), kOpenReadWrite, Share::DenyWrite, held), kDosOk);
  // The child opens the file anew, since a descriptor inherited over fork refers to the same open
  // file as the parent's. kOpenCreate makes no difference to an existing file: the lock still
  // refuses it.
  int seen = InChild([&] {
    DosFile f;
    return DosFile::Open(t.Sub("MORVO.LOC"), kOpenReadWrite | kOpenCreate, Share::DenyWrite, f);
  });
  EXPECT_EQ(seen, kSharingViolation);
  // The first child has already been waited for, so its inherited copy of the descriptor is gone
  // and this close drops the last reference to the open file.
  held.Close();
  seen = InChild([&] {
    DosFile f;
    return DosFile::Open(t.Sub("MORVO.LOC"), kOpenReadWrite, Share::DenyWrite, f);
  });
  EXPECT_EQ(seen, kDosOk);
}

TEST(DosFile, TruncateWaitsForTheSharingLock) {
  TempDir t;
  t.WriteFile("MORVO.DUP", "precious");
  DosFile held, other;
  ASSERT_EQ(DosFile::Open(t.Sub("MORVO.DUP"), kOpenRead, Share::DenyWrite, held), kDosOk);
  // Truncation has to come after the lock is obtained. Passing O_TRUNC straight to open would
  // empty the file first and report the conflict afterwards, losing the 8 bytes checked below.
  EXPECT_EQ(DosFile::Open(t.Sub("MORVO.DUP"), kOpenWrite | kOpenTruncate, Share::DenyWrite, other),
            kSharingViolation);
  EXPECT_EQ(t.ReadFile("MORVO.DUP"), "precious");
}

TEST(DosFile, RegionLocks) {
  TempDir t;
  // The file has 408 bytes, so offset 407 is its last one. A lock on 400 with length 8 covers 400
  // to 407 and overlaps in that one byte, while 408 is just next to it and stays free.
  t.WriteFile("MSGINFO.BBS", std::string(408, '\0'));
  DosFile a, b;
  ASSERT_EQ(DosFile::Open(t.Sub("msginfo.bbs"), kOpenReadWrite, Share::DenyNone, a), kDosOk);
  ASSERT_EQ(DosFile::Open(t.Sub("msginfo.bbs"), kOpenReadWrite, Share::DenyNone, b), kDosOk);
  EXPECT_EQ(a.LockRegion(407, 1), kDosOk);
  EXPECT_EQ(b.LockRegion(407, 1), kLockViolation);
  EXPECT_EQ(b.LockRegion(400, 8), kLockViolation);
  EXPECT_EQ(b.LockRegion(408, 1), kDosOk);  // beyond the end is lockable too
  // The child needs its own open file to compete for the lock. The 99 keeps a failed open apart
  // from the result of LockRegion.
  EXPECT_EQ(InChild([&] {
              DosFile c;
              if (DosFile::Open(t.Sub("MSGINFO.BBS"), kOpenReadWrite, Share::DenyNone, c) != 0) {
                return 99;
              }
              return c.LockRegion(407, 1);
            }),
            kLockViolation);
  EXPECT_EQ(a.UnlockRegion(407, 1), kDosOk);
  EXPECT_EQ(b.LockRegion(407, 1), kDosOk);
  // Closing gives up b's locks on 407 and 408, so no region is held when the exclusive open asks
  // for the whole file. Descriptor a stays open but unlocked its region above.
  b.Close();
  // A whole-file sharing lock blocks a region lock of another descriptor.
  DosFile excl;
  ASSERT_EQ(DosFile::Open(t.Sub("MSGINFO.BBS"), kOpenReadWrite, Share::Exclusive, excl), kDosOk);
  EXPECT_EQ(a.LockRegion(0, 1), kLockViolation);
}

TEST(DosFile, OpenErrors) {
  TempDir t;
  t.WriteFile("d/f.pkt", "x");
  struct Case { const char* what; const char* name; unsigned flags; int expected; };
  // A missing last component is "file not found", while a missing or non-directory component
  // before it is "path not found". kOpenNew also refuses a file that exists in another spelling,
  // and kOpenExactName turns the case-blind lookup off.
  const Case cases[] = {
      {"missing file", "d/none.pkt", kOpenRead, kFileNotFound},
      {"missing directory", "none/f.pkt", kOpenRead, kPathNotFound},
      {"create in missing directory", "none/f.pkt", kOpenWrite | kOpenCreate, kPathNotFound},
      {"a file as a directory", "d/f.pkt/x", kOpenRead, kPathNotFound},
      {"new over an existing file", "D/F.PKT", kOpenWrite | kOpenNew, kFileExists},
      {"a directory for reading", "d", kOpenRead, kAccessDenied},
      {"a directory for writing", "d", kOpenWrite, kAccessDenied},
      {"exact name in another spelling", "d/F.PKT", kOpenRead | kOpenExactName, kFileNotFound},
  };
  for (const Case& c : cases) {
    DosFile f;
    EXPECT_EQ(DosFile::Open(t.Sub(c.name), c.flags, Share::DenyNone, f), c.expected) << c.what;
    EXPECT_FALSE(f.IsOpen()) << c.what;
  }
}

// Work files are opened with kOpenNoFollow, so a planted link never makes
// them write elsewhere; a base or a log kept as a link is opened through it.
TEST(DosFile, SymbolicLinksAreFollowedUnlessNoFollowIsGiven) {
  struct Case {
    const char* what;
    unsigned flags;
    int expected;
    const char* victim;  // the link target's content afterwards
  };
  // In the base row 7 bytes are written at offset 0 over the 9 of "untouched", leaving "written"
  // plus the old "ed". The append row keeps all 9 and adds 7. kOpenNew refuses the link's own
  // name, whatever it points to.
  const Case cases[] = {
      {"work file, created", kOpenWrite | kOpenCreate | kOpenTruncate | kOpenNoFollow, kAccessDenied,
       "untouched"},
      {"work file, opened", kOpenReadWrite | kOpenNoFollow, kAccessDenied, "untouched"},
      {"new file", kOpenWrite | kOpenNew, kFileExists, "untouched"},
      {"base file, created when missing", kOpenReadWrite | kOpenCreate, kDosOk, "writtened"},
      {"log, appended", kOpenWrite | kOpenAppend | kOpenCreate, kDosOk, "untouchedwritten"},
  };
  for (const Case& c : cases) {
    TempDir t;
    t.WriteFile("victim", "untouched");
    // The link is made in upper case and opened in lower case, so the lookup has to find the link
    // itself before the no-follow rule can apply.
    ASSERT_EQ(symlink(t.Sub("victim").c_str(), t.Sub("MRVX_ARC.$$$").c_str()), 0);
    DosFile f;
    EXPECT_EQ(DosFile::Open(t.Sub("mrvx_arc.$$$"), c.flags, Share::DenyNone, f), c.expected) << c.what;
    // The refused rows write nothing, yet their victim is still compared: the first row asks for
    // truncation, which must not have reached the target.
    if (f.IsOpen()) {
      EXPECT_TRUE(f.Write(Bytes("written"))) << c.what;
    }
    f.Close();
    EXPECT_EQ(t.ReadFile("victim"), c.victim) << c.what;
  }
  // A dangling link is not created through either.
  TempDir t;
  // The target does not exist, so an open that followed the link would create it; the check below
  // looks for that file.
  ASSERT_EQ(symlink(t.Sub("planted").c_str(), t.Sub("AREAMGR.$$$").c_str()), 0);
  DosFile f;
  EXPECT_EQ(DosFile::Open(t.Sub("AREAMGR.$$$"), kOpenWrite | kOpenCreate | kOpenNoFollow,
                          Share::DenyNone, f),
            kAccessDenied);
  EXPECT_FALSE(FileExists(t.Sub("planted")));
}

TEST(DosFile, ReadWriteSeekAndGather) {
  TempDir t;
  DosFile f;
  ASSERT_EQ(DosFile::Open(t.Sub("New.Pkt"), kOpenReadWrite | kOpenCreate, Share::DenyWrite, f),
            kDosOk);
  EXPECT_EQ(f.Path(), t.Sub("New.Pkt"));
  // Close-on-exec keeps the descriptor out of programs started while the file is open, which would
  // otherwise hold the open file, and its locks, beyond Close.
  EXPECT_NE(fcntl(f.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_TRUE(f.Write(Bytes("head")));
  // More parts than one writev batch takes, empty ones among them.
  std::vector<std::string> texts;
  std::string expected = "head";
  // Part i has i bytes, or none when i is a multiple of 7, and its letter changes with i. A part
  // lost or written twice at a batch border therefore shows in the total size.
  for (int i = 0; i < 300; ++i) {
    texts.push_back(i % 7 == 0 ? std::string() : std::string(static_cast<std::size_t>(i), static_cast<char>('a' + i % 26)));
    expected += texts.back();
  }
  std::vector<std::span<const std::uint8_t>> parts;
  for (const std::string& s : texts) parts.push_back(Bytes(s));
  ASSERT_TRUE(f.WriteGather(parts));
  EXPECT_EQ(f.Size(), static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(f.Tell(), f.Size());
  ASSERT_TRUE(f.Flush());

  // Four bytes from offset 2 cross the join between the plain write and the gather: "ad" from
  // "head", then "b" from part 1 and the first "c" of part 2.
  EXPECT_EQ(f.Seek(2), 2);
  std::uint8_t buf[4];
  EXPECT_EQ(f.Read(buf), 4);
  EXPECT_EQ(std::string(buf, buf + 4), expected.substr(2, 4));
  EXPECT_EQ(f.Seek(-3, Whence::End), f.Size() - 3);
  // Three bytes before the end, a 4-byte read returns the 3 that are left. The next returns 0 for
  // end of file, which is distinct from the -1 of an error.
  EXPECT_EQ(f.Read(buf), 3);
  EXPECT_EQ(f.Read(buf), 0);
  EXPECT_EQ(f.Seek(-1, Whence::Begin), -1);
  // Cuts the file back to "head", the content that the later checks start from.
  ASSERT_TRUE(f.Truncate(4));
  EXPECT_EQ(f.Size(), 4);
  EXPECT_GT(f.ModTime(), 0);
  std::int64_t size = 0, modTime = 0;
  ASSERT_TRUE(f.SizeAndModTime(size, modTime));
  EXPECT_EQ(size, 4);
  EXPECT_EQ(modTime, f.ModTime());

  // Moving hands over the descriptor and leaves the source closed but usable: a read on it reports
  // an invalid handle, and the same object is opened again below.
  DosFile moved = std::move(f);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_EQ(moved.Close(), kDosOk);
  EXPECT_EQ(t.ReadFile("New.Pkt"), "head");
  EXPECT_EQ(f.Read(buf), -1);
  EXPECT_EQ(f.LastError(), kInvalidHandle);

  // Append goes to the end whatever the position.
  ASSERT_EQ(DosFile::Open(t.Sub("NEW.PKT"), kOpenWrite | kOpenAppend, Share::DenyNone, f), kDosOk);
  EXPECT_EQ(f.Seek(0), 0);
  ASSERT_TRUE(f.Write(Bytes("+tail")));
  f.Close();
  EXPECT_EQ(t.ReadFile("New.Pkt"), "head+tail");
}

TEST(DosFile, SizeAndTimeByNameFromOneLookUp) {
  TempDir t;
  t.WriteFile("In.Pkt", "twelve bytes");
  ASSERT_EQ(SetFileTime(t.Sub("In.Pkt"), 1700000000), kDosOk);
  std::string resolved;
  std::uint64_t size = 0;
  std::int64_t modTime = 0;
  // One call returns the stored spelling, the size and the time. The time was set to a fixed value
  // above so that it can be compared exactly.
  ASSERT_EQ(GetFileSizeAndTime(t.Sub("IN.PKT"), resolved, size, modTime), kDosOk);
  EXPECT_EQ(resolved, t.Sub("In.Pkt"));
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(modTime, 1700000000);
  EXPECT_EQ(GetFileSizeAndTime(t.Sub("GONE.PKT"), resolved, size, modTime), kFileNotFound);
  EXPECT_EQ(GetFileSizeAndTime(t.Sub("NoDir/IN.PKT"), resolved, size, modTime), kPathNotFound);
}

// Positional reads and writes leave the file position alone, a gather
// write at an offset lays its parts out in order (across batches), and a
// write past the end extends the file.
TEST(DosFile, PositionalReadsAndWrites) {
  TempDir t;
  DosFile f;
  ASSERT_EQ(DosFile::Open(t.Sub("pos"), kOpenReadWrite | kOpenCreate, Share::DenyNone, f), kDosOk);
  ASSERT_TRUE(f.Write(Bytes("0123456789")));
  ASSERT_EQ(f.Seek(3), 3);
  // Offset 8 overwrites "89" and runs 2 bytes past the old end of 10, making the file 12 bytes
  // long. The gather at 12 then starts exactly at the end.
  ASSERT_TRUE(f.WriteAt(8, Bytes("ABCD")));
  std::vector<std::string> texts;
  std::string gathered;
  // Lengths run 0 to 4 over and over, so 100 parts give 200 bytes with an empty part in every
  // five; the file ends at 212.
  for (int i = 0; i < 100; ++i) {
    texts.push_back(std::string(static_cast<std::size_t>(i % 5), static_cast<char>('a' + i % 26)));
    gathered += texts.back();
  }
  std::vector<std::span<const std::uint8_t>> parts;
  for (const std::string& s : texts) parts.push_back(Bytes(s));
  ASSERT_TRUE(f.WriteGatherAt(12, parts));
  EXPECT_EQ(f.Tell(), 3);
  std::uint8_t buf[6];
  EXPECT_EQ(f.ReadAt(6, buf), 6);
  EXPECT_EQ(std::string(buf, buf + 6), "67ABCD");
  // Two bytes before the end gives a short read of 2. An offset far beyond the end gives 0, not an
  // error.
  EXPECT_EQ(f.ReadAt(static_cast<std::uint64_t>(f.Size()) - 2, buf), 2);
  EXPECT_EQ(f.ReadAt(1u << 20, buf), 0);
  EXPECT_EQ(f.Tell(), 3);
  // The position is still the 3 set before the positional calls, so this read returns "34".
  EXPECT_EQ(f.Read({buf, 2}), 2);
  EXPECT_EQ(std::string(buf, buf + 2), "34");
  f.Close();
  EXPECT_EQ(t.ReadFile("pos"), "01234567ABCD" + gathered);
  EXPECT_FALSE(f.WriteAt(0, Bytes("x")));
  EXPECT_EQ(f.LastError(), kInvalidHandle);
}

TEST(DosFile, FullDiskIsAFailedWrite) {
  TempDir t;
  int code = InChild([&] {
    // Without this, exceeding the size limit would end the child by signal instead of making the
    // write fail. The signal setting and the limit stay with the child.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {100, 100};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 90;
    DosFile f;
    if (DosFile::Open(t.Sub("big"), kOpenWrite | kOpenCreate, Share::DenyNone, f) != 0) return 91;
    std::string a(60, 'a'), b(60, 'b');
    // The parts total 120 bytes against a limit of 100: the first 60 and 40 of the second fit. A
    // partial write must end up as a failure, and the 100 bytes already written stay in the file.
    const std::span<const std::uint8_t> parts[] = {Bytes(a), Bytes(b)};
    if (f.WriteGather(parts)) return 92;
    if (f.LastError() != kWriteFault) return 93;
    if (f.Write(Bytes(a))) return 94;
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(t.ReadFile("big").size(), 100u);
}

TEST(DosFile, TooManyOpenFiles) {
  TempDir t;
  t.WriteFile("f", "");
  int code = InChild([&] {
    // Lowering the limit in a child leaves the test program's own descriptors alone. With 16
    // allowed, the 40 opens must run out; the first error becomes the exit code, and 91 means none
    // occurred.
    struct rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = 16;
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return 90;
    std::vector<DosFile> open(40);
    for (DosFile& f : open) {
      int rc = DosFile::Open(t.Sub("F"), kOpenRead, Share::DenyNone, f);
      if (rc != kDosOk) return rc;
    }
    return 91;
  });
  EXPECT_EQ(code, kTooManyOpenFiles);
}

TEST(WholeFile, ReadAndAtomicRewrite) {
  TempDir t;
  std::string big(200000, '\0');
  // The pattern goes through all 256 byte values, zero included, so a copy that stops at a NUL or
  // alters bytes is noticed.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_EQ(WriteWholeFileAtomic(t.Sub("MORVO.DUP"), Bytes(big)), kDosOk);
  std::string got;
  ASSERT_EQ(ReadWholeFile(t.Sub("morvo.dup"), got), kDosOk);
  EXPECT_EQ(got, big);
  EXPECT_EQ(ReadWholeFile(t.Sub("none"), got), kFileNotFound);

  // A password file is created for its owner only.
  ASSERT_EQ(WriteWholeFileAtomic(t.Sub("MORVO.NOD"), Bytes("pw"), 0600), kDosOk);
  struct stat st;
  ASSERT_EQ(stat(t.Sub("MORVO.NOD").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The existing spelling is replaced; its permissions narrow to the mode.
  t.WriteFile("Morvo.Cfg", "old");
  // A known wider mode is set first, so that the narrowing to 0600 can be seen whatever mode the
  // helper created the file with.
  ASSERT_EQ(chmod(t.Sub("Morvo.Cfg").c_str(), 0644), 0);
  ASSERT_EQ(WriteWholeFileAtomic(t.Sub("MORVO.CFG"), Bytes("new"), 0600), kDosOk);
  EXPECT_EQ(t.ReadFile("Morvo.Cfg"), "new");
  ASSERT_EQ(stat(t.Sub("Morvo.Cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::vector<DirEntry> all;
  ASSERT_EQ(FindFiles(t.path(), "*", all), kDosOk);
  // The three are MORVO.DUP, MORVO.NOD and Morvo.Cfg. The rewrite must not add a second spelling,
  // and case-blind order puts "Morvo.Cfg" first.
  ASSERT_EQ(all.size(), 3u);  // no temporary file left behind
  EXPECT_EQ(all[0].name, "Morvo.Cfg");

  // A missing directory is reported, not created.
  EXPECT_EQ(WriteWholeFileAtomic(t.Sub("nodir/MORVO.CFG"), Bytes("x")), kPathNotFound);
  EXPECT_FALSE(DirectoryExists(t.Sub("nodir")));
}

}  // namespace
}  // namespace morvo::plat
