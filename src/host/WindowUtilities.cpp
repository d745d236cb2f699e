#include "host/WindowUtilities.h"

#include "core/Environment.h"
#include "core/NumberText.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/Window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cctype>
#include <memory>
#include <vector>

namespace host {

namespace {

struct Modifier {
    std::string_view name;
    std::string_view label;
};

// Command is Control here, so both read Ctrl.
constexpr std::array kModifiers = {
    Modifier { "ctrl", "Ctrl" },
    Modifier { "control", "Ctrl" },
    Modifier { "cmd", "Ctrl" },
    Modifier { "command", "Ctrl" },
    Modifier { "alt", "Alt" },
    Modifier { "option", "Alt" },
    Modifier { "opt", "Alt" },
    Modifier { "shift", "Shift" },
    Modifier { "fn", "Fn" },
    Modifier { "function", "Fn" },
    Modifier { "globe", "Fn" },
};

// The order the desktop writes modifiers in.
constexpr std::array<std::string_view, 4> kModifierOrder = { "Fn", "Ctrl", "Alt", "Shift" };

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kKeyLabels = { {
    { "space", "Space" },
    { "return", "Enter" },
    { "enter", "Enter" },
    { "tab", "Tab" },
    { "esc", "Esc" },
    { "escape", "Esc" },
    { "up", "Up" },
    { "down", "Down" },
    { "left", "Left" },
    { "right", "Right" },
    { "delete", "Backspace" },
    { "backspace", "Backspace" },
} };

// Texts that are not UTF-8 change case in their ASCII letters only.
std::string asciiCase(std::string_view text, int (*change)(int))
{
    std::string result(text);
    for (auto& c : result)
        c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return result;
}

std::string utf8Lower(std::string_view text)
{
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return asciiCase(text, [](int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    std::unique_ptr<char, decltype(&g_free)> lowered(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())), g_free);
    return lowered ? std::string(lowered.get()) : std::string(text);
}

std::string utf8Upper(std::string_view text)
{
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return asciiCase(text, [](int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    std::unique_ptr<char, decltype(&g_free)> raised(g_utf8_strup(text.data(), static_cast<gssize>(text.size())), g_free);
    return raised ? std::string(raised.get()) : std::string(text);
}

const Modifier* modifierNamed(std::string_view name)
{
    for (const auto& modifier : kModifiers)
        if (modifier.name == name)
            return &modifier;
    return nullptr;
}

size_t modifierRank(std::string_view label)
{
    return static_cast<size_t>(std::find(kModifierOrder.begin(), kModifierOrder.end(), label) - kModifierOrder.begin());
}

std::string trimSpacesAndTabs(const std::string& text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool endsWith(const std::string& text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct PixbufDeleter {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

Pixbuf decodeImage(const std::string& data)
{
    if (data.empty())
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data.data()), data.size(), nullptr);
    bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    Pixbuf image;
    if (written && closed) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
            image.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
    }
    g_object_unref(loader);
    return image;
}

std::optional<std::string> pngDataURL(GdkPixbuf* image, int width, int height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    Pixbuf canvas(gdk_pixbuf_scale_simple(image, width, height, GDK_INTERP_HYPER));
    if (!canvas)
        return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(canvas.get(), &buffer, &size, "png", nullptr, nullptr))
        return std::nullopt;
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(buffer), size);
    std::string url = "data:image/png;base64,";
    url += base64;
    g_free(base64);
    g_free(buffer);
    return url;
}

} // namespace

nlohmann::json mouseLocationInWindow(const platform::Window* window)
{
    if (!window)
        return { { "x", 0 }, { "y", 0 } };
    auto pointer = core::env().platform().application().pointerLocation();
    auto frame = window->frame();
    return {
        { "x", std::lround(pointer.x - frame.x) },
        { "y", std::lround(frame.y + frame.height - pointer.y) },
    };
}

std::string keyChordLabel(std::string_view combination)
{
    auto lowered = utf8Lower(combination);
    std::vector<std::string_view> modifiers;
    std::optional<std::string> key;
    size_t start = 0;
    while (start <= lowered.size()) {
        auto end = lowered.find('+', start);
        if (end == std::string::npos)
            end = lowered.size();
        std::string_view piece(lowered.data() + start, end - start);
        if (!piece.empty()) {
            if (const auto* modifier = modifierNamed(piece)) {
                if (std::find(modifiers.begin(), modifiers.end(), modifier->label) == modifiers.end())
                    modifiers.push_back(modifier->label);
            } else {
                key = std::string(piece);
            }
        }
        start = end + 1;
    }
    std::stable_sort(modifiers.begin(), modifiers.end(),
        [](std::string_view a, std::string_view b) { return modifierRank(a) < modifierRank(b); });

    std::string label;
    for (auto modifier : modifiers) {
        if (!label.empty())
            label += "+";
        label += modifier;
    }
    if (key) {
        if (!label.empty())
            label += "+";
        auto special = std::find_if(kKeyLabels.begin(), kKeyLabels.end(), [&](const auto& entry) { return entry.first == *key; });
        label += special != kKeyLabels.end() ? std::string(special->second) : utf8Upper(*key);
    }
    return label;
}

std::optional<double> parseSizeValue(const nlohmann::json& value, double reference)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number())
        return value.get<double>();
    if (!value.is_string())
        return std::nullopt;
    auto text = utf8Lower(trimSpacesAndTabs(value.get<std::string>()));
    if (endsWith(text, "%")) {
        auto number = core::parseDouble(text.substr(0, text.size() - 1));
        if (!number)
            return std::nullopt;
        return reference * *number / 100;
    }
    if (endsWith(text, "px"))
        return core::parseDouble(text.substr(0, text.size() - 2));
    return core::parseDouble(text);
}

double sizeArgument(const nlohmann::json& arguments, const std::string& key, double fallback, double reference)
{
    if (!arguments.is_object())
        return fallback;
    auto it = arguments.find(key);
    if (it == arguments.end())
        return fallback;
    return parseSizeValue(*it, reference).value_or(fallback);
}

std::optional<std::string> renderImageDataURL(const std::string& imageData, std::optional<double> pointSize,
    std::optional<PixelSize> pixelSize)
{
    auto image = decodeImage(imageData);
    if (!image)
        return std::nullopt;
    int width = 64, height = 64;
    if (pixelSize) {
        width = pixelSize->width;
        height = pixelSize->height;
    } else if (pointSize) {
        width = height = static_cast<int>(std::lround(*pointSize * 2));
    }
    return pngDataURL(image.get(), width, height);
}

std::optional<ImageDataURL> scaledImageDataURL(const std::string& imageData, double longestSide)
{
    auto image = decodeImage(imageData);
    if (!image)
        return std::nullopt;
    int width = gdk_pixbuf_get_width(image.get()), height = gdk_pixbuf_get_height(image.get());
    if (width <= 0 || height <= 0)
        return std::nullopt;
    double scale = std::min(1.0, longestSide / std::max(width, height));
    int scaledWidth = static_cast<int>(std::lround(width * scale));
    int scaledHeight = static_cast<int>(std::lround(height * scale));
    auto url = pngDataURL(image.get(), scaledWidth, scaledHeight);
    if (!url)
        return std::nullopt;
    return ImageDataURL { std::move(*url), width, height };
}

} // namespace host
