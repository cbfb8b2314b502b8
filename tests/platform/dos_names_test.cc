// Case-blind names, wildcard searches, no-replace renames and attributes on
// a real temporary directory.
#include "platform/dos_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_system.h"
#include "testing/temp_dir.h"

namespace morvo::plat {
namespace {

using morvo::testing::TempDir;

// Keeps the order of the entries, so comparing the result with a list checks the sorting as well
// as the selection.
std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const DirEntry& e : entries) out.push_back(e.name);
  return out;
}

TEST(CaseBlind, FoldsOnlyAsciiLetters) {
  struct Case { const char* a; const char* b; int sign; };
  // Letters are folded to upper case and bytes compared as unsigned: 0xE9 is above 0xC9, and 0x80
  // is above 'Z' (0x5A), where a signed char would give the opposite.
  const Case cases[] = {
      {"morvo.cfg", "MORVO.CFG", 0},
      {"abc", "ABD", -1},
      {"ab", "ABC", -1},
      {"\xe9t\xe9", "\xc9T\xc9", 1},  // bytes >= 0x80 are not folded, compare unsigned
      {"\x80", "z", 1},
      {"[", "a", 1},  // '[' (0x5B) sorts after 'A' (0x41) once 'a' is folded
  };
  for (const Case& c : cases) {
    int r = CompareCaseBlind(c.a, c.b);
    // Only the sign of the result is promised, so it is reduced to -1, 0 or 1. Equality must agree
    // with a comparison result of 0.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(EqualCaseBlind(c.a, c.b), c.sign == 0) << c.a << " vs " << c.b;
  }
}

TEST(Wildcard, DosPatterns) {
  struct Case { const char* pattern; const char* name; bool match; };
  // "*.*" also takes names without a dot, and "MORVO.*" takes plain "MORVO", but "*.PKT" needs its
  // dot. Each '?' stands for exactly one character, so seven characters do not fit eight of them.
  // The pattern must cover the whole name: in "aXXbYYcZ" the trailing Z is left over.
  const Case cases[] = {
      {"*.*", "anything", true},
      {"*.*", "a.b.c", true},
      {"*", "x.pkt", true},
      {"*.PKT", "x.pkt", true},
      {"*.PKT", "x.pkt2", false},
      {"*.PKT", "pkt", false},
      {"0000FFFF*.MO?", "0000ffff.mo1", true},
      {"0000FFFF*.MO?", "0000FFFFab.MO9", true},
      {"0000FFFF*.MO?", "0000FFFE.MO1", false},
      {"0000FFFF*.MO?", "0000FFFF.MO", false},
      {"????????.PKT", "1234abcd.PKT", true},
      {"????????.PKT", "123abcd.PKT", false},
      {"MORVO.*", "MORVO", true},
      {"MORVO.*", "morvo.dup", true},
      {"*.MSG", "12.msg", true},
      {"*.MSG", "12.msg.bak", false},
      {"a*b*c", "aXXbYYbZc", true},
      {"a*b*c", "aXXbYYcZ", false},
      {"", "", true},
      {"", "x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  }
}

TEST(ResolvePath, NestedCaseBlindDirectories) {
  TempDir t;
  t.WriteFile("Inbound/Sub/File.PKT", "x");
  const std::string base = t.path();
  struct Case { std::string given; std::string expected; };
  // Both separators are accepted and come out as '/', a doubled one becomes single and a trailing
  // one is kept. Once a component is missing there is nothing to look up below it, so the rest
  // stays as given.
  const Case cases[] = {
      {base + "/INBOUND\\sub/FILE.pkt", base + "/Inbound/Sub/File.PKT"},
      {base + "/inbound/SUB/", base + "/Inbound/Sub/"},
      {base + "\\Inbound\\Sub\\File.PKT", base + "/Inbound/Sub/File.PKT"},
      // Missing components keep the spelling given, also below them.
      {base + "/inbound/NEW/x.pkt", base + "/Inbound/NEW/x.pkt"},
      {base + "/inbound/sub/new.PKT", base + "/Inbound/Sub/new.PKT"},
      {base + "/inbound//sub/file.pkt", base + "/Inbound/Sub/File.PKT"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.given), c.expected) << c.given;

  // Relative paths resolve against the current directory.
  char cwd[4096];
  // The current directory belongs to the whole process and has to be restored. The check in
  // between is an EXPECT, so a mismatch does not return before the change back.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(base.c_str()), 0);
  // A relative name gives a relative result, not one made absolute.
  EXPECT_EQ(ResolvePath("inbound\\SUB\\file.pkt"), "Inbound/Sub/File.PKT");
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(ResolvePath, CollisionExactSpellingWinsElseFirstSorted) {
  TempDir t;
  // Three names differing only in case need a case-sensitive file system. Their contents differ,
  // so the text read back tells which file was opened.
  t.WriteFile("morvo.cfg", "lower");
  t.WriteFile("Morvo.Cfg", "mixed");
  t.WriteFile("MORVO.CFG", "upper");
  struct Case { const char* given; const char* content; };
  const Case cases[] = {
      {"morvo.cfg", "lower"},
      {"Morvo.Cfg", "mixed"},
      {"MORVO.CFG", "upper"},
      {"mORVO.cFG", "upper"},  // no exact match: "MORVO.CFG" sorts first
  };
  for (const Case& c : cases) {
    std::string got;
    ASSERT_EQ(ReadWholeFile(t.Sub(c.given), got), kDosOk) << c.given;
    EXPECT_EQ(got, c.content) << c.given;
  }
}

// Names of few letters are found by trying their spellings, longer ones by
// listing the directory: the same answers either way.
TEST(ResolvePath, ShortAndLongNamesFindTheSameSpelling) {
  TempDir t;
  for (const char* name : {"ab.c", "Ab.C", "AB.c", "7.msg", "xyzzy.pkt", "XYZZY.Pkt", "12"})
    t.WriteFile(name, name);
  struct Case { const char* given; const char* found; };
  // Digits have no case, so "7.msg" has 2^3 = 8 spellings to try, while the eight letters of
  // "xyzzy.pkt" would need 256. In byte order capitals come first: "AB.c" precedes "Ab.C" and
  // "ab.c", and "XYZZY.Pkt" precedes "xyzzy.pkt".
  const Case cases[] = {
      {"aB.c", "AB.c"},           // three spellings exist: the first in byte order
      {"ab.c", "ab.c"},           // the exact one
      {"7.MSG", "7.msg"},
      {"7.MRV", "7.MRV"},         // none: the spelling given
      {"xyzzy.PKT", "XYZZY.Pkt"}, // eight letters: listed
      {"12", "12"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(t.Sub(c.given)), t.Sub(c.found)) << c.given;
}

TEST(FindFiles, RegularFilesSortedCaseBlindNoLinks) {
  TempDir t;
  t.WriteFile("in/b.pkt", "bb");
  t.WriteFile("in/A.PKT", "a");
  t.WriteFile("in/c.pkt2", "");
  t.WriteFile("in/d.PkT", "");
  t.MakeDir("in/dir.pkt");
  // This link points to a regular file that matches the pattern, and the other to a directory.
  // Both must be left out, so the type has to be that of the entry itself and not of its target.
  ASSERT_EQ(symlink("b.pkt", t.Sub("in/link.pkt").c_str()), 0);
  ASSERT_EQ(symlink("/etc", t.Sub("in/etc.pkt").c_str()), 0);

  std::vector<DirEntry> found;
  // The directory name is looked up case-blind too. "c.pkt2" drops out because the pattern must
  // reach the end of the name.
  ASSERT_EQ(FindFiles(t.Sub("IN"), "*.PKT", found), kDosOk);
  EXPECT_EQ(Names(found), (std::vector<std::string>{"A.PKT", "b.pkt", "d.PkT"}));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[1].size, 2u);
  EXPECT_EQ(found[1].attributes, kAttrArchive);

  // The last argument adds directories, though still no links. The vector is reused, so exactly
  // four names also shows that the earlier results were replaced.
  ASSERT_EQ(FindFiles(t.Sub("in"), "*.pkt", found, true), kDosOk);
  EXPECT_EQ(Names(found), (std::vector<std::string>{"A.PKT", "b.pkt", "d.PkT", "dir.pkt"}));
  EXPECT_EQ(found[3].attributes & kAttrDirectory, kAttrDirectory);

  // No match is a success with an empty list; only a directory that cannot be found is an error.
  ASSERT_EQ(FindFiles(t.Sub("in"), "*.ZIP", found), kDosOk);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(FindFiles(t.Sub("missing"), "*.*", found), kPathNotFound);
}

TEST(RenameFile, NeverReplaces) {
  TempDir t;
  t.WriteFile("a.pkt", "A");
  t.WriteFile("B.PKT", "B");
  struct Case { const char* from; const char* to; int expected; };
  // The target is checked case-blind, so "b.pkt" collides with "B.PKT", and renaming a file to its
  // own exact name counts as a collision. A missing directory on either side is "path not found".
  const Case cases[] = {
      {"a.pkt", "B.PKT", kFileExists},
      {"A.PKT", "b.pkt", kFileExists},  // the target exists in another spelling
      {"a.pkt", "a.pkt", kFileExists},
      {"nothere.pkt", "x.pkt", kFileNotFound},
      {"nodir/a.pkt", "x.pkt", kPathNotFound},
      {"a.pkt", "nodir/x.pkt", kPathNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RenameFile(t.Sub(c.from), t.Sub(c.to)), c.expected) << c.from << " -> " << c.to;
  }
  // None of the refused renames may have touched either file.
  EXPECT_EQ(t.ReadFile("a.pkt"), "A");
  EXPECT_EQ(t.ReadFile("B.PKT"), "B");

  // The source is found although it is spelled differently from the file on disk.
  ASSERT_EQ(RenameFile(t.Sub("A.PKT"), t.Sub("c.pkt")), kDosOk);
  EXPECT_FALSE(FileExists(t.Sub("a.pkt")));
  EXPECT_EQ(t.ReadFile("c.pkt"), "A");
  // Only the case changes.
  ASSERT_EQ(RenameFile(t.Sub("c.pkt"), t.Sub("C.PKT")), kDosOk);
  // In a case-blind check "C.PKT" already exists, as the source itself. The rename must recognise
  // that and go ahead, leaving one file in the new spelling.
  std::vector<DirEntry> found;
  ASSERT_EQ(FindFiles(t.path(), "*", found), kDosOk);
  EXPECT_EQ(Names(found), (std::vector<std::string>{"B.PKT", "C.PKT"}));
}

TEST(RenameExact, TakesBothNamesAsSpelledAndNeverReplaces) {
  TempDir t;
  t.WriteFile("1.MRV", "one");
  t.WriteFile("2.MSG", "two");
  t.WriteFile("3.msg", "three");
  struct Case { const char* from; const char* to; int expected; };
  // The target is tested by its exact name, and a source in the wrong case is not found. Contrast
  // RenameFile, which resolves both.
  const Case cases[] = {
      {"1.MRV", "2.MSG", kFileExists},
      {"1.mrv", "4.MSG", kFileNotFound},  // no case-blind lookup of the source
      {"1.MRV", "nodir/4.MSG", kPathNotFound},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RenameExact(t.Sub(c.from), t.Sub(c.to)), c.expected) << c.from << " -> " << c.to;
  // The caller checks other spellings: "3.MSG" is made beside "3.msg".
  ASSERT_EQ(RenameExact(t.Sub("1.MRV"), t.Sub("3.MSG")), kDosOk);
  EXPECT_EQ(t.ReadFile("3.MSG"), "one");
  EXPECT_EQ(t.ReadFile("3.msg"), "three");
  EXPECT_EQ(t.ReadFile("2.MSG"), "two");

  std::vector<std::string> names;
  t.MakeDir("sub");
  ASSERT_EQ(ListNames(t.path(), names), kDosOk);
  // The listing is sorted here so that the comparison does not depend on directory order. It
  // includes subdirectories but not "." or "..", and in byte order "3.MSG" comes before "3.msg".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"2.MSG", "3.MSG", "3.msg", "sub"}));
  EXPECT_EQ(ListNames(t.Sub("nodir"), names), kPathNotFound);
}

TEST(RenameFile, AcrossFileSystemsIsNotSameDevice) {
  TempDir t;
  t.WriteFile("a.pkt", "A");
  // The test needs two file systems; where the temporary directory shares one with /dev/shm there
  // is nothing to cross.
  if (!DirectoryExists("/dev/shm") || SameFileSystem("/dev/shm", t.path())) {
    GTEST_SKIP() << "no second file system at hand";
  }
  // The process id keeps test programs running at the same time from using the same name.
  std::string target = "/dev/shm/morvo-rename-" + std::to_string(getpid());
  // The rename must not turn into a copy and delete: it fails with its own error and the source
  // stays.
  EXPECT_EQ(RenameFile(t.Sub("a.pkt"), target), kNotSameDevice);
  EXPECT_TRUE(FileExists(t.Sub("a.pkt")));
}

TEST(ReadOnly, RefusedEvenForRoot) {
  TempDir t;
  t.WriteFile("sub/keep.msg", "keep");
  const std::string path = t.Sub("SUB/KEEP.MSG");
  // Root passes the kernel's permission checks, and deleting a file depends on its directory's
  // mode, not its own. The refusals below therefore have to come from an explicit look at the
  // file's write bits.
  ASSERT_EQ(SetReadOnly(path, true), kDosOk);
  struct stat st;
  ASSERT_EQ(stat(t.Sub("sub/keep.msg").c_str(), &st), 0);
  // Read-only means that no write bit is left for owner, group or others.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  std::uint8_t attr = 0;
  ASSERT_EQ(GetAttributes(path, attr), kDosOk);
  EXPECT_EQ(attr & kAttrReadOnly, kAttrReadOnly);

  EXPECT_EQ(DeleteFile(path), kAccessDenied);
  DosFile f;
  EXPECT_EQ(DosFile::Open(path, kOpenReadWrite, Share::DenyNone, f), kAccessDenied);
  // Truncating and creating opens are refused as well, before the content is touched; it is
  // compared further down.
  EXPECT_EQ(DosFile::Open(path, kOpenWrite | kOpenTruncate, Share::DenyNone, f), kAccessDenied);
  EXPECT_EQ(DosFile::Open(path, kOpenWrite | kOpenCreate, Share::DenyNone, f), kAccessDenied);
  const std::uint8_t data[] = {'n', 'e', 'w'};
  EXPECT_EQ(WriteWholeFileAtomic(path, data), kAccessDenied);
  t.WriteFile("other.msg", "other");
  // An existing target is reported as such even when it is read-only, so this is not "access
  // denied".
  EXPECT_EQ(RenameFile(t.Sub("other.msg"), path), kFileExists);
  EXPECT_EQ(t.ReadFile("sub/keep.msg"), "keep");
  // Reading, and with it a deny-write lock, remains allowed.
  EXPECT_EQ(DosFile::Open(path, kOpenRead, Share::DenyWrite, f), kDosOk);
  f.Close();

  // The attribute has to be cleared before the delete can succeed.
  ASSERT_EQ(SetReadOnly(path, false), kDosOk);
  ASSERT_EQ(GetAttributes(path, attr), kDosOk);
  EXPECT_EQ(attr & kAttrReadOnly, 0);
  EXPECT_EQ(DeleteFile(path), kDosOk);
  EXPECT_FALSE(FileExists(path));
}

TEST(Names, ErrorsAndAttributes) {
  TempDir t;
  t.WriteFile("d/f.txt", "12345");
  t.WriteFile(".hidden", "");
  EXPECT_EQ(DeleteFile(t.Sub("d/none.txt")), kFileNotFound);
  EXPECT_EQ(DeleteFile(t.Sub("none/none.txt")), kPathNotFound);
  // Here "D" resolves to the directory "d", which DeleteFile refuses.
  EXPECT_EQ(DeleteFile(t.Sub("D")), kAccessDenied);
  EXPECT_EQ(MakeDirectory(t.Sub("d")), kFileExists);
  EXPECT_EQ(MakeDirectory(t.Sub("x/y")), kPathNotFound);
  // The directory still holds f.txt. A non-empty directory gives "access denied", while a missing
  // one gives "path not found" and not "file not found".
  EXPECT_EQ(RemoveDirectory(t.Sub("d")), kAccessDenied);
  EXPECT_EQ(RemoveDirectory(t.Sub("nothere")), kPathNotFound);
  ASSERT_EQ(MakeDirectory(t.Sub("NewDir")), kDosOk);
  // The two existence checks exclude each other: a directory is not a file.
  EXPECT_TRUE(DirectoryExists(t.Sub("newdir")));
  EXPECT_FALSE(FileExists(t.Sub("newdir")));
  EXPECT_TRUE(FileExists(t.Sub("D/F.TXT")));
  ASSERT_EQ(RemoveDirectory(t.Sub("NEWDIR")), kDosOk);
  EXPECT_FALSE(DirectoryExists(t.Sub("NewDir")));

  std::uint64_t size = 0;
  ASSERT_EQ(GetFileSize(t.Sub("D/F.TXT"), size), kDosOk);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(GetFileSize(t.Sub("d/none"), size), kFileNotFound);
  ASSERT_EQ(SetFileTime(t.Sub("d/F.TXT"), 1000000000), kDosOk);
  std::int64_t when = 0;
  ASSERT_EQ(GetFileTime(t.Sub("D/f.txt"), when), kDosOk);
  EXPECT_EQ(when, 1000000000);

  std::uint8_t attr = 0;
  ASSERT_EQ(GetAttributes(t.Sub(".HIDDEN"), attr), kDosOk);
  // A leading dot makes a file hidden. Regular files also carry the archive bit, directories do
  // not, as the exact comparisons show.
  EXPECT_EQ(attr, kAttrHidden | kAttrArchive);
  ASSERT_EQ(GetAttributes(t.Sub("d"), attr), kDosOk);
  EXPECT_EQ(attr, kAttrDirectory);

  // A '/' is added only when the first part ends in neither separator. An empty first part adds
  // nothing, so "b" stays relative instead of becoming "/b".
  EXPECT_EQ(JoinPath("a", "b"), "a/b");
  EXPECT_EQ(JoinPath("a/", "b"), "a/b");
  EXPECT_EQ(JoinPath("a\\", "b"), "a\\b");
  EXPECT_EQ(JoinPath("", "b"), "b");
}

TEST(ReplaceFile, ReplacesTheExistingSpellingAndRefusesReadOnly) {
  TempDir dir;
  dir.WriteFile("msghdr.bbs", "old");
  dir.WriteFile("MSGHDR.NEW", "new");
  // The replacement lands on the existing spelling "msghdr.bbs". Using the name as given would
  // leave two files that differ only in case.
  ASSERT_EQ(ReplaceFile(dir.Sub("MSGHDR.NEW"), dir.Sub("MSGHDR.BBS")), kDosOk);
  EXPECT_EQ(dir.ReadFile("msghdr.bbs"), "new");
  EXPECT_FALSE(FileExists(dir.Sub("MSGHDR.NEW")));
  std::vector<std::string> names;
  ASSERT_EQ(ListNames(dir.path(), names), kDosOk);
  // With a single name left, no sorting is needed before comparing.
  EXPECT_EQ(names, std::vector<std::string>{"msghdr.bbs"});

  // A target that does not exist yet takes the spelling given.
  dir.WriteFile("a.tmp", "x");
  ASSERT_EQ(ReplaceFile(dir.Sub("a.tmp"), dir.Sub("Fresh.JHR")), kDosOk);
  EXPECT_EQ(dir.ReadFile("Fresh.JHR"), "x");

  dir.WriteFile("b.tmp", "y");
  ASSERT_EQ(SetReadOnly(dir.Sub("msghdr.bbs"), true), kDosOk);
  // A plain rename would replace a read-only target, since only the directory's permissions count
  // there, so the target's attribute must be checked first.
  EXPECT_EQ(ReplaceFile(dir.Sub("b.tmp"), dir.Sub("MSGHDR.BBS")), kAccessDenied);
  EXPECT_EQ(dir.ReadFile("msghdr.bbs"), "new");
  EXPECT_EQ(ReplaceFile(dir.Sub("missing"), dir.Sub("c")), kFileNotFound);
  EXPECT_EQ(SyncDirectory(dir.path()), kDosOk);
  EXPECT_EQ(SyncDirectory(dir.Sub("nowhere")), kPathNotFound);
}

TEST(RealPath, ResolvesCaseLinksAndMissingLastComponent) {
  TempDir dir;
  dir.MakeDir("Base");
  dir.WriteFile("Base/echo.jhr", "");
  ASSERT_EQ(symlink(dir.Sub("Base").c_str(), dir.Sub("link").c_str()), 0);
  std::string real, viaLink, missing;
  // Direct and through the link, with a "." on the way, the same file must give the same string,
  // so that the results can be compared to tell whether two names mean one file.
  ASSERT_EQ(RealPath(dir.Sub("base/ECHO.JHR"), real), kDosOk);
  ASSERT_EQ(RealPath(dir.Sub("link/./echo.jhr"), viaLink), kDosOk);
  EXPECT_EQ(real, viaLink);
  EXPECT_EQ(real.front(), '/');
  // Only the tail is compared, because the temporary directory may itself lie behind a link and
  // its resolved prefix differ from dir.path().
  EXPECT_NE(real.find("/Base/echo.jhr"), std::string::npos);
  // The last component may be missing and is appended as given to the resolved directory; a
  // missing directory is an error.
  ASSERT_EQ(RealPath(dir.Sub("link/new.jdt"), missing), kDosOk);
  EXPECT_NE(missing.find("/Base/new.jdt"), std::string::npos);
  EXPECT_EQ(RealPath(dir.Sub("nodir/x"), missing), kPathNotFound);
}

TEST(LinkFile, GivesASecondNameAndNeverReplaces) {
  TempDir dir;
  dir.WriteFile("a", "data");
  dir.WriteFile("b", "other");
  // The source is found case-blind ("A" for "a"), and an existing target is refused with its
  // content kept.
  ASSERT_EQ(LinkFile(dir.Sub("A"), dir.Sub("c")), kDosOk);
  EXPECT_EQ(dir.ReadFile("c"), "data");
  EXPECT_EQ(LinkFile(dir.Sub("a"), dir.Sub("b")), kFileExists);
  EXPECT_EQ(dir.ReadFile("b"), "other");
}

}  // namespace
}  // namespace morvo::plat
