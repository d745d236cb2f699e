#pragma once

#include <memory>

struct _cairo_surface;

namespace screen {

struct SurfaceRelease {
    void operator()(_cairo_surface* surface) const;
};

// An owned cairo image surface.
using Surface = std::unique_ptr<_cairo_surface, SurfaceRelease>;

// Blurs an ARGB32 or RGB24 image with a Gaussian of standard deviation `sigma`
// pixels; pixels beyond its edges repeat the edge ones, so nothing darkens
// there.
void gaussianBlur(_cairo_surface* image, double sigma);

} // namespace screen
