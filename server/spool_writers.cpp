/*
 * Makes the lanes, one single-threaded pool each; there is at least one even for zero threads,
 * because pick divides by their number.
 */
#include "server/spool_writers.h"

#include <algorithm>

namespace wmserver {

SpoolWriters::SpoolWriters(size_t threads, uint64_t mostQueued, std::function<void()> wake)
    : mostQueued_(mostQueued), wake_(std::move(wake)) {
  for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) lanes_.push_back(std::make_unique<WorkerPool>(1));
}

}  // namespace wmserver
