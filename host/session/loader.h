// The filter as a host reaches it: every entry point through the table that
// VwGetRtns fills. The library is loaded with dlopen (load, loadDefault), or
// bound where it is linked into the program (bind: the browser build has no
// dlopen). Before trusting the table, both ask VwGetInfo for the state block
// size and the routine table offset and check the identity table, so a wrong
// library is refused with one sentence.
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
  // defaultPaths(), else the one the dynamic loader finds by its SONAME.
  static std::unique_ptr<FilterLibrary> loadDefault(const std::string& override, std::string& error);
  // Beside the executable, and ../<libdir> and ../lib next to it.
  static std::vector<std::string> defaultPaths();

  using GetRtnsFn = void (*)(VwRtns*, uint16_t);
  using GetInfoFn = uint16_t (*)(void*, uint16_t, void*);
  // The library's three exports, found by dlsym or linked in; `path` names
  // the library in messages.
  static std::unique_ptr<FilterLibrary> bind(const std::string& path, GetRtnsFn getRtns, GetInfoFn getInfo,
                                             const VwOverlayIdEntry* identity, std::string& error);

  ~FilterLibrary() = default;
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
  // Binds a library dlopen has opened; the handle is closed with the last owner.
  static std::unique_ptr<FilterLibrary> bindOpened(const std::string& path, std::shared_ptr<void> handle,
                                                   std::string& error);
  // The dlopen handle, closed with the last owner; empty when linked in.
  std::shared_ptr<void> handle_;
  std::string path_;
  VwRtns rtns_{};
  VwOverlayIdEntry identity_{};
};

}  // namespace wmhost
