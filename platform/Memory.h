#pragma once
// How the process's allocator treats large blocks.

#include <cstddef>

namespace platform {

// Blocks of at least this many bytes get a mapping of their own, given back to the system when freed.
inline constexpr std::size_t kOwnMappingBytes = 1 << 20;

// From now on a block of kOwnMappingBytes or more is mapped for itself and unmapped when freed,
// instead of settling in the allocator arena of the thread that used it: a crawl worker's page of
// a few megabytes would otherwise stay resident in its arena after the crawl. Smaller blocks, the
// whole of the fetch path, are handled as before. Called once where the program starts.
void MapLargeBlocksApart();

}  // namespace platform
