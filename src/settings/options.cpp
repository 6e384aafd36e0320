// SPDX-License-Identifier: MIT
#include "settings/options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>

#include "serial/errors.h"

namespace {

constexpr const char* kReconnectKey = "options/reconnect";
constexpr const char* kLogTimestampsKey = "options/log_timestamps";
// Only read: set by hand for binary files that may end in 0x1A.
constexpr const char* kXmodemKeepPaddingKey = "options/xmodem_keep_padding";
constexpr const char* kHistoryLinesKey = "options/history_lines";
constexpr const char* kImplicitCrKey = "options/implicit_cr";
constexpr const char* kImplicitLfKey = "options/implicit_lf";
constexpr const char* kEnterSendsKey = "options/enter_sends";
constexpr const char* kEmulationKey = "options/emulation";

// QVariant::toBool takes any word but "0" and "false" as true; a typo must
// not turn an option on.
bool ReadBool(const QSettings& s, const char* key, bool& out) {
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

bool ReadInt(const QSettings& s, const char* key, int lo, int hi, int& out) {
  if (!s.contains(key)) return true;
  bool ok = false;
  const int v = s.value(key).toString().trimmed().toInt(&ok);
  if (!ok || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool ReadEnter(const QSettings& s, const char* key, int& out) {
  if (!s.contains(key)) return true;
  const int v = ReadEnterSendsWord(s.value(key).toString());
  if (v < 0) return false;
  out = v;
  return true;
}

bool ReadEmulation(const QSettings& s, const char* key, Emulation& out) {
  if (!s.contains(key)) return true;
  const auto e = ParseEmulation(s.value(key).toString().trimmed().toLower().toStdString());
  if (!e) return false;
  out = *e;
  return true;
}

}  // namespace

QString EnterSendsWord(int choice) {
  switch (choice) {
    case 1: return "lf";
    case 2: return "crlf";
    default: return "cr";
  }
}

int ReadEnterSendsWord(const QString& word) {
  const QString w = word.trimmed().toLower();
  for (int choice = 0; choice < 3; ++choice)
    if (w == EnterSendsWord(choice)) return choice;
  return -1;
}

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
  clean &= ReadBool(s, kReconnectKey, out.reconnect);
  clean &= ReadBool(s, kLogTimestampsKey, out.logTimestamps);
  clean &= ReadInt(s, kHistoryLinesKey, 0, kHistoryLinesMax, out.historyLines);
  clean &= ReadBool(s, kImplicitCrKey, out.implicitCr);
  clean &= ReadBool(s, kImplicitLfKey, out.implicitLf);
  clean &= ReadEnter(s, kEnterSendsKey, out.enterSends);
  clean &= ReadBool(s, kXmodemKeepPaddingKey, out.xmodemKeepPadding);
  clean &= ReadEmulation(s, kEmulationKey, out.emulation);
  return clean;
}

bool SaveOptions(const QString& path, const Options& opts, QString* error) {
  const QFileInfo info(path);
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  errno = 0;
  if (!QDir().mkpath(info.absolutePath()))
    return fail(errno != 0 ? QString::fromStdString(ReasonText(errno)) : QString("the folder cannot be made"));

  // Written whole under another name, then renamed over the old file, so a
  // failure halfway never leaves a cut file behind.
  QTemporaryFile tmp(info.absoluteFilePath() + ".XXXXXX");
  if (!tmp.open()) return fail(tmp.errorString());
  const QString tmpPath = tmp.fileName();
  tmp.close();
  {
    QSettings s(tmpPath, QSettings::IniFormat);
    if (info.exists()) {
      const QSettings old(path, QSettings::IniFormat);
      for (const QString& key : old.allKeys()) s.setValue(key, old.value(key));
    }
    s.setValue(kReconnectKey, opts.reconnect);
    s.setValue(kLogTimestampsKey, opts.logTimestamps);
    s.setValue(kHistoryLinesKey, opts.historyLines);
    s.setValue(kImplicitCrKey, opts.implicitCr);
    s.setValue(kImplicitLfKey, opts.implicitLf);
    s.setValue(kEnterSendsKey, EnterSendsWord(opts.enterSends));
    s.setValue(kEmulationKey, QString(EmulationName(opts.emulation)));
    errno = 0;
    s.sync();
    if (s.status() != QSettings::NoError)
      return fail(errno != 0 ? QString::fromStdString(ReasonText(errno)) : QString("the file cannot be written"));
  }
  if (std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
    return fail(QString::fromStdString(ReasonText(errno)));
  tmp.setAutoRemove(false);
  return true;
}
