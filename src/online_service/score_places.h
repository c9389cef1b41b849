#pragma once
// How a board's places are found without walking the board. Its scores, in
// the order of their place key (the score, negated on boards with the
// highest first) and then of their upload, are cut into blocks: a row per
// block holds the lowest key it covers and how many scores it holds. A
// place is the scores of the blocks before its own plus those before it in
// its block, so it costs a sum over the board's blocks and a walk of one
// block along the index, never the scores before it. The transaction that
// moves a score moves its block's count; a block that grows past
// max_block_scores is split in two, and one that shrinks merges into the
// block before it while both together hold no more than block_scores.
#include <cstdint>
#include <string>

#include "online_service/protocol/directory_protocol.h"

namespace zolt::online_service {

// Scores a block holds when the blocks are cut anew, and the most it holds
// before it is split.
constexpr int64_t block_scores = 256;
constexpr int64_t max_block_scores = 2 * block_scores;
// Below every place key: the first block of every board starts here, so
// that every score has a block.
constexpr int64_t lowest_place_key = -(int64_t{1} << 33);

// The key a score is ordered by on a board of that sort: the best first.
inline int64_t place_key_of(uint8_t sort, int32_t score) {
    return sort == online_protocol::sort_ascending ? int64_t{score} : -int64_t{score};
}

// The place key in SQL, of a score on a board whose sort is sort_column.
std::string place_key_sql(const std::string& sort_column);
// Cuts the blocks of the boards whose scores pass the filter (a WHERE
// clause on scores, or empty for all) from their scores; their old blocks
// must be gone.
std::string cut_blocks_sql(const std::string& filter);

// A score's position in a board's order.
struct PlaceKey {
    int64_t key = 0;
    int64_t uploaded = 0;
};

inline bool operator<(const PlaceKey& a, const PlaceKey& b) {
    return a.key != b.key ? a.key < b.key : a.uploaded < b.uploaded;
}

// A block as a place is counted from: its lowest key, and the scores of
// the blocks before it.
struct PlaceBlock {
    PlaceKey low;
    int64_t before = 0;
};

}  // namespace zolt::online_service
