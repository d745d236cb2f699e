#include "core/NumberText.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace core {

std::optional<double> parseDouble(const std::string& text)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    char* end = nullptr;
    double value = strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

} // namespace core
