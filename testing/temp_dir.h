// A temporary directory for a test, removed with everything in it.
#pragma once

#include <string>
#include <string_view>

namespace morvo::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The directory, without a trailing '/'.
  [[nodiscard]] const std::string& path() const { return path_; }
  // path() + "/" + name.
  [[nodiscard]] std::string Sub(std::string_view name) const;
  // Writes `data` to the file `name` below the directory (creating parents).
  void WriteFile(std::string_view name, std::string_view data) const;
  // Whole content of `name` below the directory ("" when missing).
  [[nodiscard]] std::string ReadFile(std::string_view name) const;
  void MakeDir(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace morvo::testing
