// SPDX-License-Identifier: MIT
#include "settings/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/int_text.h"
#include "settings/colours.h"
#ifdef _WIN32
#include "settings/config_path_win32.h"
#endif
#include "settings/palette_file.h"
#include "settings/text_lines.h"

namespace {

// Blanks and control characters at either end go (bytes up to 32).
std::string_view Trim(std::string_view s) {
  while (!s.empty() && uint8_t(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && uint8_t(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// A number line: the first word on it, the rest of the line is skipped.
bool ReadNumber(std::string_view line, int32_t& out) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t j = i;
  while (j < line.size() && uint8_t(line[j]) > 32) ++j;
  return ParseIntText(line.substr(i, j - i), out);
}

QString Text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A file the user marked read-only stays untouched, even for root, who
// could otherwise write it.
bool IsReadOnlyFile(const QString& path) {
  struct stat sb {};
  const QByteArray native = QFile::encodeName(path);
  if (::stat(native.constData(), &sb) != 0) return false;
  if ((sb.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::access(native.constData(), W_OK) != 0;
}

}  // namespace

QString ConfigPath() {
#ifdef _WIN32
  const std::string program = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
  return QDir::fromNativeSeparators(QString::fromStdString(WindowsConfigPath(LocalAppDataFolder(), program)));
#else
  QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath();
  return folder + "/Skelbo64.cfg";
#endif
}

bool LoadConfig(const QString& path, Settings& s) {
  QFile f(path);
  if (!f.exists() || !f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) return false;
  f.close();
  return ParseConfigText(std::string_view(bytes.constData(), size_t(bytes.size())), s);
}

bool ParseConfigText(std::string_view bytes, Settings& s) {
  TextLines lines(bytes);
  std::string_view line;
  if (!lines.Next(line) || line != "v5") return false;

  if (!lines.Next(line)) return false;
  s.LastPort = Text(Trim(line));

  int32_t n = 0;
  if (!lines.Next(line) || !ReadNumber(line, n)) return false;
  s.LastBaud = n;

  if (!lines.Next(line)) return false;
  s.LastFormat = Text(Trim(line).substr(0, 5));

  if (!lines.Next(line)) return false;
  s.FontName = Text(Trim(line));

  if (!lines.Next(line) || !ReadNumber(line, n)) return false;
  s.FontSize = n;

  // Colour choice 1..8; anything else is "WHITE". 8 is "WHITE" swapped.
  if (!lines.Next(line) || !ReadNumber(line, n)) return false;
  if (n < 1 || n > 8) n = 7;
  if (n == 8) s.SwapBlackWhite = true;
  s.DefaultFg = std::min(n, 7);

  if (!lines.Next(line) || !ReadNumber(line, n)) return false;
  s.DimMode = (n >= 0 && n <= 2) ? Dimming(n) : Dimming::Enabled;

  if (!lines.Next(line) || !ReadNumber(line, n)) return false;
  s.BellVolume = std::clamp(n, 0, 100);

  for (int i = 0; i < 16; ++i) {
    if (!lines.Next(line) || !ParseIntText(Trim(line), n)) return false;
    s.Pal[size_t(i)] = Rgb(uint32_t(n));
  }
  if (s.SwapBlackWhite) InvertBlackWhite(s.Pal);
  return true;
}

QByteArray ConfigText(const Settings& s) {
  QByteArray out;
  auto line = [&out](const QByteArray& text) { out += text + "\r\n"; };
  line("v5");
  line(s.LastPort.toUtf8());
  line(QByteArray::number(s.LastBaud));
  line(s.LastFormat.toUtf8());
  line(s.FontName.toUtf8());
  line(QByteArray::number(s.FontSize));
  line(QByteArray::number(s.SwapBlackWhite ? 8 : s.DefaultFg));
  line(QByteArray::number(int(s.DimMode)));
  line(QByteArray::number(s.BellVolume));
  // The file holds the colours the user chose, without the swap inversion.
  Palette pal = s.Pal;
  if (s.SwapBlackWhite) InvertBlackWhite(pal);
  for (Rgb c : pal) line("0x" + QByteArray::number(c, 16).toUpper().rightJustified(6, '0'));
  return out;
}

bool SaveConfig(const QString& path, const Settings& s, const MessageHook& showMessage) {
  auto report = [&showMessage](const QString& text) {
    if (showMessage) showMessage(text);
    return false;
  };

  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
    return report("\r      Failed to create config directory:      \r      " + folder + "      \r");

  // The message names the file and says why.
  const QString writeFailedText = "\r      Failed to write to config file:      \r      " + path + "      \r";
  auto writeFailed = [&writeFailedText](const QString& why) { return writeFailedText + "      " + why + "      \r"; };
  if (IsReadOnlyFile(path)) return report(writeFailed("the file is read-only"));

  // Written beside the old file and renamed over it only when complete. In
  // a folder that takes no new files, an existing writable file is written
  // in place instead, as the settings would otherwise be lost.
  QSaveFile f(path);
  f.setDirectWriteFallback(true);
  // Unbuffered: a failure while flushing a buffer inside commit() is not
  // seen by QSaveFile (it renames the cut file over the old one), while a
  // failed write() is. An uncommitted QSaveFile drops its temporary file.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return report(writeFailed(f.errorString()));
  const QByteArray text = ConfigText(s);
  if (f.write(text) != text.size() || !f.commit()) return report(writeFailed(f.errorString()));
  return true;
}

bool KeepBadConfig(const QString& path) {
  const QString kept = path + ".bad";
  if (!QFileInfo::exists(path)) return false;
  QFile::remove(kept);
  return QFile::copy(path, kept);
}

bool LoadSettingsAtStart(const QString& configPath, const QString& palettePath, Settings& s,
                         const MessageHook& showMessage) {
  const bool loaded = LoadConfig(configPath, s);
  if (!loaded) s.Pal = DefaultPaletteFor(s.SwapBlackWhite);
  if (QFileInfo::exists(palettePath)) LoadPaletteFile(palettePath, s.Pal, s.SwapBlackWhite, showMessage);
  return loaded;
}

void ApplySettings(const Settings& s, TermState& st, Palette& pal) {
  st.DefaultFg = s.DefaultFg;
  st.CurrentFg = s.DefaultFg;
  st.DimMode = s.DimMode;
  st.BellVolume = uint8_t(std::clamp(s.BellVolume, 0, 100));
  pal = s.Pal;
}

void CollectSettings(Settings& s, const TermState& st, const Palette& pal) {
  s.DefaultFg = st.DefaultFg;
  s.DimMode = st.DimMode;
  s.BellVolume = st.BellVolume;
  s.Pal = pal;
}
