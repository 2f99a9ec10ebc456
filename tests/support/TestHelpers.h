#pragma once
// Small helpers several test programs share.

#include <QStringList>

class BoxWatcher;
class QComboBox;
class QLabel;

// The user picks an entry from the list's open drop-down.
void PickListEntry(QComboBox* list, int index);
// The texts of the message boxes seen (dialogs left out).
QStringList MessageTexts(const BoxWatcher& boxes);
// The traffic log, a line per entry.
QStringList TrafficLogLines();
// The network step's controls as every finished search leaves them.
void VerifySearchControlsRestored();
// The label draws its text as the characters they are: markup in it shows
// as written, like a plain-text label's with the same text and looks.
void VerifyShownAsText(QLabel* label);
