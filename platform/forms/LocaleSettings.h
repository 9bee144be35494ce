// Copies the user's regional settings (QLocale::system()) into the engine's FormatSettings.
#pragma once

#include <QLocale>

#include "platform/dataset/FormatSettings.h"

// The settings of a locale in the engine's form: separators as single 8-bit characters, the
// short date as a d/m/y pattern and the long time as an h/n/s pattern.
FormatSettings FormatSettingsOf(const QLocale& locale);

// Fills GlobalFormatSettings() from the user's locale.
void LoadLocaleFormatSettings();
