/*
 * Draws the rectangles in immediate mode through the fixed-function pipeline, under a projection
 * of one unit per display pixel. The current program, the attributes and both matrices are saved
 * before drawing and restored after it, and each matrix pop depends on the matrix mode selected at
 * that point.
 */
#include "zolt/renderer/display/solid_panel.h"

#include "libs/opengl/opengl_capabilities.h"
#include "zolt/renderer/backend/frame_buffer.h"
#include "zolt/renderer/graphics_library/display_mode.h"

namespace zolt::renderer {

using opengl::gl;

void draw_solid_rectangles(const SolidRectangle* rectangles, size_t count) {
    if (count == 0) {
        return;
    }
    const DisplayMode& mode = get_current_display_mode();
    const auto width = static_cast<int32_t>(mode.width);
    const auto height = static_cast<int32_t>(mode.height);
    set_viewport(0, 0, width, height);
    // Shader programs are not part of the saved attributes.
    GLint program = 0;
    // The entry point is null where the context has no shaders. Program 0 hands drawing back to
    // the fixed-function state set below.
    if (gl.glUseProgram != nullptr) {
        gl.glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        gl.glUseProgram(0);
    }
    gl.glPushAttrib(GL_ALL_ATTRIB_BITS);
    // The attribute stack saves the matrix mode but not the matrices, so each gets a push of its
    // own.
    gl.glMatrixMode(GL_PROJECTION);
    gl.glPushMatrix();
    gl.glLoadIdentity();
    gl.glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glPushMatrix();
    gl.glLoadIdentity();
    gl.glDisable(GL_TEXTURE_2D);
    gl.glDisable(GL_LIGHTING);
    // Without a depth test the drawing order alone decides which rectangle covers another.
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_STENCIL_TEST);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_ALPHA_TEST);
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_FOG);
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glBegin(GL_QUADS);
    for (size_t index = 0; index < count; ++index) {
        const SolidRectangle& r = rectangles[index];
        const PackedColor c = r.color;
        gl.glColor4ub(static_cast<GLubyte>(c >> 16), static_cast<GLubyte>(c >> 8), static_cast<GLubyte>(c),
                      static_cast<GLubyte>(c >> 24));
        const auto x0 = static_cast<float>(r.x);
        const auto y0 = static_cast<float>(r.y);
        const auto x1 = static_cast<float>(r.x + r.width);
        const auto y1 = static_cast<float>(r.y + r.height);
        gl.glVertex2f(x0, y0);
        gl.glVertex2f(x1, y0);
        gl.glVertex2f(x1, y1);
        gl.glVertex2f(x0, y1);
    }
    gl.glEnd();
    // The modelview stack is still selected here, so it is popped first.
    gl.glPopMatrix();
    gl.glMatrixMode(GL_PROJECTION);
    gl.glPopMatrix();
    gl.glMatrixMode(GL_MODELVIEW);
    // Comes after the matrix pops because it also brings back the caller's matrix mode, which
    // could point the first pop at another stack.
    gl.glPopAttrib();
    if (gl.glUseProgram != nullptr) {
        gl.glUseProgram(static_cast<GLuint>(program));
    }
}

}  // namespace zolt::renderer
