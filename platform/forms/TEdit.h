// A one-line edit box that reports a double-click, which QLineEdit has no signal for.
#pragma once

#include <QLineEdit>

class TEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TEdit(QWidget* parent = nullptr);

  signals:
    void DblClick();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
