// The program's choice of sound output as plain decisions: which output a start plays
// to, what the "Sound output" menu offers and what the tray says when a saved output is
// gone. The window (mainForm_output.cpp) only lists, asks these and applies the answer.
#pragma once

#include <QString>

#include <vector>

#include "outputs.h"

namespace SoundOutput {

// The saved choice: the output's name (empty for the default) and its description when
// it was chosen, for the notice when it is gone.
struct Saved {
    QString name;
    QString description;
};

// What a start plays to, given the saved choice and the outputs present now.
struct StartChoice {
    QString device;        // for fnKalvrenSetOutputDevice; empty for the default
    bool missing = false;  // the saved output is not among them: the default plays
};
StartChoice ChooseAtStart(const Saved& saved, const outputs::Listing& present);

// The tray tooltip's line while a saved output is missing.
QString MissingText(const Saved& saved);
// The tray tooltip's line when the engine refused the saved output's name, with its reason.
QString RefusedText(const Saved& saved, const QString& reason);

// One checkable entry of the menu: the default first, then each output listed.
struct MenuEntry {
    QString name;  // empty: the default output
    QString text;  // as shown: a menu must double its "&"
    QString description;
    bool checked = false;
};
std::vector<MenuEntry> MenuEntries(const outputs::Listing& present, const QString& current);

}  // namespace SoundOutput
