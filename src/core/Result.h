#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace core {

// One failure, carried as one plain sentence.
class Error {
public:
    Error() = default;
    explicit Error(std::string message) : m_message(std::move(message)) {}
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

// A value or an Error, shaped like std::expected.
template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return m_state.index() == 0; }
    T& value() & { assert(has_value()); return std::get<0>(m_state); }
    const T& value() const& { assert(has_value()); return std::get<0>(m_state); }
    T&& value() && { assert(has_value()); return std::get<0>(std::move(m_state)); }
    const Error& error() const { assert(!has_value()); return std::get<1>(m_state); }
    T value_or(T fallback) const { return has_value() ? std::get<0>(m_state) : std::move(fallback); }

private:
    std::variant<T, Error> m_state;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool has_value() const { return !m_error.has_value(); }
    void value() const { assert(has_value()); }
    const Error& error() const { assert(!has_value()); return *m_error; }

private:
    std::optional<Error> m_error;
};

inline Result<void> ok() { return {}; }

} // namespace core

#define ZELK_CONCAT_INNER(a, b) a##b
#define ZELK_CONCAT(a, b) ZELK_CONCAT_INNER(a, b)

#define RETURN_IF_ERROR(expr)                                    \
    do {                                                         \
        auto&& zelk_result_ = (expr);                            \
        if (!zelk_result_.has_value()) return zelk_result_.error(); \
    } while (0)

#define ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)       \
    auto tmp = (expr);                              \
    if (!tmp.has_value()) return tmp.error();       \
    lhs = std::move(tmp).value()

#define ASSIGN_OR_RETURN(lhs, expr) ASSIGN_OR_RETURN_IMPL(ZELK_CONCAT(zelk_tmp_, __LINE__), lhs, expr)
