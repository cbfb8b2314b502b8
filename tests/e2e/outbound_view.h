// The outbound of a test system as the mailer would see it: every bundle,
// unpacked with the real archivers into the packets it holds, whether a
// flow file line (Binkley-style outbounds, every zone and point directory)
// or an ARCmail attach message of the netmail directory names it, the
// packets left loose and the busy files.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "tests/e2e/toss_system.h"
#include "tosser/bundles/archivers.h"
#include "tosser/bundles/pending_bundles.h"

namespace morvo::toss_e2e {

struct ViewBundle {
  std::string path;                 // real path
  std::vector<OutPacket> packets;   // named "<bundle>:<member>"
  int announced = 0;                // flow lines and attach messages naming it
};

struct OutboundView {
  std::vector<ViewBundle> bundles;
  std::vector<OutPacket> loose;     // *.QQQ, *.PKT, *.TMP
  std::vector<std::string> busy;    // *.BSY, *.CSY
  std::vector<std::string> others;  // anything else but flow files
  std::string problems;             // archives that do not unpack, flow lines naming nothing
};

namespace outbound_view {

inline std::string Ext(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

inline bool IsFlowFile(const std::string& name) {
  const std::string e = Ext(name);
  return e.size() == 3 && plat::EqualCaseBlind(e.substr(1), "LO") &&
         std::string("FHCDIfhcdi").find(e[0]) != std::string::npos;
}

inline bool IsBundleName(const std::string& name) {
  const std::string e = Ext(name);
  return e.size() == 3 && DayCodeIndex(e) >= 0;
}

// The members of `archive`, unpacked by the archiver of its kind.
inline bool Unpack(const std::string& archive, std::vector<OutPacket>& out, const std::string& label) {
  std::string head;
  if (plat::ReadWholeFile(archive, head) != plat::kDosOk) return false;
  const int type = DetectArchiveBytes(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(head.data()), std::min<std::size_t>(head.size(), 29)));
  testing::TempDir work;
  testing::ProcessResult r;
  if (type == kArcZip)
    r = testing::RunProcess({"/usr/bin/unzip", "-o", "-j", "-qq", archive, "-d", work.path()});
  else if (type == kArcArj)
    r = testing::RunProcess({"/usr/bin/arj", "e", "-y", archive, work.path() + "/"});
  else if (type == kArcArc)
    r = testing::RunProcess({"/usr/bin/arc", "xo", archive}, {}, work.path());
  else
    return false;
  if (r.exitCode != 0) return false;
  std::vector<plat::DirEntry> inside;
  (void)plat::FindFiles(work.path(), "*", inside);
  for (const plat::DirEntry& e : inside) {
    OutPacket p{label + ":" + e.name, {}};
    const std::string err = testing::ReadTestPacket(work.ReadFile(e.name), p.packet);
    if (!err.empty()) return false;
    out.push_back(std::move(p));
  }
  return true;
}

}  // namespace outbound_view

inline OutboundView ReadOutbound(TossSystem& sys) {
  using namespace outbound_view;
  OutboundView v;
  // The outbound and its Binkley-style zone siblings and point directories.
  std::vector<std::string> dirs;
  std::vector<plat::DirEntry> top;
  (void)plat::FindFiles(sys.dir.path(), "outbound*", top, true);
  for (const plat::DirEntry& e : top)
    if (e.attributes & plat::kAttrDirectory) dirs.push_back(sys.dir.Sub(e.name));
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    std::vector<plat::DirEntry> points;
    (void)plat::FindFiles(dirs[i], "*.pnt", points, true);
    for (const plat::DirEntry& p : points)
      if (p.attributes & plat::kAttrDirectory) dirs.push_back(dirs[i] + "/" + p.name);
  }
  std::map<std::string, int> named;  // real path -> flow lines and attaches
  for (const std::string& d : dirs) {
    std::vector<plat::DirEntry> files;
    (void)plat::FindFiles(d, "*", files);
    for (const plat::DirEntry& e : files) {
      const std::string path = d + "/" + e.name;
      const std::string ext = Ext(e.name);
      if (IsFlowFile(e.name)) {
        std::string text;
        (void)plat::ReadWholeFile(path, text);
        std::size_t at = 0;
        while (at < text.size()) {
          std::size_t end = text.find('\n', at);
          if (end == std::string::npos) end = text.size();
          std::string line = text.substr(at, end - at);
          at = end + 1;
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (line.empty() || line[0] == '~') continue;
          if (line[0] == '#' || line[0] == '^') line.erase(0, 1);
          ++named[line];
        }
      } else if (IsBundleName(e.name)) {
        std::string real;
        (void)plat::RealPath(path, real);
        ViewBundle b{real, {}, 0};
        if (e.size != 0 && !Unpack(path, b.packets, e.name)) v.problems += " bundle " + e.name + " does not unpack;";
        v.bundles.push_back(std::move(b));
      } else if (plat::EqualCaseBlind(ext, "QQQ") || plat::EqualCaseBlind(ext, "PKT") ||
                 plat::EqualCaseBlind(ext, "TMP")) {
        OutPacket p{e.name, {}};
        const std::string err = testing::ReadTestPacket(sys.dir.ReadFile(path.substr(sys.dir.path().size() + 1)), p.packet);
        if (!err.empty()) v.problems += " loose packet " + e.name + ": " + err + ";";
        v.loose.push_back(std::move(p));
      } else if (plat::EqualCaseBlind(ext, "BSY") || plat::EqualCaseBlind(ext, "CSY")) {
        v.busy.push_back(e.name);
      } else {
        v.others.push_back(e.name);
      }
    }
  }
  // ARCmail attach messages: the subject names the bundle.
  for (const std::string& name : sys.Files("netmail/", "*.MSG")) {
    const std::string msg = sys.dir.ReadFile("netmail/" + name);
    if (msg.size() < 190 || std::string(msg.c_str()) != "ARCmail") continue;
    std::string real;
    (void)plat::RealPath(std::string(msg.c_str() + 72), real);
    ++named[real];
  }
  for (ViewBundle& b : v.bundles) {
    const auto it = named.find(b.path);
    if (it != named.end()) {
      b.announced = it->second;
      named.erase(it);
    }
  }
  for (const auto& [path, count] : named) v.problems += " announced but missing: " + path + ";";
  return v;
}

}  // namespace morvo::toss_e2e
