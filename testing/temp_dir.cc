/*
 * Gives a test a uniquely named directory and removes it with its content when the object goes.
 * The constructor creates it and keeps its path, from which Sub builds the names that the file
 * helpers use. If the creation fails the path stays empty, and the destructor then removes
 * nothing.
 */
#include "testing/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace morvo::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X's in place, so it needs
  // this writable string.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/morvo-test-XXXXXX";
  char* made = mkdtemp(tmpl.data());
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Test files may have been made read-only; give write back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Sub(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempDir::WriteFile(std::string_view name, std::string_view data) const {
  std::filesystem::path p = Sub(name);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string TempDir::ReadFile(std::string_view name) const {
  std::ifstream in(Sub(name), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void TempDir::MakeDir(std::string_view name) const {
  std::filesystem::create_directories(Sub(name));
}

}  // namespace morvo::testing
