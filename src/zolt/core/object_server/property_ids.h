/*
 * Turns one macro table into two compile-time forms: named constants for engine code and an array
 * of text rows for tools. The list macro takes another macro as its argument and applies it to
 * each row, so both forms come from the same rows and cannot drift apart. The constants are
 * expanded first, because the array reads its ids back from them. Inside the list, each line but
 * the last must end in a backslash, and remarks must be block comments: a line comment would run
 * on through the joined lines and swallow the rows after it.
 */
#pragma once
// The one table of the typed property ids that scripts, packs and saved games
// name: X(group, name, id), one group per kind of object that answers them.
// An id that several kinds answer with one meaning is written once, in
// `common`, and the kinds name it from there, so no id is spelt twice. The
// ids are part of the script interface: never renumber one. Each row becomes
// `zolt::core::property_id::<group>::<name>`; the assembler reads the rows
// too (`property(<group>.<name>)`). No engine includes: the tools read it.
// Bare-key tables of one server (a viewport's, a particle description's, a
// decal set's keys) stay with that server.
#include <cstdint>
#include <string_view>

namespace zolt::core {

// clang-format off
#define ZOLT_PROPERTY_ID_LIST(X)                                                \
    /* Every server object. */                                                  \
    X(base, handle, 0x01000001)                                                 \
    X(base, context, 0x01000002)                                                \
    X(base, owner, 0x01000003)                                                  \
    X(base, alias, 0x01000004)                                                  \
    X(base, first_child, 0x01000005)                                            \
    X(base, last_child, 0x01000006)                                             \
    X(base, next_sibling, 0x01000007)                                           \
    X(base, previous_sibling, 0x01000008)                                       \
    /* Answered by several kinds with one meaning. */                           \
    X(common, placement, 0x0100000A)                                            \
    X(common, position, 0x3000000B)                                             \
    X(common, rotation, 0x4100000C)                                             \
    X(common, world_position, 0x30000036)                                       \
    X(common, world_rotation, 0x41000038)                                       \
    X(common, position_2d, 0x2000000B)                                          \
    X(common, size, 0x0300000E)                                                 \
    X(common, size_2d, 0x2000000E)                                              \
    X(common, message_id, 0x0300000F)                                           \
    X(common, light_mask, 0x03000012)                                           \
    X(common, shadow_mask, 0x03000013)                                          \
    X(common, flags, 0x03000015)                                                \
    X(common, fake_shadow_strength, 0x05000016)                                 \
    X(common, delay, 0x03000020)                                                \
    X(common, type, 0x03000021)                                                 \
    X(common, sender, 0x01000022)                                               \
    X(common, recipient, 0x01000023)                                            \
    X(common, scale, 0x05000054)                                                \
    X(common, colour, 0x0300005A)                                               \
    X(common, enabled, 0x0300005B)                                              \
    X(common, time, 0x030000A3)                                                 \
    X(common, duration, 0x050000A4)                                             \
    X(common, mesh, 0x010000BC)                                                 \
    X(common, group_mask, 0x030000BE)                                           \
    X(common, casts_fake_shadows, 0x030000C8)                                   \
    X(common, linear_velocity, 0x3000013B)                                      \
    X(common, angular_velocity, 0x3000013C)                                     \
    X(common, dynamic, 0x0300013F)                                              \
    X(common, auto_release, 0x03000178)                                         \
    X(common, material_number, 0x0300019C)                                      \
    X(common, skeleton, 0x010001FF)                                             \
    X(common, speed, 0x05000218)                                                \
    X(common, command, 0x03000259)                                              \
    /* Placements. */                                                           \
    X(placement, parent, 0x01000009)                                            \
    X(placement, position, common::position)                                    \
    X(placement, rotation, common::rotation)                                    \
    X(placement, change_count, 0x03000035)                                      \
    X(placement, world_position, common::world_position)                        \
    X(placement, local_position, 0x30000037)                                    \
    X(placement, world_rotation, common::world_rotation)                        \
    X(placement, local_rotation, 0x41000039)                                    \
    X(placement, copy_source, 0x0100003A)                                       \
    X(placement, copy_mode, 0x0300003B)                                         \
    X(placement, tracked, 0x0300003C)                                           \
    X(placement, maximum_extrapolation, 0x0300003D)                             \
    X(placement, time_offset, 0x0400003E)                                       \
    /* Objects that inherit properties along a parent chain. */                 \
    X(inherited, parent_link, 0x010000B3)                                       \
    /* Messages and listeners. */                                               \
    X(message, id, common::type)                                                \
    X(message, sender, common::sender)                                          \
    X(message, recipient, common::recipient)                                    \
    X(listener, pattern, common::message_id)                                    \
    X(listener, sender_filter, common::sender)                                  \
    X(listener, target, common::recipient)                                      \
    /* Script objects. */                                                       \
    X(array, capacity, common::size)                                            \
    X(array, length, 0x0300001A)                                                \
    X(string, length, 0x03000034)                                               \
    X(code, selected, 0x0300001C)                                               \
    X(task, clock, 0x0300001F)                                                  \
    X(task, delay, common::delay)                                               \
    X(state_machine, previous_state, 0x0300002A)                                \
    X(state_machine, state, 0x0300002B)                                         \
    X(state_machine, next_state, 0x0300002C)                                    \
    X(state_machine, transition_count, 0x0300002D)                              \
    X(state_machine, pre_handler, 0x0100002E)                                   \
    X(state_machine, fallback_handler, 0x0100002F)                              \
    X(random_generator, seed, 0x03000030)                                       \
    X(random_generator, draw, 0x03000031)                                       \
    X(random_generator, float_inclusive, 0x05000032)                            \
    X(random_generator, float_exclusive, 0x05000033)                            \
    X(function_table, first_input, 0x05000205)                                  \
    X(function_table, end_input, 0x05000206)                                    \
    X(function_table, before_mode, 0x03000207)                                  \
    X(function_table, after_mode, 0x03000208)                                   \
    X(function_table, smallest_sample, 0x03000209)                              \
    X(function_table, largest_sample, 0x0300020A)                               \
    /* Motions: one key answers under several value types. */                   \
    X(motion, time, 0x050000A3)                                                 \
    X(motion, duration, common::duration)                                       \
    X(motion, rate, 0x05000134)                                                 \
    X(motion, float_value, 0x050000A5)                                          \
    X(motion, float_target, 0x050000A6)                                         \
    X(motion, channel_1_target, 0x050000AB)                                     \
    X(motion, channel_2_target, 0x050000AC)                                     \
    X(motion, channel_3_target, 0x050000AD)                                     \
    X(motion, channel_4_target, 0x050000AE)                                     \
    X(motion, vector2_value, 0x200000A5)                                        \
    X(motion, vector2_target, 0x200000A7)                                       \
    X(motion, vector3_value, 0x300000A5)                                        \
    X(motion, vector3_target, 0x300000A8)                                       \
    X(motion, vector4_value, 0x400000A5)                                        \
    X(motion, vector4_target, 0x400000A9)                                       \
    X(motion, rotation_value, 0x410000A5)                                       \
    X(motion, rotation_target, 0x410000AA)                                      \
    X(motion, colour_value, 0x030000A5)                                         \
    /* Input events. */                                                         \
    X(input, value, 0x05000024)                                                 \
    X(input, fixed_1, 0x03000025)                                               \
    X(input, fixed_2, 0x03000026)                                               \
    X(input, movement, 0x20000027)                                              \
    X(input, wheel, 0x05000028)                                                 \
    X(input, character, common::command)                                        \
    /* Saved-game list entries (written on game objects). */                    \
    X(save_entry, id, 0x030001FC)                                               \
    X(save_entry, time, common::time)                                           \
    X(save_entry, size, common::size)                                           \
    /* Game objects and network messages. */                                    \
    X(game_object, state_machine, 0x0100001E)                                   \
    X(game_object, message_handler, 0x0200001D)                                 \
    /* The code a game object runs to paint the widget it paints. */            \
    X(game_object, widget_paint_code, 0x0200006B)                               \
    X(network_message, delivery_time, 0x0300025D)                               \
    X(network_game, old_state, 0x0300024B)                                      \
    X(network_game, new_state, 0x0300024C)                                      \
    X(network_game, slot, 0x0300024D)                                           \
    X(network_game, lost_reason, 0x0300024E)                                    \
    X(network_game, lost_detail, 0x0300024F)                                    \
    X(network_game, mode, 0x03000250)                                           \
    X(network_game, game_type, 0x03000251)                                      \
    X(network_game, player_limit, 0x03000252)                                   \
    X(network_game, private_places, 0x03000253)                                 \
    X(network_game, game_name, 0x01000254)                                      \
    X(command_record, next, 0x01000258)                                         \
    X(command_record, command, common::command)                                 \
    X(command_record, first_value, 0x0500024A)                                  \
    X(command_record, second_value, 0x0500025A)                                 \
    X(command_record, word, 0x0300025B)                                         \
    X(command_record, last, 0x0300025C)                                         \
    /* Textures and meshes. */                                                  \
    X(texture, size, common::size_2d)                                           \
    X(mesh, skeleton, common::skeleton)                                         \
    X(mesh, variant_colour, 0x4000005A)                                         \
    /* Visuals. */                                                              \
    X(visual, placement, common::placement)                                     \
    X(visual, box_minimum, 0x00000010) /* bare keys */                        \
    X(visual, box_maximum, 0x00000011)                                          \
    X(visual, light_mask, common::light_mask)                                   \
    X(visual, light_view_layer_mask, common::shadow_mask)                       \
    X(visual, fake_shadow_strength, common::fake_shadow_strength)               \
    X(visual, global, 0x0300001B)                                               \
    X(visual, uniform_scale, common::scale)                                     \
    X(visual, visible, common::enabled)                                         \
    X(visual, mesh, common::mesh)                                               \
    X(visual, view_mask, common::group_mask)                                    \
    X(visual, home_sector, 0x010000BF)                                          \
    X(visual, overlap_sector, 0x010000C0)                                       \
    X(visual, fixed_sector, 0x010000C1)                                         \
    X(visual, update_countdown, 0x030000C2)                                     \
    X(visual, track_overlap_sector, 0x030000C3)                                 \
    X(visual, object_sphere, 0x300000C4)                                        \
    X(visual, world_centre, 0x300000C5)                                         \
    X(visual, scale_vector, 0x300000C6)                                         \
    X(visual, radius_override, 0x050000C7)                                      \
    X(visual, has_fake_shadow, common::casts_fake_shadows)                      \
    X(visual, fake_shadow_resolution, 0x030000C9)                               \
    X(visual, fake_shadow_priority, 0x030000CA)                                 \
    X(visual, fake_shadow_first_float, 0x050000CB)                              \
    X(visual, fake_shadow_last_float, 0x050000D2)                               \
    X(visual, material_parameter_1, 0x050000D3)                                 \
    X(visual, material_parameter_2, 0x050000D4)                                 \
    X(visual, material_parameter_3, 0x050000D5)                                 \
    X(visual, shader_parameter_1, 0x050000D6)                                   \
    X(visual, shader_parameter_3, 0x050000D8)                                   \
    X(visual, never_culled, 0x030001A2)                                         \
    X(visual, sphere_radius, 0x050001DF)                                        \
    X(visual, distance_bias, 0x050001E2)                                        \
    /* Lights and light instances. */                                           \
    X(light, placement, common::placement)                                      \
    X(light, position, common::position)                                        \
    X(light, direction, 0x3000000D)                                             \
    X(light, light_mask, common::light_mask)                                    \
    X(light, shadow_mask, common::shadow_mask)                                  \
    X(light, fake_shadow_strength, common::fake_shadow_strength)                \
    X(light, type, common::type)                                                \
    X(light, on, common::enabled)                                               \
    X(light, priority, 0x03000076)                                              \
    X(light, casts_fake_shadows, common::casts_fake_shadows)                    \
    X(light, colour, 0x300000D9)                                                \
    X(light, intensity, 0x050000DA)                                             \
    X(light, range, 0x050000DB)                                                 \
    X(light, light_fade_start, 0x050000DC)                                      \
    X(light, light_fade_length, 0x050000DD)                                     \
    X(light, shadow_fade_start, 0x050000DE)                                     \
    X(light, shadow_fade_length, 0x050000DF)                                    \
    X(light, cone, 0x050000E0)                                                  \
    X(light, sector_list, 0x030000E1)                                           \
    X(light, parameter_226, 0x050000E2)                                         \
    X(light, projected_object, 0x010000E3)                                      \
    X(light, shadow_map_resolution, 0x030000E4)                                 \
    X(light, casts_shadows, 0x030000E5)                                         \
    X(light, dynamic, common::dynamic)                                          \
    X(light_instance, instance_mask, common::light_mask)                        \
    X(light_instance, light, 0x010000E6)                                        \
    X(light_instance, sector, 0x010000E7)                                       \
    /* Cameras. */                                                              \
    X(camera, placement, common::placement)                                     \
    X(camera, position, common::position)                                       \
    X(camera, rotation, common::rotation)                                       \
    X(camera, horizontal_field_of_view, 0x0500003F)                             \
    X(camera, vertical_field_of_view, 0x05000040)                               \
    X(camera, near, 0x05000041)                                                 \
    X(camera, fourth_lens_value, 0x05000042)                                    \
    X(camera, far, 0x05000043)                                                  \
    /* Display elements. */                                                     \
    X(display, position, common::position_2d)                                   \
    X(display, position_other, 0x2000004E)                                      \
    X(display, size, common::size_2d)                                           \
    X(display, size_other, 0x20000048)                                          \
    X(display, layer, 0x0400001F)                                               \
    X(display, texture, 0x01000045)                                             \
    X(display, texture_other, 0x01000046)                                       \
    X(display, texture_extent, 0x20000047)                                      \
    X(display, texture_extent_x, 0x05000049)                                    \
    X(display, size_x, 0x0500004A)                                              \
    X(display, size_x_other, 0x050000FC)                                        \
    X(display, texture_extent_y, 0x0500004B)                                    \
    X(display, size_y, 0x0500004C)                                              \
    X(display, size_y_other, 0x050000FD)                                        \
    X(display, texture_origin, 0x2000004D)                                      \
    X(display, pivot, 0x2000004F)                                               \
    X(display, pivot_other, 0x20000050)                                         \
    X(display, angle, 0x05000051)                                               \
    X(display, angle_other, 0x05000053)                                         \
    X(display, texture_angle, 0x05000052)                                       \
    X(display, scale, 0x20000054)                                               \
    X(display, scale_other, 0x20000056)                                         \
    X(display, texture_scale, 0x20000055)                                       \
    X(display, clip_origin, 0x20000057)                                         \
    X(display, clip_size, 0x20000058)                                           \
    X(display, alpha, 0x05000059)                                               \
    X(display, color, common::colour)                                           \
    X(display, visible, common::enabled)                                        \
    X(display, material_number, common::material_number)                        \
    /* Fonts (read only). */                                                    \
    X(font, line_height, 0x0300005F)                                            \
    X(font, ascent, 0x03000066)                                                 \
    X(font, descent, 0x03000067)                                                \
    X(font, font_number, 0x03000069)                                            \
    X(font, space_width, 0x0300006A)                                            \
    /* Texts. */                                                                \
    X(text, position, common::position_2d)                                      \
    X(text, size, common::size_2d)                                              \
    X(text, layer, 0x0400001F)                                                  \
    X(text, clip_origin, 0x20000057)                                            \
    X(text, clip_size, 0x20000058)                                              \
    X(text, alpha, 0x05000059)                                                  \
    X(text, color, common::colour)                                              \
    X(text, visible, common::enabled)                                           \
    X(text, string, 0x0100005C)                                                 \
    X(text, font_number, 0x0300005D)                                            \
    X(text, font, 0x0100005E)                                                   \
    X(text, line_height, 0x0300005F)                                            \
    X(text, line_spacing, 0x04000060)                                           \
    X(text, paragraph_spacing, 0x04000061)                                      \
    X(text, letter_spacing, 0x04000062)                                         \
    X(text, first_line_indent, 0x04000063)                                      \
    X(text, fixed_width, 0x03000064)                                            \
    X(text, snap, 0x03000065)                                                   \
    X(text, first_line_ascent, 0x03000066)                                      \
    X(text, last_line_descent, 0x03000067)                                      \
    X(text, line_count, 0x03000068)                                             \
    X(text, alignment, 0x03000077)                                              \
    X(text, wrap_width, 0x05000087)                                             \
    X(text, left_indent, 0x0300008B)                                            \
    X(text, right_indent, 0x0300008C)                                           \
    X(text, width, 0x030000FC)                                                  \
    X(text, height, 0x030000FD)                                                 \
    X(text, material_number, common::material_number)                           \
    /* Sprites. */                                                              \
    X(sprite, placement, common::placement)                                     \
    X(sprite, size, common::size_2d)                                            \
    X(sprite, ignore_sectors, 0x03000014)                                       \
    X(sprite, first_texture, 0x03000017)                                        \
    X(sprite, second_texture, 0x03000018)                                       \
    X(sprite, alpha, 0x05000059)                                                \
    X(sprite, colour, common::colour)                                           \
    X(sprite, visible, common::enabled)                                         \
    X(sprite, width, 0x050000FC)                                                \
    X(sprite, height, 0x050000FD)                                               \
    X(sprite, roll_rate, 0x05000194)                                            \
    X(sprite, fade_in_time, 0x03000195)                                         \
    X(sprite, fade_out_time, 0x03000196)                                        \
    X(sprite, occlusion_test_size, 0x05000197)                                  \
    X(sprite, occlusion_test_offset, 0x05000198)                                \
    X(sprite, orientation_mode, 0x03000199)                                     \
    X(sprite, material_number, common::material_number)                         \
    X(sprite, near_fade_start, 0x050001D0)                                      \
    X(sprite, near_fade_end, 0x050001D1)                                        \
    X(sprite, far_fade_start, 0x050001D2)                                       \
    X(sprite, far_fade_end, 0x050001D3)                                         \
    X(sprite, near_shrink_distance, 0x050001DE)                                 \
    X(sprite, sort_bias, 0x050001E2)                                            \
    /* Widgets. */                                                              \
    X(widget, position, common::position_2d)                                    \
    X(widget, size, common::size_2d)                                            \
    X(widget, depth, display::layer)                                            \
    X(widget, layout_type, common::type)                                        \
    X(widget, text_painter, 0x0100005C)                                         \
    X(widget, repaint, 0x0300006B)                                              \
    X(widget, game_object_painter, 0x0100006C)                                  \
    X(widget, painter, 0x0100006D)                                              \
    X(widget, display_painter, 0x0100006E)                                      \
    X(widget, visible_tree, 0x0300006F)                                         \
    X(widget, layout_root, 0x01000070)                                          \
    X(widget, parent, 0x01000071)                                               \
    X(widget, next_sibling, 0x01000072)                                         \
    X(widget, previous_sibling, 0x01000073)                                     \
    X(widget, first_child, 0x01000074)                                          \
    X(widget, last_child, 0x01000075)                                           \
    X(widget, priority, 0x04000076)                                             \
    X(widget, alignment, 0x20000077)                                            \
    X(widget, alignment_x, 0x03000078)                                          \
    X(widget, alignment_y, 0x03000079)                                          \
    X(widget, top_left, 0x2000007A)                                             \
    X(widget, top_centre, 0x2000007B)                                           \
    X(widget, top_right, 0x2000007C)                                            \
    X(widget, middle_left, 0x2000007D)                                          \
    X(widget, centre, 0x2000007E)                                               \
    X(widget, middle_right, 0x2000007F)                                         \
    X(widget, bottom_left, 0x20000080)                                          \
    X(widget, bottom_centre, 0x20000081)                                        \
    X(widget, bottom_right, 0x20000082)                                         \
    X(widget, minimum_size, 0x20000083)                                         \
    X(widget, minimum_width, 0x04000084)                                        \
    X(widget, minimum_height, 0x04000085)                                       \
    X(widget, maximum_size, 0x20000086)                                         \
    X(widget, maximum_width, 0x04000087)                                        \
    X(widget, maximum_height, 0x04000088)                                       \
    X(widget, margins, 0x40000089)                                              \
    X(widget, margin_top, 0x0400008A)                                           \
    X(widget, margin_left, 0x0400008B)                                          \
    X(widget, margin_right, 0x0400008C)                                         \
    X(widget, margin_bottom, 0x0400008D)                                        \
    X(widget, minimum_margins, 0x4000008E)                                      \
    X(widget, minimum_margin_top, 0x0400008F)                                   \
    X(widget, minimum_margin_left, 0x04000090)                                  \
    X(widget, minimum_margin_right, 0x04000091)                                 \
    X(widget, minimum_margin_bottom, 0x04000092)                                \
    X(widget, maximum_margins, 0x40000093)                                      \
    X(widget, maximum_margin_top, 0x04000094)                                   \
    X(widget, maximum_margin_left, 0x04000095)                                  \
    X(widget, maximum_margin_right, 0x04000096)                                 \
    X(widget, maximum_margin_bottom, 0x04000097)                                \
    X(widget, spacing, 0x04000098)                                              \
    X(widget, minimum_spacing, 0x04000099)                                      \
    X(widget, maximum_spacing, 0x0400009A)                                      \
    X(widget, insets, 0x4000009B)                                               \
    X(widget, inset_top, 0x0400009C)                                            \
    X(widget, inset_left, 0x0400009D)                                           \
    X(widget, inset_right, 0x0400009E)                                          \
    X(widget, inset_bottom, 0x0400009F)                                         \
    X(widget, offset, 0x200000A0)                                               \
    X(widget, offset_x, 0x040000A1)                                             \
    X(widget, offset_y, 0x040000A2)                                             \
    X(widget, width, 0x030000FC)                                                \
    X(widget, height, 0x030000FD)                                               \
    X(widget, hit_testable, 0x03000185)                                         \
    X(widget, visible, 0x030001E6)                                              \
    /* Particle generators (the typed ids read by name elsewhere). */           \
    X(particle_generator, emitter_placement, 0x0100019A)                        \
    X(particle_generator, space_placement, 0x0100019B)                          \
    X(particle_generator, material_shader, common::material_number)             \
    X(particle_generator, first_texture, 0x03000017)                            \
    X(particle_generator, second_texture, 0x03000018)                           \
    X(particle_generator, material_option, 0x0300025E)                          \
    X(particle_generator, enabled, common::enabled)                             \
    X(particle_generator, destroy_when_idle, common::auto_release)              \
    X(particle_generator, immortal_particles, 0x030001A0)                       \
    X(particle_generator, layer_word, 0x0400001B)                               \
    X(particle_generator, tint, 0x400001E1)                                     \
    /* Decal descriptions (read from a game object). */                         \
    X(decal_description, spawn_type, 0x030000F0)                                \
    X(decal_description, size, 0x200000F1)                                      \
    X(decal_description, depth, 0x050000F2)                                     \
    X(decal_description, angle_limit, 0x050000F3)                               \
    X(decal_description, shader_index, 0x030000F4)                              \
    X(decal_description, first_texture, 0x030000F5)                             \
    X(decal_description, lifetime, 0x030000F8)                                  \
    X(decal_description, fade_time, 0x030000F9)                                 \
    X(decal_description, destroy_when_empty, 0x030000FA)                        \
    X(decal_description, overlap_flags, 0x030000FB)                             \
    /* Debug-draw primitives. */                                                \
    X(debug_draw, placement, common::placement)                                 \
    X(debug_draw, size, 0x3000000E)                                             \
    X(debug_draw, transform_flags, common::flags)                               \
    X(debug_draw, type, common::type)                                           \
    X(debug_draw, colour, common::colour)                                       \
    X(debug_draw, scalar, 0x05000132)                                           \
    X(debug_draw, blending_mode, 0x030001E9)                                    \
    X(debug_draw, wireframe, 0x030001EA)                                        \
    X(debug_draw, depth_mode, 0x030001EB)                                       \
    X(debug_draw, line_width, 0x050001EC)                                       \
    X(debug_draw, mask, 0x030001ED)                                             \
    X(debug_draw, first_point_source, 0x010001EE)                               \
    X(debug_draw, first_point_vector, 0x300001F2)                               \
    X(debug_draw, second_vector, 0x300001F6)                                    \
    X(debug_draw, size_alias, 0x300001F7)                                       \
    X(debug_draw, second_vector_alias, 0x300001F8)                              \
    X(debug_draw, size_x, 0x050001F9)                                           \
    X(debug_draw, size_y, 0x050001FA)                                           \
    X(debug_draw, navigation_object, 0x010001FB)                                \
    /* A navigation location any object may carry. */                           \
    X(navigation_location, mesh, 0x01000241)                                    \
    X(navigation_location, triangle, 0x03000243)                                \
    X(navigation_location, position, common::position)                          \
    X(navigation_location, point_index, 0x03000244)                             \
    /* Path queries, the boxes they avoid and the paths they write. */          \
    X(navigational_context, leave_obstacles, 0x03000248)                        \
    X(navigational_context, layer, 0x03000249)                                  \
    X(dynamic_obstacle, placement, common::placement)                           \
    X(dynamic_obstacle, position, common::position)                             \
    X(dynamic_obstacle, extents, common::size)                                  \
    X(dynamic_obstacle, layer, navigational_context::layer)                     \
    /* The same number as a command record's first value. */                    \
    X(dynamic_obstacle, yaw, command_record::first_value)                       \
    X(path, empty, 0x0300023D)                                                  \
    X(path, length, 0x0500023E)                                                 \
    X(path, point_count, 0x0300023F)                                            \
    X(path, current_index, 0x03000240)                                          \
    X(path, mesh, navigation_location::mesh)                                    \
    X(path, mesh_by_number, 0x03000242)                                         \
    X(path, triangle, navigation_location::triangle)                            \
    X(path, point_index, navigation_location::point_index)                      \
    X(path, triangle_state, 0x03000245)                                         \
    X(path, link_kind, 0x03000246)                                              \
    X(path, link_data, 0x03000247)                                              \
    X(path, position, common::position)                                         \
    /* Auras, and the partner named in their overlap messages. */               \
    X(aura, placement, common::placement)                                       \
    X(aura, size, debug_draw::size)                                             \
    X(aura, message_id, common::message_id)                                     \
    X(aura, shape, common::type)                                                \
    X(aura, message_value, common::recipient)                                   \
    X(aura, enabled, common::enabled)                                           \
    X(aura, extent, 0x300000AF)                                                 \
    X(aura, interest_mask, 0x030000B0)                                          \
    X(aura, category_mask, 0x030000B1)                                          \
    X(aura, other_aura, 0x010000B2)                                             \
    /* Skeletons, animation events, animators and track mixers. */              \
    X(skeleton, placement, common::placement)                                   \
    X(skeleton, scale, common::scale)                                           \
    X(skeleton, last_update_time, common::time)                                 \
    X(skeleton, group_mask, common::group_mask)                                 \
    X(skeleton, pose_frozen, 0x0300018F)                                        \
    X(skeleton, bone_count, 0x03000215)                                         \
    X(skeleton, factor_count, 0x03000216)                                       \
    X(skeleton, track_mixer, 0x01000217)                                        \
    X(skeleton, speed, common::speed)                                           \
    X(skeleton, root_position, 0x30000219)                                      \
    X(skeleton, root_rotation, 0x4100021A)                                      \
    X(skeleton, group, 0x03000227)                                              \
    X(skeleton, reset_root_motion, 0x03000228)                                  \
    X(skeleton, advance_always, 0x0300022C)                                     \
    X(track_mixer, flags, common::flags)                                        \
    X(track_mixer, mixer_type, common::type)                                    \
    X(track_mixer, fade_duration, 0x03000127)                                   \
    X(track_mixer, skeleton, common::skeleton)                                  \
    X(track_mixer, parent, 0x0100021B)                                          \
    X(track_mixer, next_sibling, 0x0100021C)                                    \
    X(track_mixer, previous_sibling, 0x0100021D)                                \
    X(track_mixer, first_child, 0x0100021E)                                     \
    X(track_mixer, last_child, 0x0100021F)                                      \
    X(track_mixer, mixing_type, 0x03000220)                                     \
    X(track_mixer, key, 0x03000221)                                             \
    X(track_mixer, weight, 0x05000222)                                          \
    X(track_mixer, fade_from, 0x05000223)                                       \
    X(track_mixer, fade_to, 0x05000224)                                         \
    X(track_mixer, fade_elapsed, 0x03000225)                                    \
    X(track_mixer, animator, 0x01000226)                                        \
    X(track_mixer, channel_weights, 0x03000229)                                 \
    X(track_mixer, first_slot, 0x03000235)                                      \
    X(track_mixer, last_slot, 0x0300023C)                                       \
    X(animation_event, event_id, 0x0300022F)                                    \
    X(animation_event, first_data, 0x0300022D)                                  \
    X(animation_event, second_data, 0x0300022E)                                 \
    X(animation_event, skeleton, common::skeleton)                              \
    X(animation_event, track_mixer, 0x01000230)                                 \
    X(animation_event, track_mixer_key, 0x03000231)                             \
    X(animation_event, animator, track_mixer::animator)                         \
    X(animation_event, parent_mixer, track_mixer::parent)                       \
    X(animator, root_motion_axes, common::flags)                                \
    X(animator, duration, 0x0300019D)                                           \
    X(animator, sound_entity, 0x010001E7)                                       \
    X(animator, speed, common::speed)                                           \
    X(animator, position, 0x0300022A)                                           \
    X(animator, looping, 0x0400022B)                                            \
    X(animator, sampling_mode, 0x03000232)                                      \
    X(animator, reported_word, 0x03000233)                                      \
    X(animator, phase, 0x05000234)                                              \
    /* Sound listeners and entities. */                                         \
    X(sound_listener, placement, common::placement)                             \
    X(sound_listener, position, common::world_position)                         \
    X(sound_listener, rotation, common::world_rotation)                         \
    X(sound_listener, active, 0x03000185)                                       \
    X(sound_listener, environment, 0x03000186)                                  \
    X(sound_listener, environment_fade_time, 0x05000187)                        \
    X(sound_entity, placement, common::placement)                               \
    X(sound_entity, message_id_base, common::message_id)                        \
    X(sound_entity, message_target, common::recipient)                          \
    X(sound_entity, position, common::world_position)                           \
    X(sound_entity, rotation, common::world_rotation)                           \
    X(sound_entity, duration, common::duration)                                 \
    X(sound_entity, auto_release, common::auto_release)                         \
    X(sound_entity, volume, 0x05000179)                                         \
    X(sound_entity, distance_scale, 0x0500017A)                                 \
    X(sound_entity, target_fade_volume, 0x0500017B)                             \
    X(sound_entity, current_fade_volume, 0x0500017C)                            \
    X(sound_entity, fade_time, 0x0500017D)                                      \
    X(sound_entity, effective_volume, 0x0500017E)                               \
    X(sound_entity, loops, 0x0300017F)                                          \
    X(sound_entity, is_vorbis, 0x03000180)                                      \
    X(sound_entity, is_playing, 0x03000181)                                     \
    X(sound_entity, is_category_paused, 0x03000182)                             \
    X(sound_entity, is_positional, 0x03000183)                                  \
    X(sound_entity, playback_time, 0x05000184)                                  \
    /* Portals, sectors and loadable areas. */                                  \
    X(portal, enabled, common::enabled)                                         \
    X(portal, maximum_distance, 0x05000200)                                     \
    X(sector, light_mask, common::light_mask)                                   \
    X(sector, mesh, common::mesh)                                               \
    X(sector, placement, 0x01000201)                                            \
    X(sector, lightmap_prefetch, 0x03000203)                                    \
    X(area, position, common::position)                                         \
    X(area, area_number, 0x03000204)                                            \
    /* PhysX actors and their contact messages. */                              \
    X(actor, physics_placement, common::placement)                              \
    X(actor, position, common::position)                                        \
    X(actor, orientation, common::rotation)                                     \
    X(actor, event_word, common::message_id)                                    \
    X(actor, user_value, common::flags)                                         \
    X(actor, recipient, common::recipient)                                      \
    X(actor, driving_placement, placement::copy_source)                         \
    X(actor, associated_object, 0x0100012C)                                     \
    X(actor, has_sdk_object, 0x0300012D)                                        \
    X(actor, visualization, 0x0300012E)                                         \
    X(actor, interpolated_position, 0x30000135)                                 \
    X(actor, interpolated_orientation, 0x41000136)                              \
    X(actor, rendering_placement, 0x01000137)                                   \
    X(actor, kinematic, 0x03000138)                                             \
    X(actor, kinematic_target_position, 0x30000139)                             \
    X(actor, kinematic_target_orientation, 0x4100013A)                          \
    X(actor, linear_velocity, common::linear_velocity)                          \
    X(actor, angular_velocity, common::angular_velocity)                        \
    X(actor, linear_damping, 0x0500013D)                                        \
    X(actor, angular_damping, 0x0500013E)                                       \
    X(actor, dynamic, common::dynamic)                                          \
    X(actor, collision_enabled, 0x03000140)                                     \
    X(actor, response_enabled, 0x03000141)                                      \
    X(actor, gravity_enabled, 0x03000142)                                       \
    X(actor, awake, 0x03000143)                                                 \
    X(actor, mass, 0x05000144)                                                  \
    X(actor, mass_position, 0x30000145)                                         \
    X(actor, mass_orientation, 0x41000146)                                      \
    X(actor, mass_inertia, 0x30000147)                                          \
    X(actor, solver_iteration_count, 0x03000148)                                \
    X(actor, contact_modification, 0x03000149)                                  \
    X(actor, flag_330, 0x0300014A)                                              \
    X(actor, user_factor, 0x0500014B)                                           \
    X(actor, flag_332, 0x0300014C)                                              \
    X(actor, controller_actor, 0x0300014D)                                      \
    X(actor, material, 0x0300015C)                                              \
    X(actor, group, 0x0300015D)                                                 \
    X(contact_message, partner, 0x01000160)                                     \
    X(contact_message, partner_shape_index, 0x03000161)                         \
    X(contact_message, own_shape_index, 0x03000162)                             \
    X(contact_message, own_position, common::position)                          \
    X(contact_message, own_orientation, common::rotation)                       \
    X(contact_message, own_linear_velocity, common::linear_velocity)            \
    X(contact_message, own_angular_velocity, common::angular_velocity)          \
    X(contact_message, partner_position, 0x30000163)                            \
    X(contact_message, partner_orientation, 0x41000164)                         \
    X(contact_message, partner_linear_velocity, 0x30000165)                     \
    X(contact_message, partner_angular_velocity, 0x30000166)                    \
    X(contact_message, point, 0x3000012F)                                       \
    X(contact_message, normal, 0x30000130)                                      \
    X(contact_message, normal_force, 0x30000167)                                \
    X(contact_message, friction_force, 0x30000168)                              \
    X(contact_message, time, common::time)                                      \
    X(contact_message, elapsed, common::delay)                                  \
    /* PhysX joints and their break messages. */                                \
    X(joint, event_word, common::message_id)                                    \
    X(joint, user_value, common::flags)                                         \
    X(joint, recipient, common::recipient)                                      \
    X(joint, associated_object, 0x0100012C)                                     \
    X(joint, has_sdk_object, 0x0300012D)                                        \
    X(joint, visualization, 0x0300012E)                                         \
    X(joint, state, 0x03000131)                                                 \
    X(joint, first_actor, 0x0100014E)                                           \
    X(joint, second_actor, 0x0100014F)                                          \
    X(joint, anchor, 0x30000150)                                                \
    X(joint, frame, 0x41000151)                                                 \
    X(joint, drive_position, 0x30000152)                                        \
    X(joint, drive_orientation, 0x41000153)                                     \
    X(joint, drive_linear_velocity, 0x30000154)                                 \
    X(joint, drive_angular_velocity, 0x30000155)                                \
    X(joint_message, first_position, 0x30000169)                                \
    X(joint_message, first_orientation, 0x4100016B)                             \
    X(joint_message, first_linear_velocity, 0x3000016D)                         \
    X(joint_message, first_angular_velocity, 0x3000016F)                        \
    X(joint_message, second_position, 0x3000016A)                               \
    X(joint_message, second_orientation, 0x4100016C)                            \
    X(joint_message, second_linear_velocity, 0x3000016E)                        \
    X(joint_message, second_angular_velocity, 0x30000170)                       \
    X(joint_message, impulse, 0x05000171)                                       \
    X(joint_message, time, common::time)                                        \
    /* PhysX cloths. */                                                         \
    X(cloth, event_word, common::message_id)                                    \
    X(cloth, user_value, common::flags)                                         \
    X(cloth, recipient, common::recipient)                                      \
    X(cloth, mesh, common::mesh)                                                \
    X(cloth, associated_object, actor::associated_object)                       \
    X(cloth, has_sdk_object, actor::has_sdk_object)                             \
    X(cloth, visualization, actor::visualization)                               \
    X(cloth, not_static, common::dynamic)                                       \
    X(cloth, collision_enabled, actor::collision_enabled)                       \
    X(cloth, gravity_enabled, actor::gravity_enabled)                           \
    X(cloth, awake, actor::awake)                                               \
    X(cloth, solver_iterations, actor::solver_iteration_count)                  \
    X(cloth, external_acceleration, 0x3000015E)                                 \
    X(cloth, damping_coefficient, 0x0500015F)                                   \
    X(raycast_hit, actor, 0x01000172)                                           \
    X(raycast_hit, shape_index, 0x03000161)                                     \
    X(raycast_hit, point, 0x3000012F)                                           \
    X(raycast_hit, normal, 0x30000130)                                          \
    X(raycast_hit, face_index, 0x03000173)                                      \
    X(raycast_hit, internal_face_index, 0x03000174)                             \
    X(raycast_hit, distance, 0x05000175)                                        \
    X(raycast_hit, barycentric, 0x20000176)                                     \
    X(raycast_hit, material, 0x0400015C)                                        \
    X(raycast_hit, flags, common::flags)
// clang-format on

namespace property_id {
// One row becomes one constant in a namespace named after its group: X(array, length, 0x0300001A)
// gives property_id::array::length, whose top byte 0x03 is the unsigned integer type and whose key
// is 0x1A. The namespace is reopened for each row, so the rows of a group need not stand together.
// A name repeated within a group fails to compile as a redefinition. Being inline, each constant
// is a single object across all source files that include this header.
#define ZOLT_DEFINE_PROPERTY_ID(group, name, id) \
    namespace group {                            \
    inline constexpr uint32_t name = id;         \
    }
// Must be expanded inside property_id, because ids such as common::position are looked up from the
// row's group namespace outwards. A row can only name a constant from an earlier row, so common
// comes first, display stands before widget, and actor before cloth. A constant that shares its
// name with a group does no harm: animation_event has its own track_mixer, yet
// track_mixer::animator in a later row still finds the group, since lookup before :: passes over
// variables. Changing a shared id here also changes it for each row that names it.
ZOLT_PROPERTY_ID_LIST(ZOLT_DEFINE_PROPERTY_ID)
#undef ZOLT_DEFINE_PROPERTY_ID
}  // namespace property_id

// One table row as data, filled by position from the group text, the name text and the constant.
// The member order must match that braced list: group and name have the same type, so swapping
// them here would still compile and would quietly exchange the two texts.
struct PropertyIdRow {
    // The group as spelt in the table, made by the preprocessor's # operator. It views a string
    // literal, which lives as long as the program, so a row owns nothing and can be copied freely.
    std::string_view group;
    // Not unique by itself: position appears under common, placement, light and other groups. Only
    // group and name together pick out one row, as a second row with the same pair would define
    // its constant twice.
    std::string_view name;
    // The final number, even where the table names another constant: the row for placement
    // position holds 0x3000000B, taken from common. It is read through property_id::group::name
    // because the array stands outside property_id, where common:: would not be found. Ids repeat
    // between rows, so a search by id can match several: 0x05000059 is alpha for display, text and
    // sprite alike. The low 24 bits repeat under different types as well: 0x2000000B and
    // 0x3000000B share the key 0x0B, so a bare key does not settle the type.
    uint32_t id;
};

// Every row, in the table's order, for the tools.
inline constexpr PropertyIdRow property_id_rows[] = {
#define ZOLT_PROPERTY_ID_ROW(group, name, id) {#group, #name, property_id::group::name},
    ZOLT_PROPERTY_ID_LIST(ZOLT_PROPERTY_ID_ROW)
#undef ZOLT_PROPERTY_ID_ROW
};

}  // namespace zolt::core
