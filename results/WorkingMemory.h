#pragma once
// The heap of the batch programs (kelvo-batch, kelvo-plot).

#include <malloc.h>

namespace kelvo {

/// Every image makes and drops pictures, working copies and plots of 1 to 30 MB. Kept in the
/// process for the next image instead of being mapped and unmapped each time, their pages are
/// not faulted in again: most of a batch's system time (bench_speed). Larger blocks (whole
/// pictures of many megapixels) still go back at once. Call first in main().
inline void keepWorkingMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace kelvo
