#include "command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include "corvane_config.h"

namespace command_line {

namespace {

const QString kProgram = QStringLiteral("bralo");

// The parser both steps share. Single-dash words are whole option names, as Qt's own
// options (-platform, -reverse) are written: "-reverse" must not read as "-r -e -v ...".
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and end.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version and end.")};
    QCommandLineOption measure{QStringLiteral("measure"),
                               QStringLiteral("Open the \"Measure speakers\" window as well; with "
                                              "the program running, open it there.")};

    // False for an unknown option, or a value given to an option that takes none.
    bool parsed = false;

    explicit Parser(const QStringList& arguments) {
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(
            QStringLiteral("Plays test signals and breaks in powered loudspeakers, in one window.\n"
                           "Also takes Qt's standard options, for example -platform wayland or "
                           "-platform xcb.\n"
                           "See bralo(1)."));
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(measure);
        parsed = parser.parse(arguments);
    }

    QString HelpText() const {
        // Qt names the program by the path it was started as, or by a placeholder
        // before the application object exists: the first line is written here.
        const QString generated = parser.helpText();
        return QStringLiteral("Usage: %1 [options]\n").arg(kProgram) +
               generated.mid(generated.indexOf(QLatin1Char('\n')) + 1);
    }
};

Answer Ending(int exitCode, const QString& out, const QString& err) {
    return Answer{false, exitCode, out, err};
}

}  // namespace

Answer BeforeApplication(const QStringList& arguments) {
    const Parser p(arguments);
    if (p.parser.isSet(p.help))
        return Ending(0, p.HelpText(), {});
    if (p.parser.isSet(p.version))
        return Ending(0, kProgram + QStringLiteral(" " CORVANE_VERSION "\n"), {});
    Answer answer;
    answer.measure = p.parser.isSet(p.measure);
    return answer;
}

Answer AfterApplication(const QStringList& arguments) {
    const Parser p(arguments);
    QString problem;
    if (!p.parsed)
        problem = p.parser.errorText();
    else if (!p.parser.positionalArguments().isEmpty())
        problem = QStringLiteral(
                      "Unexpected argument '%1': bralo takes no file or other "
                      "argument.")
                      .arg(p.parser.positionalArguments().constFirst());
    if (problem.isEmpty())
        return BeforeApplication(arguments);
    return Ending(kExitUsage, {},
                  kProgram + QStringLiteral(": ") + problem +
                      QStringLiteral("\nTry 'bralo --help' for the options.\n"));
}

}  // namespace command_line
