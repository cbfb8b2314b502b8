// The peers of the end-to-end tests: crashmail (Debian) with its settings
// for a system in a temp directory, its directories and the *.msg files it
// tosses into its areas; the fidonet-jam parser (npm, tests/js).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "testing/temp_dir.h"
#include "tests/e2e/toss_system.h"

namespace morvo::peers {

inline bool Installed(const char* path) { return ::access(path, X_OK) == 0; }

// Why the fidonet-jam tests cannot run here ("" when they can).
inline std::string FidonetJamMissing() {
  if (!Installed("/usr/bin/node")) return "node is not installed";
  const std::string source = toss_e2e::SourceDir();
  if (source.empty() ||
      ::access((source + "/tests/js/node_modules/fidonet-jam/package.json").c_str(), R_OK) != 0)
    return "fidonet-jam is not installed in tests/js (run .ci/setup.d/jam.sh)";
  return "";
}

struct MsgFile {
  std::string from, to, subject, text;
};

// The *.msg files crashmail wrote into `dir`, in number order.
inline std::vector<MsgFile> ReadMsgArea(testing::TempDir& root, const std::string& sub) {
  std::vector<plat::DirEntry> entries;
  std::vector<MsgFile> out;
  if (plat::FindFiles(root.Sub(sub), "*.msg", entries) != 0) return out;
  std::sort(entries.begin(), entries.end(), [](const plat::DirEntry& a, const plat::DirEntry& b) {
    return std::atoi(a.name.c_str()) < std::atoi(b.name.c_str());
  });
  for (const plat::DirEntry& e : entries) {
    const std::string data = root.ReadFile(sub + "/" + e.name);
    if (data.size() < 190) continue;
    auto field = [&](std::size_t off, std::size_t size) {
      std::string s = data.substr(off, size);
      return s.substr(0, s.find('\0'));
    };
    MsgFile m{field(0, 36), field(36, 36), field(72, 72), data.substr(190)};
    m.text = m.text.substr(0, m.text.find('\0'));
    out.push_back(m);
  }
  return out;
}

inline std::string CrashmailPrefs(const std::string& base, const std::string& aka,
                                  const std::string& nodes, const std::string& areas) {
  return "SYSOP \"Peer Sysop\"\nLOGFILE \"" + base + "crashmail.log\"\nLOGLEVEL 6\n"
         "DUPEFILE \"" + base + "dupes\" 1000\nDUPEMODE BAD\n"
         "INBOUND \"" + base + "in\"\nOUTBOUND \"" + base + "out\"\n"
         "TEMPDIR \"" + base + "tmp\"\nCREATEPKTDIR \"" + base + "tmp\"\n"
         "PACKETDIR \"" + base + "pkt\"\nSTATSFILE \"" + base + "stats\"\nIMPORTSEENBY\n"
         "AKA " + aka + "\n" + nodes +
         "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + base + "net\"\n"
         "AREA \"BAD\" " + aka + " MSG \"" + base + "bad\"\n" + areas;
}

inline void MakeCrashmailDirs(testing::TempDir& dir) {
  for (const char* d : {"in", "out", "tmp", "pkt", "net", "bad", "echo1", "echo2"}) dir.MakeDir(d);
}

}  // namespace morvo::peers
