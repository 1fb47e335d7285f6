// Projection, culling, lighting, depth order and the three drawing passes.
// Per object and frame: project_vertices, cull_and_light, then one pass.
#pragma once

#include <cstdint>

#include "engine3d/scene_object.h"

namespace zelkar {

// The eye stands at z = -CameraDistance and looks along +z (scenes use 400).
extern std::int32_t CameraDistance;
// Entries the latest cull_and_light put into its object's draw_list.
extern std::int32_t VisibleFaceCount;

// True when vertex v has a projection this frame: its depth (transformed z +
// CameraDistance) is at least 1. A face with a corner that has none is
// hidden, and the wireframe leaves out the edges that end there.
bool vertex_in_front(const SceneObject& object, int v);

void project_vertices(SceneObject& object);
void cull_and_light(SceneObject& object);
// Quicksort of draw_list entries first..last, ascending by depth.
void sort_faces(int first, int last, SceneObject& object);

// Far to near onto the FrameBuffer.
void draw_gouraud_faces(SceneObject& object);
void draw_textured_faces(SceneObject& object);
// Every face's three edges in one colour, hidden faces included.
void draw_wire_faces(SceneObject& object, std::uint8_t colour);

}  // namespace zelkar
