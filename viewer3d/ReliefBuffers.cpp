/*
 * Copies a mesh into one vertex buffer, with all positions followed by all colours, and one index
 * buffer, then draws from them through the fixed-function arrays. The index count is set only
 * after a complete upload, so a failed one leaves the object empty and drawing does nothing.
 */
#include "ReliefBuffers.h"

#include "ReliefMesh.h"

#include <GL/gl.h>

#include <limits>

ReliefBuffers::ReliefBuffers() : vertices_(QOpenGLBuffer::VertexBuffer), indices_(QOpenGLBuffer::IndexBuffer) {}

bool ReliefBuffers::upload(const ReliefMesh& mesh) {
    destroy();
    if (mesh.empty()) return true;
    const std::size_t positionBytes = mesh.positions.size() * sizeof(float);
    const std::size_t colourBytes = mesh.colours.size() * sizeof(float);
    const std::size_t indexBytes = mesh.indices.size() * sizeof(std::uint32_t);
    // QOpenGLBuffer takes sizes as int. At 24 bytes per vertex the limit is 89,478,485 vertices.
    constexpr std::size_t kMaxBytes = std::numeric_limits<int>::max();
    if (positionBytes + colourBytes > kMaxBytes || indexBytes > kMaxBytes) return false;
    if (!vertices_.create() || !indices_.create()) {
        destroy();
        return false;
    }
    // Clears errors left by earlier GL calls, so the check after the upload sees only its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    vertices_.setUsagePattern(QOpenGLBuffer::StaticDraw);
    vertices_.bind();
    vertices_.allocate(static_cast<int>(positionBytes + colourBytes));
    vertices_.write(0, mesh.positions.data(), static_cast<int>(positionBytes));
    vertices_.write(static_cast<int>(positionBytes), mesh.colours.data(), static_cast<int>(colourBytes));
    vertices_.release();
    indices_.setUsagePattern(QOpenGLBuffer::StaticDraw);
    indices_.bind();
    indices_.allocate(mesh.indices.data(), static_cast<int>(indexBytes));
    indices_.release();
    // allocate() returns nothing, so running out of memory shows up only as a GL error.
    if (glGetError() != GL_NO_ERROR) {
        destroy();
        return false;
    }
    indexCount_ = static_cast<std::int64_t>(mesh.indices.size());
    colourOffset_ = static_cast<std::int64_t>(positionBytes);
    return true;
}

void ReliefBuffers::draw(int primitive) {
    if (isEmpty()) return;
    vertices_.bind();
    indices_.bind();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // With a buffer bound, the pointer arguments are byte offsets into it. For 10 vertices,
    // positions start at 0 and colours at 120.
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glColorPointer(3, GL_FLOAT, 0, reinterpret_cast<const void*>(colourOffset_));
    glDrawElements(static_cast<GLenum>(primitive), static_cast<GLsizei>(indexCount_), GL_UNSIGNED_INT, nullptr);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    indices_.release();
    vertices_.release();
}

void ReliefBuffers::destroy() {
    vertices_.destroy();
    indices_.destroy();
    indexCount_ = 0;
    colourOffset_ = 0;
}
