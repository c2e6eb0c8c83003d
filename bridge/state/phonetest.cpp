#include "state/phonetest.h"

frame phoneTestFrame(std::size_t step) {
    constexpr std::array<frame, phoneTestSteps> steps{{
        {255, 255, 255, 255, 0, 0, 0, 0},  // dimmer full, in white
        {255, 255, 0, 0, 0, 0, 0, 0},      // red
        {255, 0, 255, 0, 0, 0, 0, 0},      // green
        {255, 0, 0, 255, 0, 0, 0, 0},      // blue
    }};
    return steps[step < phoneTestSteps ? step : phoneTestSteps - 1];
}

std::string_view phoneTestRefusal(bool keyValid, bool deskDrives, bool running) {
    if (!keyValid) return "Collez d’abord la clé du pont\u00A0: sans elle, rien n’est envoyé au spectacle.";
    if (deskDrives)
        return "Une console lumière pilote les canaux\u00A0: le test n’est pas lancé, la console garde la main.";
    if (running) return "Un test des téléphones est déjà en cours.";
    return {};
}

std::size_t phoneTestStep(instant started, instant at) {
    if (at < started) return 0;
    const auto step = static_cast<std::size_t>((at - started) / phoneTestStepTime);
    return step < phoneTestSteps ? step : phoneTestSteps;
}
