#pragma once
// The physics builtins this engine has: the server's (386-411, 526-528), the
// actors' (368-373), the queries (393-399) and the actor descriptor's
// (412-434), the joints' (378-385), the joint descriptor's (435-483) and the cloths' (374, 375,
// 492-525). The rest of the family answers neutrally.
#include "zolt/core/builtins/builtin_table.h"

namespace zolt::physics {

void bind_physics_builtins(core::BuiltinTable& table);
void bind_physics_server_builtins(core::BuiltinTable& table);
void bind_physics_actor_builtins(core::BuiltinTable& table);
// 376, 377 and 484 to 491: character controllers and their descriptor.
void bind_physics_controller_builtins(core::BuiltinTable& table);
void bind_physics_descriptor_builtins(core::BuiltinTable& table);
// 428 to 434: shapes and meshes from physics resources.
void bind_resource_shape_builtins(core::BuiltinTable& table);
// 393 to 399: ray and overlap queries.
void bind_physics_query_builtins(core::BuiltinTable& table);
// 378 to 385 and the joint descriptor's 435 to 483.
void bind_physics_joint_builtins(core::BuiltinTable& table);
void bind_physics_joint_descriptor_builtins(core::BuiltinTable& table);
// 374, 375 and the cloth descriptor's 492 to 525.
void bind_physics_cloth_builtins(core::BuiltinTable& table);

}  // namespace zolt::physics
