/*
 * Shows a Qt file dialog built from a filter string and keeps the operator's choice. Execute turns
 * Filter into Qt name filters, preselects the entry and the file, and lets the hook or exec() run
 * the dialog. FileName and FilterIndex change only after an accepted showing that returned a file.
 */
#include "platform/forms/TFileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <utility>

namespace {

// A function-local static is built on first use, so a hook can be set at any point of startup.
// While it is empty, Execute calls exec().
TOpenDialog::ExecuteHook& Hook() {
    static TOpenDialog::ExecuteHook hook;
    return hook;
}

QString Local(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

// "*.* (*)" -> "*.*"
QString Description(const QString& nameFilter) {
    // Searching from the end keeps parentheses in the description itself: "Text (old) (*.txt)"
    // gives "Text (old)".
    const qsizetype open = nameFilter.lastIndexOf(QStringLiteral(" ("));
    return open < 0 ? nameFilter : nameFilter.left(open);
}

}  // namespace

QStringList TOpenDialog::NameFilters(const std::string& filter) {
    const QStringList parts = Local(filter).split(u'|');
    QStringList filters;
    // Parts are taken in pairs, and a last description without a pattern is dropped.
    // "Text|*.txt;*.log|All|*.*" gives "Text (*.txt *.log)" and "All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        // "*.*" means every file, also one without a dot in its name.
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");
        }
        filters << description + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters;
}

void TOpenDialog::SelectFile(QFileDialog& dialog, const QString& path) {
    dialog.selectFile(path);
    const QFileInfo file(path);
    if (file.isAbsolute() && !file.dir().exists()) {
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
    }
}

bool TOpenDialog::Execute() {
    QFileDialog dialog(owner_);
    // SelectFile looks for a child line edit, which Qt's own widget dialog has and a native one
    // does not.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The list shows the descriptions only, as the filter names them.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(Mode());
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);

    const QStringList filters = NameFilters(Filter);
    dialog.setNameFilters(filters);
    // An index outside the list is passed over and leaves the dialog on its own initial filter.
    if (FilterIndex >= 1 && FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[FilterIndex - 1]);
    if (!FileName.empty()) SelectFile(dialog, Local(FileName));

    const int result = Hook() ? Hook()(dialog) : dialog.exec();
    if (result != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    FileName = files.first().toLocal8Bit().toStdString();
    // The dialog names its filter by the description alone, since it hides the patterns.
    const QString selected = dialog.selectedNameFilter();
    // The position is stored 1-based, so a match at i = 1 gives 2. Without a match FilterIndex
    // keeps its value.
    for (qsizetype i = 0; i < filters.size(); ++i)
        if (filters[i] == selected || Description(filters[i]) == selected) FilterIndex = int(i) + 1;
    return true;
}

TOpenDialog::ExecuteHook TOpenDialog::SetExecuteHook(ExecuteHook hook) {
    return std::exchange(Hook(), std::move(hook));
}
