#pragma once
// Text from a device, a file, the system's port list or the user is data.
// Labels and message boxes take it with Qt::PlainText; these are for the
// sinks that have no such switch and read markup: it shows there as the
// characters it is, never as styling, a picture or a file to load.

#include <QString>

// For a tooltip (Qt guesses markup in it): rich text that shows text as
// written, its line breaks kept. Empty stays empty: no tip at all.
QString PlainToolTip(const QString& text);

// For a page that is HTML (the report): text escaped, control characters
// shown as replacement marks (they would make the page ill-formed).
QString HtmlText(const QString& text);
// The same for several lines: one paragraph with its line breaks.
QString HtmlLines(const QString& text);
