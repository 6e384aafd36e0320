#include "ui/options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool parseBool(const QString& v, bool& out) {
  const QString s = v.toLower();
  if (s == "1" || s == "true" || s == "yes" || s == "on") return out = true, true;
  if (s == "0" || s == "false" || s == "no" || s == "off") return out = false, true;
  return false;
}

}  // namespace

QString OptionsPath(const QString& configPath) {
  return QFileInfo(configPath).dir().filePath(QStringLiteral("Skelbo64.ini"));
}

bool LoadOptions(const QString& path, Options& out) {
  out = Options{};
  QFile f(path);
  if (!f.exists()) return true;
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  bool inOptions = false;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
    if (line.startsWith('[')) {
      inOptions = line.compare(QStringLiteral("[options]"), Qt::CaseInsensitive) == 0;
      continue;
    }
    const qsizetype eq = line.indexOf('=');
    if (!inOptions || eq < 0) continue;
    const QString key = line.left(eq).trimmed().toLower();
    const QString value = line.mid(eq + 1).trimmed();
    if (key == "reconnect") {
      parseBool(value, out.reconnect);
    } else if (key == "log_timestamps") {
      parseBool(value, out.logTimestamps);
    } else if (key == "history_lines") {
      bool ok = false;
      const int n = value.toInt(&ok);
      if (ok && n >= 0 && n <= 100000) out.historyLines = n;
    }
  }
  return true;
}

bool SaveOptions(const QString& path, const Options& opts) {
  QDir().mkpath(QFileInfo(path).path());
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  const QString text = QStringLiteral("[options]\nreconnect = %1\nlog_timestamps = %2\nhistory_lines = %3\n")
                           .arg(opts.reconnect ? "true" : "false", opts.logTimestamps ? "true" : "false")
                           .arg(opts.historyLines);
  f.write(text.toUtf8());
  return f.commit();
}
