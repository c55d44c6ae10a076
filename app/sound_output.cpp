/*
 * Turns the saved output and a listing of those present into a start choice, tray notices and menu
 * entries. Outputs are matched by name alone; descriptions only feed the texts. An empty name
 * stands for the default throughout. The functions keep no state, so an answer holds only for the
 * listing passed in.
 */
#include "sound_output.h"

namespace SoundOutput {

StartChoice ChooseAtStart(const Saved& saved, const outputs::Listing& present) {
    if (saved.name.isEmpty())
        return {};
    if (outputs::Find(present, saved.name.toStdString()) == nullptr)
        return {QString(), true};
    return {saved.name, false};
}

QString MissingText(const Saved& saved) {
    const QString shown = saved.description.isEmpty() ? saved.name : saved.description;
    return QStringLiteral("Sound output \u201C%1\u201D not found: playing to the default output")
        .arg(shown);
}

QString RefusedText(const Saved& saved, const QString& reason) {
    const QString shown = saved.description.isEmpty() ? saved.name : saved.description;
    // One arg call fills both places, so a "%2" inside the output's name stays as it is.
    return QStringLiteral("Sound output \u201C%1\u201D refused (%2): playing to the default output")
        .arg(shown, reason);
}

std::vector<MenuEntry> MenuEntries(const outputs::Listing& present, const QString& current) {
    std::vector<MenuEntry> entries;
    entries.push_back({QString(), QStringLiteral("Default output"), QString(), current.isEmpty()});
    for (const outputs::Output& output : present.outputs) {
        MenuEntry entry;
        entry.name = QString::fromStdString(output.name);
        entry.description = QString::fromStdString(output.description);
        // The first line of a description: ALSA's run over two.
        const QString label = entry.description.isEmpty()
                                  ? entry.name
                                  : entry.description.section(QLatin1Char('\n'), 0, 0);
        entry.text = output.isDefault ? label + QStringLiteral(" (default)") : label;
        // A non-empty `current` that is not listed leaves every entry unchecked, the default
        // included.
        entry.checked = entry.name == current;
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace SoundOutput
