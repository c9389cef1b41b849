/*
 * Reads a cell's text as a base-10 integer; an empty cell gives 0.
 */
#include <cstdlib>

#include "online_service/sql_database.h"

namespace zolt::online_service {

int64_t SqlRows::integer(size_t row, size_t column) const {
    return std::strtoll(rows[row][column].c_str(), nullptr, 10);
}

}  // namespace zolt::online_service
