#include "clipboard/CodeText.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace clipboard {

namespace {

constexpr std::array<std::string_view, 42> kCodeMarkers {
    // declarations
    "func ", "let ", "var ", "class ", "struct ", "enum ", "import ", "guard ", "function ", "const ",
    // script and print
    "=>", "console.log", "def ", "if __name__", "print(", "public ", "private ", "void ", "System.out",
    // markup
    "<?php", "<?=", "<!DOCTYPE", "<html", "<div", "<span", "/>",
    // queries
    "SELECT ", "INSERT ", "UPDATE ", "DELETE ", "FROM ", "WHERE ",
    // operators
    "();", "[]", "==", "!=", "&&", "||", "->", "::",
    // indented lines
    "\n  ", "\n\t",
};

} // namespace

bool isCode(const std::string& text)
{
    return std::any_of(kCodeMarkers.begin(), kCodeMarkers.end(), [&text](std::string_view marker) {
        return text.find(marker) != std::string::npos;
    });
}

} // namespace clipboard
