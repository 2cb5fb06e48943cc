// Loads libwmfilter.so with dlopen and reaches every entry point through the
// table that VwGetRtns fills. Before trusting the table, the loader asks
// VwGetInfo for the state block size and the routine table offset and checks
// the identity table, so a wrong library is refused with one sentence.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wmfilter/wmfilter.h"

namespace wmhost {

// One answer of VwGetInfo, as wmview info shows it.
struct InfoAnswer {
  uint16_t id;
  std::string name;
  std::string value;
};

class FilterLibrary {
 public:
  // Loads the library at `path`; on failure answers null and sets `error`
  // to one sentence naming the path and the reason.
  static std::unique_ptr<FilterLibrary> load(const std::string& path, std::string& error);
  // Loads `override` when it is not empty, else the first library found in
  // defaultPaths().
  static std::unique_ptr<FilterLibrary> loadDefault(const std::string& override, std::string& error);
  // Beside the executable, ../<libdir> and ../lib next to it, the build tree.
  static std::vector<std::string> defaultPaths();

  ~FilterLibrary();
  FilterLibrary(const FilterLibrary&) = delete;
  FilterLibrary& operator=(const FilterLibrary&) = delete;

  const VwRtns& rtns() const { return rtns_; }
  const std::string& path() const { return path_; }
  // Entry 0 of VwWmOverlayId.
  const VwOverlayIdEntry& identity() const { return identity_; }
  // Every VwGetInfo answer, ids 1 to 12.
  std::vector<InfoAnswer> info() const;

 private:
  FilterLibrary() = default;
  void* handle_ = nullptr;
  std::string path_;
  VwRtns rtns_{};
  VwOverlayIdEntry identity_{};
};

}  // namespace wmhost
