// Strings and icons by resource id. The framework does not own the program's resources: the
// application installs a provider at start-up, and the framework asks it for window titles,
// command prompts, document strings and icons.
#pragma once

#include <QIcon>
#include <QString>
#include <functional>

namespace zorvane {

using StringProvider = std::function<QString(int id)>;
using IconProvider = std::function<QIcon(int id)>;

/// Installs the providers; an empty function removes one.
void SetStringProvider(StringProvider provider);
void SetIconProvider(IconProvider provider);

/// The string with this id; empty when there is no provider or no such string.
QString LoadResourceString(int id);
/// The icon with this id; a null icon when there is none.
QIcon LoadResourceIcon(int id);

/// A command's status-bar prompt: its string up to the line break.
QString CommandPrompt(int id);
/// A command's tooltip: its string after the line break; empty when there is none.
QString CommandTooltip(int id);

} // namespace zorvane
