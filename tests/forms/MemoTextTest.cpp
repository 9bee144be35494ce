// A memo's text as one text: CR LF between lines, in the locale's code page.
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "platform/forms/MemoText.h"

namespace {

// A line break at the end counts as an empty last line, so "one line\n" ends in CR LF while "one
// line" does not. The last case expects a no-break space to survive, where Qt's own toPlainText()
// would turn it into a plain space.
TEST(MemoText, LinesJoinedByCrLf) {
    struct Case {
        QString plain;
        std::string text;
    } cases[] = {
        {"", ""},
        {"one line", "one line"},
        {"one line\n", "one line\r\n"},
        {"a\nb\n\n", "a\r\nb\r\n\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"  spaced \n", "  spaced \r\n"},
        {QString("no") + QChar(0xa0) + "break",
         std::string("no") + QString(QChar(0xa0)).toLocal8Bit().toStdString() + "break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QPlainTextEdit memo;
        memo.setPlainText(c.plain);
        EXPECT_EQ(MemoText(memo), c.text);
    }
}

TEST(MemoText, WritingRoundTrips) {
    for (const std::string text : {"", "SELECT * FROM T\r\n", "a\r\nb\r\n\r\n", "x\r\ny"}) {
        SCOPED_TRACE(text);
        QPlainTextEdit memo;
        SetMemoText(memo, text);
        EXPECT_EQ(MemoText(memo), text);
        // characterCount() includes the final paragraph separator, so one less is the position
        // after the last character: writing leaves the cursor at the end.
        EXPECT_EQ(memo.textCursor().position(), memo.document()->characterCount() - 1);
    }
    QPlainTextEdit memo;
    // A bare LF also splits lines when written, but it is read back as CR LF.
    SetMemoText(memo, "lf only\nsecond");
    EXPECT_EQ(memo.blockCount(), 2);
    EXPECT_EQ(MemoText(memo), "lf only\r\nsecond");
}

}  // namespace
