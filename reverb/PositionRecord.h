#pragma once
// The record through which the editor script reads and edits one listening position: a JSON
// object in terms of the current layouts (a matrix column and a dry gain per output speaker in
// use, a channel object per input channel), merged back into the tree's 51-column data. Main
// thread only, like the tree.
//
// Reading a record never indexes past what it holds: a missing member reads as null, and a value
// of the wrong kind raises the JSON library's type error (302 for a value, 305 for indexing
// something that is not an array or object). There is no rollback; what was written before a
// failure stays written, so the write order is part of the contract.

#include "value/ValueTree.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace halvo::tarrow::data {
class QPackData;
}

namespace halvo::tarrow::model {

// The record of one position variant (child 0 of an entry). The pack answers whether impulses
// exist for each strip's place and supplies the onsets it has cached for microphones without an
// override.
nlohmann::json positionToJson(const ValueTree& position, const data::QPackData& pack, std::uint64_t inputMask,
                              std::uint64_t outputMask);

// Writes a record into a position variant and its strips. Dry values come from the first channel
// object only. A strip that was never placed stays unplaced when the record gives it position -1.
void positionFromJson(ValueTree position, const nlohmann::json& record, std::uint64_t inputMask,
                      std::uint64_t outputMask);

// The same by entry index of the position list. An index with no position behind it throws
// std::out_of_range("No position at this index") and leaves the tree unchanged.
nlohmann::json positionToJsonAt(const ValueTree& positionList, std::int32_t index,
                                const data::QPackData& pack, std::uint64_t inputMask,
                                std::uint64_t outputMask);
void positionFromJsonAt(const ValueTree& positionList, std::int32_t index, const nlohmann::json& record,
                        std::uint64_t inputMask, std::uint64_t outputMask);

} // namespace halvo::tarrow::model
