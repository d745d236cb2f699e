#include "screen/CairoSurface.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace screen {

void SurfaceRelease::operator()(_cairo_surface* surface) const
{
    cairo_surface_destroy(surface);
}

namespace {

std::vector<float> gaussianKernel(double sigma)
{
    int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> kernel(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        double weight = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[i + radius] = static_cast<float>(weight);
        sum += weight;
    }
    for (auto& weight : kernel)
        weight = static_cast<float>(weight / sum);
    return kernel;
}

// One pass along lines of `count` pixels `step` apart; `lines` of them, `lineStep` apart.
void blurLines(std::uint8_t* data, int count, std::ptrdiff_t step, int lines, std::ptrdiff_t lineStep, const std::vector<float>& kernel)
{
    int radius = static_cast<int>(kernel.size() / 2);
    std::vector<float> line(static_cast<size_t>(count + 2 * radius) * 4);
    for (int l = 0; l < lines; ++l) {
        std::uint8_t* first = data + l * lineStep;
        for (int i = -radius; i < count + radius; ++i) {
            const std::uint8_t* pixel = first + std::clamp(i, 0, count - 1) * step;
            float* to = &line[static_cast<size_t>(i + radius) * 4];
            for (int c = 0; c < 4; ++c)
                to[c] = pixel[c];
        }
        for (int i = 0; i < count; ++i) {
            float sum[4] = { 0, 0, 0, 0 };
            const float* from = &line[static_cast<size_t>(i) * 4];
            for (size_t k = 0; k < kernel.size(); ++k) {
                float weight = kernel[k];
                sum[0] += from[k * 4] * weight;
                sum[1] += from[k * 4 + 1] * weight;
                sum[2] += from[k * 4 + 2] * weight;
                sum[3] += from[k * 4 + 3] * weight;
            }
            std::uint8_t* pixel = first + i * step;
            for (int c = 0; c < 4; ++c)
                pixel[c] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
        }
    }
}

// Wider blurs run on a reduced copy.
constexpr double kDirectSigma = 3;

void blurDirectly(cairo_surface_t* image, double sigmaX, double sigmaY)
{
    cairo_surface_flush(image);
    int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    int stride = cairo_image_surface_get_stride(image);
    auto* data = cairo_image_surface_get_data(image);
    if (!data)
        return;
    blurLines(data, width, 4, height, stride, gaussianKernel(sigmaX));
    blurLines(data, height, stride, width, 4, gaussianKernel(sigmaY));
    cairo_surface_mark_dirty(image);
}

// Replaces `target` with `source` scaled by the factors, its edges extended.
void paintStretched(cairo_surface_t* target, cairo_surface_t* source, double scaleX, double scaleY, cairo_filter_t filter)
{
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, scaleX, scaleY);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
}

} // namespace

void gaussianBlur(_cairo_surface* image, double sigma)
{
    auto format = cairo_image_surface_get_format(image);
    if (!(sigma > 0) || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24))
        return;
    int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    if (width <= 0 || height <= 0)
        return;
    // Wider than that, the picture is one colour anyway.
    sigma = std::min(sigma, 2.0 * std::max(width, height));
    if (sigma <= kDirectSigma) {
        blurDirectly(image, sigma, sigma);
        return;
    }
    // A wide blur runs on a smaller copy and is scaled back: the result is
    // as smooth, at a small part of the cost.
    double reduce = sigma / kDirectSigma;
    int smallWidth = std::max(1, static_cast<int>(std::ceil(width / reduce)));
    int smallHeight = std::max(1, static_cast<int>(std::ceil(height / reduce)));
    cairo_surface_t* small = cairo_image_surface_create(format, smallWidth, smallHeight);
    paintStretched(small, image, static_cast<double>(smallWidth) / width, static_cast<double>(smallHeight) / height, CAIRO_FILTER_GOOD);
    blurDirectly(small, sigma * smallWidth / width, sigma * smallHeight / height);
    paintStretched(image, small, static_cast<double>(width) / smallWidth, static_cast<double>(height) / smallHeight, CAIRO_FILTER_BILINEAR);
    cairo_surface_destroy(small);
    cairo_surface_flush(image);
}

} // namespace screen
