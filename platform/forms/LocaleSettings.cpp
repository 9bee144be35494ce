#include "platform/forms/LocaleSettings.h"

#include <QString>
#include <algorithm>

namespace {

// A separator as one byte of the locale's code page; `fallback` when it takes more.
char SingleByte(const QString& text, char fallback) {
    const QByteArray bytes = text.toLocal8Bit();
    return bytes.size() == 1 ? bytes[0] : fallback;
}

// The first character of a Qt format that is neither a letter nor quoted: the separator.
QChar FirstSeparator(const QString& format, QChar fallback) {
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && !c.isLetter() && !c.isSpace())
            return c;
    }
    return fallback;
}

// Rewrites a Qt date or time format in the classic pattern letters. Runs of one letter map
// as a whole; the separator becomes "/" or ":"; time zones are dropped.
std::string ClassicPattern(const QString& format, QChar separator, char separatorSymbol) {
    std::string out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            // Quoted text stays text, in the engine's quotes.
            quoted = !quoted;
            out += '"';
            ++i;
            continue;
        }
        if (quoted) {
            out += QString(c).toLocal8Bit().toStdString();
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        i += run;
        const auto repeat = [&](char letter, qsizetype n) { out.append(std::size_t(n), letter); };
        switch (c.unicode()) {
            case u'd':
                repeat('d', std::min<qsizetype>(run, 4));
                break;
            case u'M':
                repeat('m', std::min<qsizetype>(run, 4));
                break;
            case u'y':
                repeat('y', run >= 3 ? 4 : 2);
                break;
            case u'h':
            case u'H':
                repeat('h', std::min<qsizetype>(run, 2));
                break;
            case u'm':
                repeat('n', std::min<qsizetype>(run, 2));
                break;
            case u's':
                repeat('s', std::min<qsizetype>(run, 2));
                break;
            case u'z':
                repeat('z', run >= 2 ? 3 : 1);
                break;
            case u'B':  // a day period ("in the morning"): the closest is AM/PM
                out += "AM/PM";
                break;
            case u'[':  // brackets mark the optional time zone
            case u']':
                break;
            case u'A':
            case u'a':
                // Qt writes "AP" or "ap"; the P belongs to the same marker.
                out += "AM/PM";
                while (i < format.size() && (format[i] == u'P' || format[i] == u'p')) ++i;
                break;
            case u'P':
            case u'p':
                break;
            case u't':
                break;
            default:
                if (c == separator)
                    repeat(separatorSymbol, run);
                else if (c.isSpace())
                    repeat(' ', run);
                else
                    out += QString(run, c).toLocal8Bit().toStdString();
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

FormatSettings FormatSettingsOf(const QLocale& locale) {
    FormatSettings s;
    s.decimalSeparator = SingleByte(locale.decimalPoint(), '.');
    const QString date = locale.dateFormat(QLocale::ShortFormat);
    const QString time = locale.timeFormat(QLocale::LongFormat);
    const QChar dateSep = FirstSeparator(date, u'/');
    const QChar timeSep = FirstSeparator(time, u':');
    s.dateSeparator = SingleByte(dateSep, '/');
    s.timeSeparator = SingleByte(timeSep, ':');
    s.shortDateFormat = ClassicPattern(date, dateSep, '/');
    s.longTimeFormat = ClassicPattern(time, timeSep, ':');
    return s;
}

void LoadLocaleFormatSettings() { GlobalFormatSettings() = FormatSettingsOf(QLocale::system()); }
