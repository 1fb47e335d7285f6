// Projection, culling, lighting, depth order and the three drawing passes.
// Per object and frame: project_vertices, cull_and_light, then one pass (the
// wireframe needs no cull_and_light).
#pragma once

#include <cstdint>

#include "engine3d/camera.h"
#include "engine3d/scene_object.h"
#include "picture/picture.h"

namespace zelkar {

// True when vertex v has a projection this frame: its depth (transformed z +
// the camera's distance) is at least 1, the eye plane. A face with corners on
// both sides of that plane is cut at it and its part in front is drawn; the
// wireframe cuts its edges there the same way.
bool vertex_in_front(const SceneObject& object, const Camera& camera, int v);

void project_vertices(SceneObject& object, const Camera& camera);
// Fills the object's draw_list and visible_face_count, and lights the corners
// of the faces it lists with the camera's unit light vector. A face crossing
// the eye plane also gets the outline of its part in front (`clipped`).
void cull_and_light(SceneObject& object, const Camera& camera);
// Quicksort of draw_list entries first..last, ascending by depth.
void sort_faces(int first, int last, SceneObject& object);

// Far to near into the picture: the faces of the latest cull_and_light.
void draw_gouraud_faces(SceneObject& object, Picture& picture);
void draw_textured_faces(SceneObject& object, Picture& picture);
// Every face's three edges in one colour, hidden faces included, between the
// points of the latest project_vertices.
void draw_wire_faces(const SceneObject& object, const Camera& camera, std::uint8_t colour, Picture& picture);
// Its plain form, the same picture drawn the simplest way: every face's three
// edges in turn, an edge two faces share drawn twice, each end placed against
// the eye plane every time it is met. For reading, and for the tests, which
// compare the fast pass with it; draw_wire_faces itself takes it for meshes
// of more than 64 vertices.
void plain_draw_wire_faces(const SceneObject& object, const Camera& camera, std::uint8_t colour, Picture& picture);

}  // namespace zelkar
