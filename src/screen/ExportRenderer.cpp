#include "screen/ExportRenderer.h"

#include <cairo.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace screen {

std::optional<PointerImage> pointerImage()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return std::nullopt;
    GdkCursor* cursor = gdk_cursor_new_from_name(display, "default");
    if (!cursor)
        return std::nullopt;
    double hotX = 0, hotY = 0;
    cairo_surface_t* surface = gdk_cursor_get_surface(cursor, &hotX, &hotY);
    g_object_unref(cursor);
    if (!surface)
        return std::nullopt;
    // On a scaled screen the hot spot is given in points of the surface.
    double scaleX = 1, scaleY = 1;
    cairo_surface_get_device_scale(surface, &scaleX, &scaleY);
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE || cairo_image_surface_get_height(surface) <= 0) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    PointerImage pointer;
    // Drawn as is, its pixels at the output's scale.
    pointer.image.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
        cairo_image_surface_get_height(surface)));
    cairo_t* cr = cairo_create(pointer.image.get());
    cairo_scale(cr, scaleX, scaleY);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    pointer.hotX = hotX * scaleX;
    pointer.hotY = hotY * scaleY;
    return pointer;
}

namespace {

void roundedRectangle(cairo_t* cr, const platform::Rect& rect, double radius)
{
    radius = std::min(radius, std::min(rect.width, rect.height) / 2);
    if (!(radius > 0)) {
        cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
        return;
    }
    double right = rect.x + rect.width, bottom = rect.y + rect.height;
    constexpr double quarter = std::numbers::pi / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, right - radius, rect.y + radius, radius, -quarter, 0);
    cairo_arc(cr, right - radius, bottom - radius, radius, 0, quarter);
    cairo_arc(cr, rect.x + radius, bottom - radius, radius, quarter, 2 * quarter);
    cairo_arc(cr, rect.x + radius, rect.y + radius, radius, 2 * quarter, 3 * quarter);
    cairo_close_path(cr);
}

// The backdrop with the picture's soft shadow, when it has one.
Surface makeBase(const ExportPlan& plan, Surface background)
{
    if (!(plan.shadow > 0))
        return background;
    double sigma = 0.5 * plan.shadow;
    // The blur spreads the shadow beyond the canvas too: room for that, so
    // what lies outside counts as empty.
    int margin = static_cast<int>(std::min(std::ceil(3 * sigma), static_cast<double>(std::max(plan.width, plan.height))));
    Surface shadow(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, plan.width + 2 * margin, plan.height + 2 * margin));
    cairo_t* cr = cairo_create(shadow.get());
    platform::Rect moved = plan.picture;
    moved.x += margin;
    moved.y += margin + 0.3 * plan.shadow;
    roundedRectangle(cr, moved, plan.cornerRadius);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_fill(cr);
    cairo_destroy(cr);
    gaussianBlur(shadow.get(), sigma);
    cr = cairo_create(background.get());
    cairo_set_source_surface(cr, shadow.get(), -margin, -margin);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(background.get());
    return background;
}

} // namespace

ExportRenderer::ExportRenderer(ExportPlan plan, Surface background, std::optional<PointerImage> pointer)
    : m_plan(std::move(plan))
    , m_base(makeBase(m_plan, std::move(background)))
    , m_pointer(std::move(pointer))
{
}

void ExportRenderer::renderFrame(_cairo_surface* target, _cairo_surface* frame, double sourceTime) const
{
    const auto& plan = m_plan;
    const auto& crop = plan.crop;
    cairo_surface_flush(target);
    int stride = cairo_image_surface_get_stride(target);
    if (stride == cairo_image_surface_get_stride(m_base.get()) && cairo_image_surface_get_height(target) == plan.height) {
        copyBackdrop(cairo_image_surface_get_data(target), stride);
        cairo_surface_mark_dirty(target);
    } else {
        cairo_t* cr = cairo_create(target);
        cairo_set_source_surface(cr, m_base.get(), 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
    }

    auto zoom = VideoExport::zoomAt(plan.zooms, crop, plan.track, sourceTime);
    double visibleWidth = crop.width / zoom.factor, visibleHeight = crop.height / zoom.factor;
    double centreX = std::min(crop.x + crop.width - visibleWidth / 2, std::max(zoom.x, crop.x + visibleWidth / 2));
    double centreY = std::max(crop.y + visibleHeight / 2, std::min(zoom.y, crop.y + crop.height - visibleHeight / 2));
    double visibleX = centreX - visibleWidth / 2, visibleY = centreY - visibleHeight / 2;
    double scale = plan.fitScale * zoom.factor;
    const auto& picture = plan.picture;

    cairo_t* cr = cairo_create(target);
    roundedRectangle(cr, picture, plan.cornerRadius);
    cairo_clip(cr);
    cairo_save(cr);
    cairo_translate(cr, picture.x, picture.y);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -visibleX, -visibleY);
    cairo_set_source_surface(cr, frame, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), scale == 1 ? CAIRO_FILTER_FAST : CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);

    if (m_pointer && plan.drawsPointer)
        drawPointer(cr, sourceTime, visibleX, visibleY, scale);
    cairo_destroy(cr);
    cairo_surface_flush(target);
}

void ExportRenderer::copyBackdrop(unsigned char* pixels, int stride) const
{
    // The picture is opaque: where it covers whole pixels the backdrop is
    // never seen, so only the rest is copied. Its edges and rounded corners
    // are blended with the backdrop, so they get it too.
    const auto& picture = m_plan.picture;
    const int width = m_plan.width, height = m_plan.height;
    double radius = std::min(m_plan.cornerRadius, std::min(picture.width, picture.height) / 2);
    int corner = radius > 0 ? static_cast<int>(std::ceil(radius)) : 0;
    int left = std::clamp(static_cast<int>(std::ceil(picture.x)), 0, width);
    int right = std::clamp(static_cast<int>(std::floor(picture.x + picture.width)), left, width);
    int top = std::clamp(static_cast<int>(std::ceil(picture.y)) + corner, 0, height);
    int bottom = std::clamp(static_cast<int>(std::floor(picture.y + picture.height)) - corner, top, height);
    if (left == right)
        top = bottom = height;
    const unsigned char* base = cairo_image_surface_get_data(m_base.get());
    auto copyRows = [&](int from, int to) {
        if (to > from)
            std::memcpy(pixels + static_cast<size_t>(from) * stride, base + static_cast<size_t>(from) * stride,
                static_cast<size_t>(to - from) * stride);
    };
    copyRows(0, top);
    for (int y = top; y < bottom; ++y) {
        size_t row = static_cast<size_t>(y) * stride;
        std::memcpy(pixels + row, base + row, static_cast<size_t>(left) * 4);
        std::memcpy(pixels + row + static_cast<size_t>(right) * 4, base + row + static_cast<size_t>(right) * 4,
            static_cast<size_t>(width - right) * 4);
    }
    copyRows(bottom, height);
}

void ExportRenderer::drawPointer(_cairo* cr, double sourceTime, double visibleX, double visibleY, double scale) const
{
    const auto& plan = m_plan;
    auto point = VideoExport::cursorNear(plan.track, sourceTime, plan.smoothing);
    // 3% of the crop's height at size 1, growing with the zoom.
    double pointerScale = plan.pointerSize * 0.03 * plan.crop.height * scale / cairo_image_surface_get_height(m_pointer->image.get());
    if (!point || !(pointerScale > 0))
        return;
    double x = (point->x - visibleX) * scale + plan.picture.x, y = (point->y - visibleY) * scale + plan.picture.y;
    cairo_save(cr);
    cairo_translate(cr, x - m_pointer->hotX * pointerScale, y - m_pointer->hotY * pointerScale);
    cairo_scale(cr, pointerScale, pointerScale);
    cairo_set_source_surface(cr, m_pointer->image.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace screen
