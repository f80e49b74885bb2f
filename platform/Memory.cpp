#include "platform/Memory.h"

#include <malloc.h>

namespace platform {

void MapLargeBlocksApart() {
    // A fixed threshold: the allocator otherwise raises it to the size of each large block freed,
    // after which such blocks come from the arenas again.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
}

}  // namespace platform
