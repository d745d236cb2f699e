#include "platform/StrokeIconDrawing.h"

#include "core/Log.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace platform {

namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";

using Attributes = std::map<std::string, std::string, std::less<>>;

struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

bool isBlank(const xmlChar* text)
{
    for (; text && *text; ++text)
        if (!std::strchr(" \t\r\n", *text))
            return false;
    return true;
}

// An element's attributes, when each is one of `known` and in no namespace.
std::optional<Attributes> attributesOf(xmlNode* element, std::span<const std::string_view> known)
{
    Attributes attributes;
    for (xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        std::string_view name(reinterpret_cast<const char*>(attribute->name));
        if (attribute->ns || std::find(known.begin(), known.end(), name) == known.end())
            return std::nullopt;
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute));
        attributes.emplace(std::string(name), value ? reinterpret_cast<const char*>(value) : "");
        xmlFree(value);
    }
    return attributes;
}

// A number attribute: its value, `fallback` when it is absent, nothing when
// it is not a plain number.
std::optional<double> numberAttribute(const Attributes& attributes, std::string_view name, std::optional<double> fallback = 0.0)
{
    auto found = attributes.find(name);
    if (found == attributes.end())
        return fallback;
    auto numbers = SvgPath::numberList(found->second);
    if (!numbers || numbers->size() != 1)
        return std::nullopt;
    return numbers->front();
}

// Whether a paint draws: none, or black as the icons write it. Nothing for
// any other paint.
std::optional<bool> paints(std::string_view value)
{
    if (value == "none")
        return false;
    if (value == "black" || value == "currentColor" || value == "#000" || value == "#000000")
        return true;
    return std::nullopt;
}

// The four quarter-curves of an ellipse, as SVG renderers build circles and
// ellipses.
SvgPath ellipseOutline(double cx, double cy, double rx, double ry)
{
    constexpr double kArcMagic = 0.5522847498;
    SvgPath outline;
    outline.moveTo({ cx + rx, cy });
    outline.curveTo({ cx + rx, cy + kArcMagic * ry }, { cx + kArcMagic * rx, cy + ry }, { cx, cy + ry });
    outline.curveTo({ cx - kArcMagic * rx, cy + ry }, { cx - rx, cy + kArcMagic * ry }, { cx - rx, cy });
    outline.curveTo({ cx - rx, cy - kArcMagic * ry }, { cx - kArcMagic * rx, cy - ry }, { cx, cy - ry });
    outline.curveTo({ cx + kArcMagic * rx, cy - ry }, { cx + rx, cy - kArcMagic * ry }, { cx + rx, cy });
    outline.close();
    return outline;
}

SvgPath rectangleOutline(double x, double y, double width, double height, double rx, double ry)
{
    SvgPath outline;
    if (rx <= 0 || ry <= 0) {
        outline.moveTo({ x, y });
        outline.lineTo({ x + width, y });
        outline.lineTo({ x + width, y + height });
        outline.lineTo({ x, y + height });
        outline.close();
        return outline;
    }
    outline.moveTo({ x + rx, y });
    outline.lineTo({ x + width - rx, y });
    outline.arcTo(rx, ry, 0, false, true, { x + width, y + ry });
    outline.lineTo({ x + width, y + height - ry });
    outline.arcTo(rx, ry, 0, false, true, { x + width - rx, y + height });
    outline.lineTo({ x + rx, y + height });
    outline.arcTo(rx, ry, 0, false, true, { x, y + height - ry });
    outline.lineTo({ x, y + ry });
    outline.arcTo(rx, ry, 0, false, true, { x + rx, y });
    outline.close();
    return outline;
}

// The outline of one shape element; an empty one for a shape that draws
// nothing (a zero radius or size). Nothing when the element is not one of
// the shapes read here, or an attribute is not understood.
std::optional<SvgPath> shapeOutline(std::string_view name, const Attributes& attributes)
{
    if (name == "path") {
        auto d = attributes.find("d");
        return d == attributes.end() ? SvgPath() : SvgPath::fromPathData(d->second);
    }
    if (name == "circle" || name == "ellipse") {
        auto cx = numberAttribute(attributes, "cx");
        auto cy = numberAttribute(attributes, "cy");
        std::optional<double> rx, ry;
        if (name == "circle") {
            rx = ry = numberAttribute(attributes, "r");
        } else {
            rx = numberAttribute(attributes, "rx", std::nullopt);
            ry = numberAttribute(attributes, "ry", std::nullopt);
            // An absent radius is the other one.
            if (!attributes.contains("rx"))
                rx = ry;
            if (!attributes.contains("ry"))
                ry = rx;
            if (!attributes.contains("rx") && !attributes.contains("ry"))
                rx = ry = 0.0;
        }
        if (!cx || !cy || !rx || !ry)
            return std::nullopt;
        if (*rx <= 0 || *ry <= 0)
            return SvgPath();
        return ellipseOutline(*cx, *cy, *rx, *ry);
    }
    if (name == "rect") {
        auto x = numberAttribute(attributes, "x");
        auto y = numberAttribute(attributes, "y");
        auto width = numberAttribute(attributes, "width");
        auto height = numberAttribute(attributes, "height");
        auto rx = numberAttribute(attributes, "rx", std::nullopt);
        auto ry = numberAttribute(attributes, "ry", std::nullopt);
        if (!x || !y || !width || !height || (attributes.contains("rx") && !rx) || (attributes.contains("ry") && !ry))
            return std::nullopt;
        if (*width <= 0 || *height <= 0)
            return SvgPath();
        // One corner radius given stands for both; each is at most half the side.
        if (!rx)
            rx = ry.value_or(0);
        if (!ry)
            ry = rx;
        return rectangleOutline(*x, *y, *width, *height, std::min(*rx, *width / 2), std::min(*ry, *height / 2));
    }
    if (name == "line") {
        auto x1 = numberAttribute(attributes, "x1");
        auto y1 = numberAttribute(attributes, "y1");
        auto x2 = numberAttribute(attributes, "x2");
        auto y2 = numberAttribute(attributes, "y2");
        if (!x1 || !y1 || !x2 || !y2)
            return std::nullopt;
        SvgPath outline;
        outline.moveTo({ *x1, *y1 });
        outline.lineTo({ *x2, *y2 });
        return outline;
    }
    if (name == "polyline" || name == "polygon") {
        auto points = attributes.find("points");
        auto numbers = points == attributes.end() ? std::vector<double>() : SvgPath::numberList(points->second);
        if (!numbers || numbers->size() % 2 != 0)
            return std::nullopt;
        SvgPath outline;
        for (size_t at = 0; at < numbers->size(); at += 2) {
            PathPoint point { (*numbers)[at], (*numbers)[at + 1] };
            if (at == 0)
                outline.moveTo(point);
            else
                outline.lineTo(point);
        }
        if (name == "polygon" && !numbers->empty())
            outline.close();
        return outline;
    }
    return std::nullopt;
}

std::span<const std::string_view> knownAttributes(std::string_view name)
{
    static constexpr std::string_view path[] = { "d", "fill" };
    static constexpr std::string_view circle[] = { "cx", "cy", "r", "fill" };
    static constexpr std::string_view ellipse[] = { "cx", "cy", "rx", "ry", "fill" };
    static constexpr std::string_view rect[] = { "x", "y", "width", "height", "rx", "ry", "fill" };
    static constexpr std::string_view line[] = { "x1", "y1", "x2", "y2", "fill" };
    static constexpr std::string_view poly[] = { "points", "fill" };
    if (name == "path")
        return path;
    if (name == "circle")
        return circle;
    if (name == "ellipse")
        return ellipse;
    if (name == "rect")
        return rect;
    if (name == "line")
        return line;
    if (name == "polyline" || name == "polygon")
        return poly;
    return {};
}

bool inSvgNamespace(xmlNode* element)
{
    return element->ns && element->ns->href && std::string_view(reinterpret_cast<const char*>(element->ns->href)) == kSvgNamespace;
}

// The coverage of gdk-pixbuf's drawing of an SVG, through its loader.
std::optional<std::vector<std::uint8_t>> loaderCoverage(std::string_view svg, int side)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
    if (!loader)
        return std::nullopt;
    gdk_pixbuf_loader_set_size(loader, side, side);
    GError* error = nullptr;
    bool drawn = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), &error)
        && gdk_pixbuf_loader_close(loader, &error);
    g_clear_error(&error);
    if (!drawn) {
        g_object_unref(loader);
        return std::nullopt;
    }
    GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
    std::optional<std::vector<std::uint8_t>> coverage;
    if (picture && gdk_pixbuf_get_width(picture) == side && gdk_pixbuf_get_height(picture) == side
        && gdk_pixbuf_get_n_channels(picture) == 4 && gdk_pixbuf_get_bits_per_sample(picture) == 8) {
        int stride = gdk_pixbuf_get_rowstride(picture);
        const guchar* pixels = gdk_pixbuf_read_pixels(picture);
        coverage.emplace(static_cast<size_t>(side) * side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                (*coverage)[static_cast<size_t>(y) * side + x] = pixels[y * stride + x * 4 + 3];
    }
    g_object_unref(loader);
    return coverage;
}

} // namespace

std::optional<StrokeIconDrawing> StrokeIconDrawing::fromSVG(std::string_view svg)
{
    if (svg.size() > INT_MAX)
        return std::nullopt;
    std::unique_ptr<xmlDoc, DocumentFree> document(xmlReadMemory(svg.data(), static_cast<int>(svg.size()), nullptr, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // A document type could bring entities and default attributes: no icon has one.
    if (!document || document->intSubset)
        return std::nullopt;
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root || !inSvgNamespace(root) || std::string_view(reinterpret_cast<const char*>(root->name)) != "svg")
        return std::nullopt;

    static constexpr std::string_view kRootAttributes[] = { "width", "height", "viewBox", "fill", "stroke", "stroke-width", "stroke-linecap",
        "stroke-linejoin" };
    auto rootAttributes = attributesOf(root, kRootAttributes);
    if (!rootAttributes)
        return std::nullopt;
    StrokeIconDrawing drawing;
    auto viewBox = rootAttributes->find("viewBox");
    auto box = viewBox == rootAttributes->end() ? std::nullopt : SvgPath::numberList(viewBox->second);
    if (!box || box->size() != 4 || (*box)[2] <= 0 || (*box)[3] <= 0)
        return std::nullopt;
    drawing.m_viewBoxX = (*box)[0];
    drawing.m_viewBoxY = (*box)[1];
    drawing.m_viewBoxWidth = (*box)[2];
    drawing.m_viewBoxHeight = (*box)[3];
    // The size is only the drawing's own: it is drawn at the size asked for.
    if (!numberAttribute(*rootAttributes, "width") || !numberAttribute(*rootAttributes, "height"))
        return std::nullopt;

    auto rootPaint = [&](std::string_view name, bool fallback) -> std::optional<bool> {
        auto found = rootAttributes->find(name);
        return found == rootAttributes->end() ? std::optional<bool>(fallback) : paints(found->second);
    };
    auto filled = rootPaint("fill", true);
    auto stroked = rootPaint("stroke", false);
    auto strokeWidth = numberAttribute(*rootAttributes, "stroke-width", 1.0);
    if (!filled || !stroked || !strokeWidth || *strokeWidth < 0)
        return std::nullopt;
    drawing.m_strokeWidth = *strokeWidth;
    if (auto cap = rootAttributes->find("stroke-linecap"); cap != rootAttributes->end()) {
        static const std::map<std::string_view, LineCap> caps { { "butt", LineCap::Butt }, { "round", LineCap::Round }, { "square", LineCap::Square } };
        auto known = caps.find(cap->second);
        if (known == caps.end())
            return std::nullopt;
        drawing.m_lineCap = known->second;
    }
    if (auto join = rootAttributes->find("stroke-linejoin"); join != rootAttributes->end()) {
        static const std::map<std::string_view, LineJoin> joins { { "miter", LineJoin::Miter }, { "round", LineJoin::Round }, { "bevel", LineJoin::Bevel } };
        auto known = joins.find(join->second);
        if (known == joins.end())
            return std::nullopt;
        drawing.m_lineJoin = known->second;
    }

    for (xmlNode* child = root->children; child; child = child->next) {
        if (child->type == XML_COMMENT_NODE || (child->type == XML_TEXT_NODE && isBlank(child->content)))
            continue;
        if (child->type != XML_ELEMENT_NODE || !inSvgNamespace(child) || child->children)
            return std::nullopt;
        std::string_view name(reinterpret_cast<const char*>(child->name));
        auto attributes = attributesOf(child, knownAttributes(name));
        if (!attributes)
            return std::nullopt;
        auto outline = shapeOutline(name, *attributes);
        if (!outline)
            return std::nullopt;
        Shape shape { std::move(*outline), *filled, *stroked };
        if (auto fill = attributes->find("fill"); fill != attributes->end()) {
            auto fills = paints(fill->second);
            if (!fills)
                return std::nullopt;
            shape.filled = *fills;
        }
        if (!shape.outline.segments().empty())
            drawing.m_shapes.push_back(std::move(shape));
    }
    return drawing;
}

std::vector<std::uint8_t> StrokeIconDrawing::coverage(int side) const
{
    std::vector<std::uint8_t> alpha(static_cast<size_t>(std::max(side, 0)) * std::max(side, 0));
    if (side <= 0)
        return alpha;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, side, side);
    cairo_t* cr = cairo_create(surface);
    // The view box fitted into the square and centred in it.
    double scale = std::min(side / m_viewBoxWidth, side / m_viewBoxHeight);
    cairo_translate(cr, (side - m_viewBoxWidth * scale) / 2 - m_viewBoxX * scale, (side - m_viewBoxHeight * scale) / 2 - m_viewBoxY * scale);
    cairo_scale(cr, scale, scale);
    cairo_set_line_width(cr, m_strokeWidth);
    cairo_set_line_cap(cr, m_lineCap == LineCap::Round ? CAIRO_LINE_CAP_ROUND : m_lineCap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, m_lineJoin == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND : m_lineJoin == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (const auto& shape : m_shapes) {
        for (const auto& segment : shape.outline.segments()) {
            switch (segment.kind) {
            case PathSegment::Kind::Move:
                cairo_move_to(cr, segment.to.x, segment.to.y);
                break;
            case PathSegment::Kind::Line:
                cairo_line_to(cr, segment.to.x, segment.to.y);
                break;
            case PathSegment::Kind::Curve:
                cairo_curve_to(cr, segment.control1.x, segment.control1.y, segment.control2.x, segment.control2.y, segment.to.x, segment.to.y);
                break;
            case PathSegment::Kind::Close:
                cairo_close_path(cr);
                break;
            }
        }
        if (shape.filled)
            cairo_fill_preserve(cr);
        if (shape.stroked && m_strokeWidth > 0)
            cairo_stroke_preserve(cr);
        cairo_new_path(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < side; ++y)
        std::copy_n(data + static_cast<size_t>(y) * stride, side, alpha.begin() + static_cast<size_t>(y) * side);
    cairo_surface_destroy(surface);
    return alpha;
}

std::optional<std::vector<std::uint8_t>> StrokeIconDrawing::iconCoverage(std::string_view svg, int side)
{
    if (side <= 0)
        return std::nullopt;
    if (auto drawing = fromSVG(svg))
        return drawing->coverage(side);
    core::logLine("An icon holds what the program's own icon drawing does not draw; gdk-pixbuf's SVG loader draws it");
    return loaderCoverage(svg, side);
}

} // namespace platform
