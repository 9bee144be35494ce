/*
 * Converts between a QPlainTextEdit's blocks and one local 8-bit string with CR LF line ends.
 */
#include "platform/forms/MemoText.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

std::string MemoText(const QPlainTextEdit& memo) {
    // Block by block rather than toPlainText(), which would turn non-breaking spaces into
    // blanks.
    QString text;
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next()) {
        // The separator goes before each block but the first, so blocks "a" and "b" give "a", CR
        // LF, "b".
        if (b != memo.document()->begin()) text += QStringLiteral("\r\n");
        text += b.text();
    }
    return text.toLocal8Bit().toStdString();
}

void SetMemoText(QPlainTextEdit& memo, const std::string& text) {
    QString value = QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    memo.setPlainText(value);
    memo.moveCursor(QTextCursor::End);
}
