// bralo's command line: --help and --version answer on the terminal without a window;
// everything else is Qt's own options (-platform, -style, ...), which the application
// object takes out of the list. Plain functions of the argument list, so that they are
// tested without a window.
#pragma once

#include <QString>
#include <QStringList>

namespace command_line {

struct Answer {
    bool run = true;       // go on and open the window
    int exitCode = 0;      // when not: the program's exit status
    QString out;           // text for standard output
    QString err;           // text for standard error
    bool measure = false;  // --measure: the measurement window opens beside the main one
};

// Exit status of a command line bralo does not understand.
inline constexpr int kExitUsage = 2;

// Before the application object exists, so before any window system is reached and
// before the single-instance check: answers --help (-h) and --version (-v) and lets
// every other argument through, since Qt's own options are still in the list.
// `arguments` starts with the program's name.
Answer BeforeApplication(const QStringList& arguments);

// Once the application object has taken Qt's options out: whatever is left beyond the
// program's name is an option bralo does not have or an argument it does not take.
Answer AfterApplication(const QStringList& arguments);

}  // namespace command_line
