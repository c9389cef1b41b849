#pragma once
// The shader library's viewport block: the user vectors and texture slots
// of the view being drawn, or of the first viewing viewport outside a view.
// Rendering thread only.

namespace zolt::renderer {

struct ViewportRender;

void load_view_constants(const ViewportRender& record);
// The first active viewport with a camera; without one, user vector i is
// (i + 1.0, i + 1.1, i + 1.2, i + 1.3) and the texture slots are empty.
void load_viewport_user_vectors();

}  // namespace zolt::renderer
