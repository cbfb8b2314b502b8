// The setup program's Area Manager on a full area file: 4,096 areas
// loaded, one global change (the write level of every area) and the
// whole file saved, driven through the screens on the memory backend as a
// sysop would; and the load and the save on their own.
// Usage: bench_area_manager [directory] [runs]
// The system directory is made below `directory` (default /tmp) and
// removed afterwards. Prints the median of the runs in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/area_record.h"
#include "common/config_record.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "setup/area_file.h"
#include "setup/area_manager.h"
#include "setup/setup_state.h"
#include "setup/ui/colors.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/memory_screen.h"
#include "setup/ui/screen.h"
#include "testing/temp_dir.h"

using namespace morvo;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool WriteFullFile(const std::string& dir) {
  auto table = setup::NewAreaTable();
  if (!table) return false;
  for (unsigned i = 0; i < setup::kMaxAreas; ++i) {
    AreaRecord r;
    char tag[32];
    std::snprintf(tag, sizeof tag, "BENCH.AREA.%04u", (i * 2654435761u) % 10000u);
    SetFixedText(r.areaName, sizeof r.areaName, tag);
    SetFixedText(r.comment, sizeof r.comment, "An area of the benchmark");
    SetFixedText(r.originLine, sizeof r.originLine, "The benchmark system");
    r.options = kAreaActive;
    r.group = 1u << (i % 26);
    r.board = static_cast<std::uint16_t>(i < 200 ? i + 1 : 0);
    for (std::uint16_t k = 0; k < 8; ++k) r.exportNodes[k] = NodeAddress{2, 280, static_cast<std::uint16_t>(k + 2), 0};
    if (setup::InsertArea(*table, r) < 0) return false;
  }
  return setup::SaveAreaFile(dir, *table) == plat::kDosOk;
}

std::vector<int> GlobalWriteLevelKeys(unsigned level) {
  std::vector<int> keys = {ui::kKeyF1 + 0x200, 'w', ui::kKeyEnter};
  for (char c : std::to_string(level)) keys.push_back(c);
  // The groups (all, as offered), the count's message, the Global menu, then save.
  for (int k : {ui::kKeyEnter, ui::kKeyEnter, ui::kKeyEscape, ui::kKeyEscape, ui::kKeyF10}) keys.push_back(k);
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) setenv("TMPDIR", argv[1], 1);
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  testing::TempDir dir;
  const std::string systemDir = dir.path() + "/";
  if (!WriteFullFile(dir.path())) {
    std::fprintf(stderr, "cannot write the area file\n");
    return 1;
  }
  InitNewConfig(gConfig);
  gConfig.akaList[0].address = NodeAddress{2, 280, 1, 0};
  setup::gSetup.systemDir = systemDir;
  ui::ApplyColorSet(1);

  std::vector<double> whole, load, save;
  for (int run = 0; run < runs; ++run) {
    ui::MemoryScreen screen;
    ui::SetScreenBackend(&screen);
    for (int k : GlobalWriteLevelKeys(static_cast<unsigned>(100 + run))) screen.PushKey(k);
    Clock::time_point t = Clock::now();
    (void)setup::RunAreaManager(nullptr);
    whole.push_back(Ms(t));
    ui::SetScreenBackend(nullptr);

    auto table = setup::NewAreaTable();
    t = Clock::now();
    if (setup::LoadAreaFile(systemDir, *table) != setup::kAreaFileLoaded || table->count != setup::kMaxAreas ||
        table->areas[0]->record.writeLevel != 100 + run) {
      std::fprintf(stderr, "the global change did not reach the file\n");
      return 1;
    }
    load.push_back(Ms(t));
    t = Clock::now();
    if (setup::SaveAreaFile(systemDir, *table) != plat::kDosOk) return 1;
    save.push_back(Ms(t));
  }
  std::printf("areas %zu, file %zu bytes, runs %d\n", setup::kMaxAreas,
              static_cast<std::size_t>(50 + setup::kMaxAreas * kAreaRecordSize), runs);
  std::printf("load, global write level, save (through the screens): %.1f ms\n", Median(whole));
  std::printf("load alone: %.1f ms, save alone (flushed, renamed): %.1f ms\n", Median(load), Median(save));
  return 0;
}
