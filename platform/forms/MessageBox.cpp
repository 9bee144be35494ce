/*
 * Builds an application-modal box and either runs it or hands it to a replaceable answer function
 * kept for the whole process.
 */
#include "platform/forms/MessageBox.h"

#include <QApplication>
#include <utility>

namespace {
MessageBoxAnswer& Answer() {
    static MessageBoxAnswer answer;
    return answer;
}
}  // namespace

QMessageBox::StandardButton ShowMessageBox(const QString& caption, const QString& text,
                                           QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    // Without this Qt guesses the format and could render a message containing tags as rich text.
    box.setTextFormat(Qt::PlainText);
    if (Answer()) return Answer()(box);
    return QMessageBox::StandardButton(box.exec());
}

MessageBoxAnswer SetMessageBoxAnswer(MessageBoxAnswer answer) {
    return std::exchange(Answer(), std::move(answer));
}
