// SPDX-License-Identifier: MIT
#include "ui/options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

#include <cstdio>

namespace {

constexpr const char* kReconnectKey = "options/reconnect";
constexpr const char* kLogTimestampsKey = "options/log_timestamps";
constexpr const char* kHistoryLinesKey = "options/history_lines";

// QVariant::toBool takes any word but "0" and "false" as true; a typo must
// not turn an option on.
bool ReadBool(const QSettings& s, const char* key, bool& out) {
  // A missing key is no error and leaves the field at the default LoadOptions set. Any other value
  // is compared as trimmed lower-case text, so " On " counts as true, while "2" or "enabled"
  // returns false and leaves `out` as it was.
  if (!s.contains(key)) return true;
  const QString v = s.value(key).toString().trimmed().toLower();
  if (v == "true" || v == "1" || v == "yes" || v == "on") {
    out = true;
    return true;
  }
  if (v == "false" || v == "0" || v == "no" || v == "off") {
    out = false;
    return true;
  }
  return false;
}

// Same contract for integers: text that is not a whole number, or lies outside lo..hi, returns
// false with `out` untouched; " 250 " gives 250, "-1" fails the bound 0.
bool ReadInt(const QSettings& s, const char* key, int lo, int hi, int& out) {
  if (!s.contains(key)) return true;
  bool ok = false;
  const int v = s.value(key).toString().trimmed().toInt(&ok);
  if (!ok || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

// For "/a/b/Skelbo64.cfg" this gives "/a/b/Skelbo64.ini"; only the directory of configPath counts,
// made absolute.
QString OptionsPath(const QString& configPath) {
  return QFileInfo(configPath).absoluteDir().filePath("Skelbo64.ini");
}

bool LoadOptions(const QString& path, Options& out) {
  out = Options{};
  if (!QFileInfo::exists(path)) return true;
  QFile probe(path);
  if (!probe.open(QIODevice::ReadOnly)) return false;
  probe.close();

  const QSettings s(path, QSettings::IniFormat);
  bool clean = s.status() == QSettings::NoError;
  // &= evaluates every reader even after one fails, so each valid value is still taken while the
  // result reports any bad one.
  clean &= ReadBool(s, kReconnectKey, out.reconnect);
  clean &= ReadBool(s, kLogTimestampsKey, out.logTimestamps);
  clean &= ReadInt(s, kHistoryLinesKey, 0, kHistoryLinesMax, out.historyLines);
  return clean;
}

bool SaveOptions(const QString& path, const Options& opts) {
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath())) return false;

  // Written whole under another name, then renamed over the old file, so a
  // failure halfway never leaves a cut file behind.
  QTemporaryFile tmp(info.absoluteFilePath() + ".XXXXXX");
  if (!tmp.open()) return false;
  const QString tmpPath = tmp.fileName();
  tmp.close();
  {
    QSettings s(tmpPath, QSettings::IniFormat);
    // Every key of an existing file is copied first, so entries other than these three survive the
    // rewrite.
    if (info.exists()) {
      const QSettings old(path, QSettings::IniFormat);
      for (const QString& key : old.allKeys()) s.setValue(key, old.value(key));
    }
    s.setValue(kReconnectKey, opts.reconnect);
    s.setValue(kLogTimestampsKey, opts.logTimestamps);
    s.setValue(kHistoryLinesKey, opts.historyLines);
    s.sync();
    if (s.status() != QSettings::NoError) return false;
  }
  if (std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
    return false;
  // After the rename the temporary name no longer exists, so auto-removal is turned off; on every
  // earlier return it deletes the temporary file.
  tmp.setAutoRemove(false);
  return true;
}
