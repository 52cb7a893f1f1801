#pragma once
// The relief mesh held in GL buffer objects, so a frame sends no vertex data at all.

#include <QOpenGLBuffer>

#include <cstdint>

struct ReliefMesh;

/// @brief Owner of the vertex and index buffers of one relief mesh.
/// Every call needs the context the buffers were made in to be current; call destroy() while
/// it is, before the context goes away.
class ReliefBuffers {
public:
    ReliefBuffers();
    ReliefBuffers(const ReliefBuffers&) = delete;
    ReliefBuffers& operator=(const ReliefBuffers&) = delete;

    /// @brief Copies @p mesh into the buffers, replacing what they held.
    /// @return false when the context has no buffer objects (or runs out of memory); the
    ///         buffers are then empty and the caller draws from client arrays.
    bool upload(const ReliefMesh& mesh);
    /// Draws the uploaded triangles with @p primitive; nothing when empty.
    void draw(int primitive);
    /// Frees the buffers.
    void destroy();
    bool isEmpty() const { return indexCount_ == 0; }

private:
    QOpenGLBuffer vertices_;
    QOpenGLBuffer indices_;
    std::int64_t indexCount_ = 0;
    std::int64_t colourOffset_ = 0;
};
