#pragma once

// The structural rules a drawing's elements follow before the store takes
// them in, from any door (a save, a peer's change, a restored version). The
// editor reads some fields without looking at their type first (it walks
// `boundElements`, trims `link`, maps `points`), so one element with a wrong
// type there keeps the whole drawing from opening. Such fields are repaired
// the way the editor's own restore would leave them had it seen nothing;
// an element with nothing to repair it from (not an object, no id, no type)
// is refused with the reason.

#include <optional>
#include <string>
#include <string_view>

#include "store/result.hpp"

namespace skevo {

// One element, as valid canonical JSON: nothing when it follows the rules,
// its repaired text when a field had to be put right, or the refusal.
Result<std::optional<std::string>> checked_element(std::string_view valid_element);

// A whole array of elements, as valid JSON: nothing when every element
// follows the rules, the repaired array otherwise, or the first refusal
// ("element 3: …").
Result<std::optional<std::string>> checked_elements(std::string_view valid_array);

}  // namespace skevo
