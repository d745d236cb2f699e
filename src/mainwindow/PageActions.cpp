#include "mainwindow/PageActions.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace mainwindow {

PageArguments::PageArguments(const nlohmann::json& body)
    : m_body(body)
{
}

const nlohmann::json* PageArguments::value(std::string_view key) const
{
    if (!m_body.is_object())
        return nullptr;
    auto found = m_body.find(key);
    return found == m_body.end() ? nullptr : &*found;
}

std::optional<std::string> PageArguments::string(std::string_view key) const
{
    auto* found = value(key);
    if (!found || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::string PageArguments::stringOr(std::string_view key, std::string fallback) const
{
    auto found = string(key);
    return found ? std::move(*found) : std::move(fallback);
}

std::optional<bool> PageArguments::boolean(std::string_view key) const
{
    auto* found = value(key);
    if (!found || !found->is_boolean())
        return std::nullopt;
    return found->get<bool>();
}

std::optional<std::uint64_t> PageArguments::count(std::string_view key) const
{
    const auto* found = value(key);
    if (!found || !found->is_number_unsigned())
        return std::nullopt;
    return found->get<std::uint64_t>();
}

std::optional<std::vector<std::string>> PageArguments::strings(std::string_view key) const
{
    auto* found = value(key);
    if (!found || !found->is_array())
        return std::nullopt;
    std::vector<std::string> list;
    for (const auto& member : *found) {
        if (!member.is_string())
            return std::nullopt;
        list.push_back(member.get<std::string>());
    }
    return list;
}

std::optional<std::vector<nlohmann::json>> PageArguments::objects(std::string_view key) const
{
    auto* found = value(key);
    if (!found || !found->is_array())
        return std::nullopt;
    if (!std::all_of(found->begin(), found->end(), [](const nlohmann::json& member) { return member.is_object(); }))
        return std::nullopt;
    return std::vector<nlohmann::json>(found->begin(), found->end());
}

void PageActions::add(std::string name, std::vector<std::string> required, Handler handler)
{
    m_actions.emplace(std::move(name), Action { std::move(required), std::move(handler) });
}

void PageActions::dispatch(const nlohmann::json& body) const
{
    if (!body.is_object())
        return;
    auto name = body.find("action");
    if (name == body.end() || !name->is_string())
        return;
    auto action = m_actions.find(name->get<std::string>());
    if (action == m_actions.end())
        return;
    PageArguments arguments(body);
    for (const auto& key : action->second.required)
        if (!arguments.string(key))
            return;
    action->second.handler(arguments);
}

} // namespace mainwindow
