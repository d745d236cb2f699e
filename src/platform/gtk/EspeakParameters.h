#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace platform::gtk {

// espeak-ng's parameter for a speed and its names of languages; shared by
// the program and the speech module.
struct EspeakParameters {
    static constexpr int kSlowest = 80;
    static constexpr int kNormal = 175;
    static constexpr int kFastest = 450;

    // Words a minute for a speed of 0 (slowest) … 0.5 (normal) … 1 (fastest).
    static int wordsPerMinute(double rate)
    {
        if (!std::isfinite(rate))
            return kNormal;
        rate = std::clamp(rate, 0.0, 1.0);
        double words = rate <= 0.5 ? kSlowest + (kNormal - kSlowest) * rate / 0.5 : kNormal + (kFastest - kNormal) * (rate - 0.5) / 0.5;
        return static_cast<int>(std::lround(words));
    }

    // "en-gb-x-rp" → "en-GB-x-rp".
    static std::string languageTag(const std::string& espeakLanguage)
    {
        std::string tag;
        std::size_t start = 0;
        for (int part = 0; start <= espeakLanguage.size(); ++part) {
            auto end = espeakLanguage.find('-', start);
            std::string subtag = espeakLanguage.substr(start, end == std::string::npos ? std::string::npos : end - start);
            bool letters = std::all_of(subtag.begin(), subtag.end(), [](unsigned char c) { return std::isalpha(c); });
            // A private-use part ("x-…") keeps what follows as it is.
            if (part > 0 && tag.ends_with("-x"))
                letters = false;
            for (auto& c : subtag)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (part > 0 && letters && subtag.size() == 2)
                for (auto& c : subtag)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (part > 0 && letters && subtag.size() == 4)
                subtag[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(subtag[0])));
            tag += (part > 0 ? "-" : "") + subtag;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return tag;
    }
};

} // namespace platform::gtk
