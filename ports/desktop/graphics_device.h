// Which presenter the desktop port shows its pictures with: whether the
// machine has a graphics device for OpenGL or Direct3D to draw with, whether
// a renderer draws in software after all (then the CPU presenter does the
// same work for less), and what ZELKAR_PRESENTER asks for.
#pragma once

#include <SDL.h>

#include <string>

namespace zelkar {

// Whether the machine has a device the renderer could draw with on the
// graphics card; false where it could only draw in software.
bool has_graphics_device();

// Whether the renderer draws in software after all, and what says so.
bool draws_in_software(SDL_Renderer* renderer, const SDL_RendererInfo& info, std::string& reason);

// ZELKAR_PRESENTER=cpu or =gpu chooses the presenter; otherwise the machine does.
enum class Presenter { either, gpu, cpu };
Presenter asked_presenter();

}  // namespace zelkar
