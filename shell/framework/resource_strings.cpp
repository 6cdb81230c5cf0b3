/*
 * Fetches strings and icons through two replaceable functions held for the whole program, and
 * splits a command's string at its first line break.
 */
#include "shell/framework/resource_strings.h"

namespace zorvane {

namespace {
// Made on first use, so a provider can be installed even during static initialisation.
StringProvider& Strings() {
    static StringProvider provider;
    return provider;
}
IconProvider& Icons() {
    static IconProvider provider;
    return provider;
}
} // namespace

void SetStringProvider(StringProvider provider) {
    Strings() = std::move(provider);
}
void SetIconProvider(IconProvider provider) {
    Icons() = std::move(provider);
}

QString LoadResourceString(int id) {
    return Strings() ? Strings()(id) : QString();
}
QIcon LoadResourceIcon(int id) {
    return Icons() ? Icons()(id) : QIcon();
}

QString CommandPrompt(int id) {
    return LoadResourceString(id).section(QLatin1Char('\n'), 0, 0);
}

QString CommandTooltip(int id) {
    const QString text = LoadResourceString(id);
    const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'));
    // For "Save it\nSave" the break is at 7 and the tooltip is "Save".
    return lineBreak < 0 ? QString() : text.mid(lineBreak + 1);
}

} // namespace zorvane
