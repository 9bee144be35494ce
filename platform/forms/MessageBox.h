// The modal message box of the program: a caption, a text, an icon and its buttons, with the
// program's windows disabled while it is up. Tests can answer it through a hook instead of the
// operator.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

QMessageBox::StandardButton ShowMessageBox(const QString& caption, const QString& text,
                                           QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Called with the built box in place of showing it; returns the button it "pressed". An empty
// hook puts the operator back in charge. Returns the previous hook.
using MessageBoxAnswer = std::function<QMessageBox::StandardButton(QMessageBox& box)>;
MessageBoxAnswer SetMessageBoxAnswer(MessageBoxAnswer answer);
