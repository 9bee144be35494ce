/*
 * Keeps one shared, mutable settings object, built with defaults on first call.
 */
#include "platform/dataset/FormatSettings.h"

FormatSettings& GlobalFormatSettings() {
    static FormatSettings settings;
    return settings;
}
