/*
 * Range-checks a script builtin id, then hands the call to the jump table.
 */
#include "zolt/core/builtins/builtin_dispatch.h"

#include "zolt/core/builtins/builtin_table.h"

namespace zolt::core {

void call_builtin(ScriptContext& context, uint32_t id) {
    // Unsigned arithmetic turns id 0 into 4294967295, so one comparison rejects both 0 and 702
    // upwards.
    if (id - 1 < last_builtin_id) {
        builtin_table.call(context, id);
    }
}

}  // namespace zolt::core
