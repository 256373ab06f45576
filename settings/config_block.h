// The configuration block: the persistent settings and the linked node names as the host keeps
// them in its scene file. Layout in block_layout.h.
#pragma once

#include <cstdint>

#include "settings/filter_settings.h"

namespace glimmerlens {

// Writes the block for `settings` into `target`, field by field in block order, straight into
// the target (no staging buffer), and returns its length, 130 + 256 n in the first layout
// version (the one written while every newer field is at its default). With a null target
// nothing is written and only the length is returned. A negative linkedNodeCount is written as
// an empty list. The settings are not changed.
uint32_t SaveConfigBlock(const FilterSettings& settings, void* target);

// Restores the settings from a block that SaveConfigBlock produced. The block has no length of
// its own; the caller hands back exactly the saved bytes.
//
// Returns false, with nothing changed, for a null source and for every block that
// layout::CheckBlockBytes refuses: no version's magic in the first six bytes, a name count below
// 0 or above 4096, or a value the table does not take (a float that is not a finite number), or
// when the storage for the names cannot be had. Otherwise the old names are released, the
// stored 256-byte fields copied unchanged (a field without a terminator stays so: readers of a
// name bound it by its field) and the values taken as they stand, out of the dialog's ranges
// too; a field that the block's version does not carry takes its default. Nothing derived (the
// 16-bit tints among them) is recomputed. autoUpdate is not in the block and keeps its value.
bool LoadConfigBlock(FilterSettings& settings, const void* source);

}  // namespace glimmerlens
