#include "platform/forms/TComboBox.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

TComboBoxEdit::TComboBoxEdit(TComboBox& box) : QLineEdit(&box), box_(box) {}

void TComboBoxEdit::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers commandKeys =
        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & commandKeys)) {
        box_.inKey_ = true;
        QLineEdit::keyPressEvent(event);
        box_.inKey_ = false;
        box_.Unpick();
        emit box_.Change();
        return;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & commandKeys)) {
        if (!box_.TypeCharacter(text)) {
            box_.inKey_ = true;
            QLineEdit::keyPressEvent(event);
            box_.inKey_ = false;
            box_.Unpick();
            emit box_.Change();
        }
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Characters committed by an input method (the usual way to type two-byte characters) are
// typed one by one, like keys.
void TComboBoxEdit::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    if (commit.isEmpty() || !event->preeditString().isEmpty() || event->replacementLength() != 0) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    for (qsizetype i = 0; i < commit.size();) {
        const qsizetype n = commit.at(i).isHighSurrogate() && i + 1 < commit.size() ? 2 : 1;
        const QString ch = commit.mid(i, n);
        if (!box_.TypeCharacter(ch)) {
            box_.inKey_ = true;
            insert(ch);
            box_.inKey_ = false;
            box_.Unpick();
            emit box_.Change();
        }
        i += n;
    }
    event->accept();
}

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    edit_ = new TComboBoxEdit(*this);
    setLineEdit(edit_);
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    // QComboBox re-matches the text against the list when editing finishes (focus loss,
    // Enter) and would replace "cuSTOMER" by "CUSTOMER"; the text is the operator's.
    disconnect(edit_, &QLineEdit::editingFinished, this, nullptr);
    disconnect(edit_, &QLineEdit::returnPressed, this, nullptr);
    connect(edit_, &QLineEdit::textEdited, this, [this] {
        if (!inKey_) EditedByOperator();
    });
    connect(this, &QComboBox::activated, this, &TComboBox::Picked);
}

void TComboBox::SetItems(const QStringList& items) {
    const QString text = edit_->text();
    clear();
    addItems(items);
    setCurrentIndex(-1);
    edit_->setText(text);
}

QStringList TComboBox::Items() const {
    QStringList items;
    items.reserve(count());
    for (int i = 0; i < count(); ++i) items.push_back(itemText(i));
    return items;
}

void TComboBox::SetText(const QString& text) {
    setCurrentIndex(-1);
    edit_->setText(text);
}

QString TComboBox::Text() const { return edit_->text(); }

bool TComboBox::TypeCharacter(const QString& ch) {
    QString search =
        edit_->hasSelectedText() ? edit_->text().left(edit_->selectionStart()) : edit_->text();
    search += ch;
    for (int i = 0; i < count(); ++i) {
        const QString entry = itemText(i);
        if (!entry.startsWith(search, Qt::CaseInsensitive)) continue;
        const bool alreadyPicked = currentIndex() == i;
        const QString completed = search + entry.mid(search.size());
        setCurrentIndex(i);  // sets the text to the entry; the typed part keeps its case below
        edit_->setText(completed);
        edit_->setSelection(int(search.size()), int(completed.size() - search.size()));
        if (!alreadyPicked) emit Change();
        return true;
    }
    return false;
}

void TComboBox::EditedByOperator() {
    Unpick();
    emit Change();
}

void TComboBox::Picked(int) { emit Change(); }

// The text no longer stands for the picked entry. QComboBox empties the text when the index
// goes to -1, so the text, caret and selection are put back.
void TComboBox::Unpick() {
    if (currentIndex() < 0) return;
    const QString text = edit_->text();
    const int cursor = edit_->cursorPosition();
    const int selStart = edit_->selectionStart();
    const int selLength = int(edit_->selectedText().size());
    setCurrentIndex(-1);
    edit_->setText(text);
    if (selStart >= 0)
        edit_->setSelection(selStart == cursor ? selStart + selLength : selStart,
                            selStart == cursor ? -selLength : selLength);
    else
        edit_->setCursorPosition(cursor);
}
