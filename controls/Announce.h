// Lines of text that change while the user works elsewhere in the window (a countdown, a
// warning, a note under the buttons) are read by assistive tools only when told.
#pragma once

class QLabel;
class QString;

// Sets `label`'s text and tells assistive tools that its name, which is its text, has
// changed, so that a screen reader can speak the new words; nothing is told when the
// text stays the same.
void SetAnnouncedText(QLabel* label, const QString& text);
