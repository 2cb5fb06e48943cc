#include "host/render/page_fit.h"

#include <iterator>

namespace wmhost {
namespace {

constexpr double kLetterShort = 612;
constexpr double kLetterLong = 792;
constexpr double kRightSpare = 18;  // a quarter inch

constexpr PageSetup step(bool landscape, double fontSize) {
  PageSetup p;
  p.landscape = landscape;
  p.width = landscape ? kLetterLong : kLetterShort;
  p.height = landscape ? kLetterShort : kLetterLong;
  p.fontSize = fontSize;
  p.cell = fontSize * 0.6;
  p.lineHeight = fontSize;
  p.marginY = 72 * fontSize / 12;
  return p;
}

constexpr PageSetup kSteps[] = {step(false, 12), step(true, 12), step(true, 10), step(true, 8),
                                step(true, 6)};

}  // namespace

std::span<const PageSetup> pageSteps() { return kSteps; }

int32_t columnsOn(const PageSetup& page) {
  return static_cast<int32_t>((page.width - kRightSpare) / page.cell);
}

PageSetup choosePage(int32_t widestColumns) {
  for (const PageSetup& p : kSteps)
    if (widestColumns <= columnsOn(p)) return p;
  return kSteps[std::size(kSteps) - 1];
}

}  // namespace wmhost
