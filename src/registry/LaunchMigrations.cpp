#include "registry/LaunchMigrations.h"

#include "core/Environment.h"
#include "core/UserDefaults.h"
#include "registry/AppList.h"
#include "registry/Projects.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <set>
#include <sstream>

namespace registry {

namespace {

// The per-app settings dictionary of an app (with ".trial" in a trial run).
constexpr const char* kAppSettingsKeyPrefix = "ZelkAIApp.";

constexpr const char* kPlayfulNamesText = R"(
Toastify Toastr Toastly Toasthub Toastzilla Burgr Burgerify Burgerhub Burgerzilla Kettlify Kettlehub
Kettlebox Lampify Lampio Lamphub Teapotify Teapothub Teapotly Waffly Wafflify Wafflemate Wafflebox
Picklify Pickly Picklebox Muffinify Muffinly Muffinhub Noodlify Noodly Noodlebox Noodleverse
Pretzelify Pretzelbox Pretzelhub Bagelify Bagelbox Bagelhub Donutify Donutly Donutbox Tacomate
Tacoverse Tacozilla Mangoverse Mangomate Lemonify Lemonio Lemonbox Biscuitify Biscuitbox Biscuitkit
Pancakify Pancakehub Pancakestack Cookiebox Cookiemate Cookieverse Sockify Sockly Sockhub Mittenify
Mittenly Mittenbox Slippr Slipperify Slipperhub Buttonify Buttonly Buttonkit Pillowify Pillowly
Pillowbox Bucketify Bucketly Buckethub Spongify Spongebox Spoonify Spoonly Spoonkit Forkify Forkly
Forkhub Whiskify Whisklab Whiskly Ladlify Ladly Ladlehub Blendr Blenderify Blenderbox Kazoohub
Kazoomate Kazooverse Banjomate Banjoverse Banjobox Radiomate Radioverse Robotly Robotmate Robotzilla
Rocketify Rocketbox Rocketmate Kitify Kiteflow Kitebox Igloobox Igloohub Iglooverse Cactusify
Cactusly Cactuskit Turnipify Turnipio Turniphub Potatoverse Potatobox Potatomate Walrusify Walrusly
Walruszilla Walrusflow Pigeonify Pigeonly Pigeonhub Llamaverse Llamabox Llamamate Hamstr Hamsterify
Hamsterhub Penguinify Penguinly Penguinhub Badgr Badgerify Badgerbox Ottr Otterify Otterhub Moosify
Moosebox Mooseverse Pandaverse Pandamate Pandabox Goosify Goosebox Goosehub Turtlify Turtlebox
Turtleflow Ferretify Ferretly Ferretbox Lobstr Lobsterify Lobsterhub Pebblify Pebbly Pebblebox
Puddlify Puddly Puddleflow Cloudly Cloudbox Cloudmate Cometify Cometly Cometbox Crumbify Crumbhub
Crumbkit Bubblify Bubblebox Bubbleverse Marblify Marbly Marblebox Tulipify Tulipio Tuliphub Acornify
Acornly Acornbox Gnomify Gnomebox Gnomehub Wizardify Wizardly Wizardbox Piratify Piratebox Piratehub
Yetiverse Yetibox Yetimate Ninjaverse Ninjabox Ninjamate Toadify Toadly Toadster Duckify Duckly
Duckster Frogify Frogly Frogster Beanify Beanly Beanbox Peanutify Peanutly Peanutbox Peppr Pepperify
Pepperbox Onionify Onionly Onionbox Carrotify Carrotly Carrotbox Cheesify Cheesebox Cheesehub Buttr
Butterify Butterbox Jellybox Jellyverse Jellymate Honeybox Honeyverse Honeymate Cupcakify Cupcakehub
Cupcakebox Nuggetify Nuggetly Nuggetbox Dumplingify Dumplingly Sushiverse Sushibox Sushimate
Pizzaverse Pizzabox Pizzamate Nachoverse Nachobox Nachomate Burritoverse Burritobox Popcornify
Popcornly Popcornbox Crackr Crackerify Crackerbox Sandwichify Sandwichly Mugify Mugly Mugster Jarify
Jarly Jarbox Broomify Broomly Broomster Mopify Moply Mopster Stoolify Stoolbox Sofaverse Sofabox
Sofamate Candlify Candly Candlebox Teddyverse Teddybox Teddymate Puppetify Puppetly Puppetbox
Yoyoverse Yoyobox Drumify Drumly Drumster Trumpetify Trumpetly Trumpetbox Tubaverse Tubabox Tubamate
Pianoverse Pianobox Pianomate Guitarify Guitarly Guitarbox Zebraverse Zebrabox Zebramate Koalaverse
Koalabox Koalamate Slothify Slothly Slothbox Bunnyverse Bunnybox Bunnymate Kittenify Kittenly
Kittenbox Puppyverse Puppybox Puppymate Monkeyverse Monkeybox Monkeymate Parrotify Parrotly
Parrotbox Owlify Owlbox Owlhub Crabify Crably Crabster Squidify Squidly Squidbox Shrimpify Shrimply
Shrimpbox Snailify Snaily Snailbox Beetlify Beetly Beetlebox Mothify Mothly Mothbox Hippoverse
Hippobox Hippomate Rhinoverse Rhinobox Rhinomate Camelify Camelbox Camelhub Bisonify Bisonly
Bisonbox Yakify Yakly Yakster Sheepify Sheeply Sheepbox Goatify Goatly Goatster Ponyverse Ponybox
Ponymate
)";

std::string lowercased(std::string_view text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string lower;
    unicode.toLower().toUTF8String(lower);
    return lower;
}

const std::set<std::string>& lowercasedNames()
{
    static const std::set<std::string> names = [] {
        std::set<std::string> set;
        for (const auto& name : playfulNames())
            set.insert(lowercased(name));
        return set;
    }();
    return names;
}

// The text without a final blank followed by digits (" 12"), or as it is.
std::string withoutCopyNumber(const std::string& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    int32_t end = unicode.length();
    int32_t start = end;
    while (start > 0) {
        UChar32 c = unicode.char32At(start - 1);
        if (!u_isdigit(c))
            break;
        start -= U16_LENGTH(c);
    }
    if (start == end || start == 0 || unicode.charAt(start - 1) != u' ')
        return text;
    std::string rest;
    icu::UnicodeString(unicode, 0, start - 1).toUTF8String(rest);
    return rest;
}

// Removes the stored "name" of the app's settings when it is a playful name,
// keeping every other entry of the dictionary as stored.
void forgetAppName(const std::string& appId)
{
    auto& defaults = core::env().defaults();
    auto key = defaults.profileKey(kAppSettingsKeyPrefix + appId);
    auto settings = defaults.value(key);
    if (!settings.is_object())
        return;
    auto name = settings.find("name");
    if (name == settings.end() || !name->is_string() || !isPlayfulName(name->get<std::string>()))
        return;
    settings.erase(name);
    defaults.set(key, settings);
}

} // namespace

const std::vector<std::string>& playfulNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        std::istringstream words(kPlayfulNamesText);
        for (std::string word; words >> word;)
            list.push_back(word);
        return list;
    }();
    return names;
}

bool isPlayfulName(std::string_view name)
{
    auto lower = lowercased(name);
    const auto& names = lowercasedNames();
    return names.count(lower) || names.count(withoutCopyNumber(lower));
}

void forgetPlayfulNames()
{
    auto& defaults = core::env().defaults();
    auto doneKey = defaults.profileKey(kPlayfulNamesForgottenKey);
    if (defaults.boolean(doneKey))
        return;

    for (const auto& appId : createdAppIds())
        if (appKind(appId))
            forgetAppName(appId);

    for (const auto& projectId : projectIds()) {
        auto name = projectName(projectId);
        if (name && isPlayfulName(*name))
            setProjectName(projectId, std::nullopt);
    }

    defaults.set(doneKey, true);
}

} // namespace registry
