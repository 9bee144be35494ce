// An editable drop-down box that completes typed text from its list the way the operator
// knows from the original program, and reports only the operator's own changes of the text.
//
// Qt's completer proposes differently (it pops up a list, and re-matches the text when the
// box loses focus), so it is switched off and the rule is built on the line edit:
// - a typed character extends the search text (the text before the selection, or the whole
//   text when nothing is selected); the first entry in list order that begins with it,
//   compared without regard to case, completes it, the rest of the entry selected;
// - Change runs for every change the operator makes, except a typed character that only
//   continues the entry already completed;
// - Backspace always runs Change, even with nothing to delete;
// - picking an entry from the list runs Change once;
// - filling the list or setting the text from code runs nothing.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QStringList>

class TComboBox;

// The line edit of a TComboBox: it sees the keys before QLineEdit does.
class TComboBoxEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TComboBoxEdit(TComboBox& box);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

  private:
    TComboBox& box_;
};

class TComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit TComboBox(QWidget* parent = nullptr);

    // Replaces the list; the text stays as it is and no entry is marked as picked.
    void SetItems(const QStringList& items);
    QStringList Items() const;
    // Sets the text without running Change; no entry is marked as picked.
    void SetText(const QString& text);
    QString Text() const;

  signals:
    // The operator changed the text (the rules above).
    void Change();

  private:
    friend class TComboBoxEdit;
    // Handles one typed character; false when the line edit should type it itself.
    bool TypeCharacter(const QString& ch);
    void EditedByOperator();
    void Picked(int index);
    void Unpick();

    TComboBoxEdit* edit_;
    // Set while a key this class handles is being processed, so that the line edit's own
    // textEdited from that key is not reported a second time.
    bool inKey_ = false;
};
