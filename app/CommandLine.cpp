/*
 * Turns the raw arguments into one action and its text, and leaves the printing and exiting to the
 * caller. ReadCommandLine hands Qt's parser the two options it knows, then tests the outcome in a
 * fixed order: unknown option or other parse error, stray argument, help, version, and otherwise
 * run. Refusals come before the answers, so "--help x" is refused. HelpText builds its table from
 * the same option list the parser gets, so the two cannot drift apart.
 */
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace {

// The name every message goes by, whatever the executable was started as.
const QString kProgramName = QStringLiteral("picnote");

const char* const kDescription =
    "Opens picnote's window. Its buttons make a picture from bug.bmp with a note, save\n"
    "both to aaa.dat and load them back, all in the working folder. Started from the\n"
    "desktop menu (picnote-start), it works in ~/picnote.\n";

QString HelpText(const QList<QCommandLineOption>& options) {
  QString text = QStringLiteral("Usage: %1 [options]\n").arg(kProgramName);
  text += QString::fromUtf8(kDescription);
  text += QStringLiteral("\nOptions:\n");
  std::vector<QString> names;
  qsizetype width = 0;
  for (const QCommandLineOption& option : options) {
    QStringList spelled;
    for (const QString& name : option.names())
      spelled += (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    names.push_back(spelled.join(QStringLiteral(", ")));
    width = std::max(width, names.back().size());
  }
  // Padded to the widest spelling so that the descriptions line up: "-v, --version" has 13
  // characters, so "-h, --help" with its 10 gets three more spaces.
  for (size_t i = 0; i < names.size(); ++i) {
    text += QStringLiteral("  %1  %2\n")
                .arg(names[i].leftJustified(width))
                .arg(options[static_cast<qsizetype>(i)].description());
  }
  return text;
}

// The option as it was typed, without a value: the parser gives its name alone.
QString AsTyped(const QString& optionName, const QStringList& arguments) {
  // Skips the program's name; sliced(1) needs at least that one entry, which ReadCommandLine sees
  // to.
  for (const QString& argument : arguments.sliced(1)) {
    // After "--" the parser takes everything as positional.
    if (argument == QStringLiteral("--")) break;
    // For "-platform=x" this leaves "-platform", which is compared without its one dash and
    // returned with it.
    const QString option = argument.section(u'=', 0, 0);
    qsizetype dashes = 0;
    while (dashes < option.size() && option[dashes] == u'-') ++dashes;
    if (dashes > 0 && option.mid(dashes) == optionName) return option;
  }
  return QStringLiteral("--") + optionName;
}

TCommandLine Refusal(const QString& what) {
  // Both values go in at one pass, so a "%1" within what was typed stays as it is.
  return {TCommandLine::TAction::Refuse,
          QStringLiteral("%1: %2 (see '%1 --help')\n").arg(kProgramName, what).toStdString()};
}

}  // namespace

TCommandLine ReadCommandLine(int argc, char** argv, const std::string& version) {
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Shows this help and exits."));
  const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                         QStringLiteral("Shows the version and exits."));
  const QList<QCommandLineOption> options{help, versionOption};
  QCommandLineParser parser;
  // "-platform" is one unknown option, not the letters -p, -l, -a and so on.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOptions(options);

  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments += QString::fromLocal8Bit(argv[i]);
  if (arguments.isEmpty()) arguments += kProgramName;  // the parser skips the first
  if (!parser.parse(arguments)) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
      return Refusal(
          QStringLiteral("unknown option '%1'").arg(AsTyped(unknown.front(), arguments)));
    }
    // Such as a value given to an option that takes none ("--help=x").
    QString reason = parser.errorText();
    // Qt's sentence is fitted between "picnote: " and the closing hint: no full stop, a small
    // first letter.
    if (reason.endsWith(u'.')) reason.chop(1);
    if (!reason.isEmpty()) reason[0] = reason[0].toLower();
    return Refusal(reason);
  }
  const QStringList positional = parser.positionalArguments();
  if (!positional.isEmpty()) {
    return Refusal(
        QStringLiteral("unexpected argument '%1'; it takes no files").arg(positional.front()));
  }
  // Help wins when both options are given.
  if (parser.isSet(help)) return {TCommandLine::TAction::Help, HelpText(options).toStdString()};
  if (parser.isSet(versionOption)) {
    return {
        TCommandLine::TAction::Version,
        QStringLiteral("%1 %2\n").arg(kProgramName, QString::fromStdString(version)).toStdString()};
  }
  return {};
}
