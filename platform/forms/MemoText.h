// A memo's text "as one text": the lines joined by CR LF, in the locale's 8-bit code page.
// QPlainTextEdit keeps its lines as blocks; these helpers are the one place that converts.
#pragma once

#include <string>

class QPlainTextEdit;

// Every line of the memo, separated by CR LF; a line end after the last line only when the
// memo's text ends with one.
std::string MemoText(const QPlainTextEdit& memo);
// Replaces the whole text; CR LF and a lone LF both end a line. The caret goes to the end.
void SetMemoText(QPlainTextEdit& memo, const std::string& text);
