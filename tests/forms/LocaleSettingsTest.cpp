// Regional settings copied from a locale into the engine's form.
#include <gtest/gtest.h>

#include <QLocale>

#include "platform/forms/LocaleSettings.h"

namespace {

// Qt's patterns become the engine's: n stands for minutes, AM/PM for the half of the day, which
// keeps its place before the hour in zh_TW. The separators are checked apart from the patterns: C
// has '/' although its short date is written with spaces.
TEST(LocaleSettings, FromQtFormats) {
    struct Case {
        const char* locale;
        char decimal, date, time;
        const char* shortDate;
        const char* longTime;
    } cases[] = {
        // Qt 6.4's CLDR formats; the time zone part of a long time is dropped.
        {"en_US", '.', '/', ':', "m/d/yy", "h:nn:ss AM/PM"},
        {"de_DE", ',', '.', ':', "dd/mm/yy", "hh:nn:ss"},
        {"zh_TW", '.', '/', ':', "yyyy/m/d", "AM/PMh:nn:ss"},
        {"C", '.', '/', ':', "d mmm yyyy", "hh:nn:ss"},
        {"pt_PT", ',', '/', ':', "dd/mm/yy", "hh:nn:ss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const FormatSettings s = FormatSettingsOf(QLocale(c.locale));
        EXPECT_EQ(s.decimalSeparator, c.decimal);
        EXPECT_EQ(s.dateSeparator, c.date);
        EXPECT_EQ(s.timeSeparator, c.time);
        EXPECT_EQ(s.shortDateFormat, c.shortDate);
        EXPECT_EQ(s.longTimeFormat, c.longTime);
    }
}

// The settings are global to the process, so the test saves them first and puts them back at the
// end.
TEST(LocaleSettings, LoadFillsTheGlobalSettings) {
    const FormatSettings saved = GlobalFormatSettings();
    // Values unlike those of the locales above, so a checked field that the load leaves untouched
    // shows up.
    GlobalFormatSettings() = FormatSettings{'#', '#', '#', "x", "y"};
    LoadLocaleFormatSettings();
    // The system locale differs between machines, so the expected values are computed, not written
    // out.
    const FormatSettings expected = FormatSettingsOf(QLocale::system());
    EXPECT_EQ(GlobalFormatSettings().decimalSeparator, expected.decimalSeparator);
    EXPECT_EQ(GlobalFormatSettings().shortDateFormat, expected.shortDateFormat);
    EXPECT_EQ(GlobalFormatSettings().longTimeFormat, expected.longTimeFormat);
    GlobalFormatSettings() = saved;
}

}  // namespace
