// SPDX-License-Identifier: MIT
// The options file against the toolkit's own INI reader and writer, which
// wrote and read it in earlier versions: the files it wrote read the same,
// what we write it reads back to the same values, and for the same file and
// options both write the same bytes. Linux only (the toolkit is the
// reference); the Qt-free tests of the options file are in test_options.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <string>
#include <vector>

#include "as_ordinary_user.h"
#include "settings/ini_file.h"
#include "settings/options.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// The options as the earlier versions read them, through QSettings. (The
// toolkit keeps a file it read in a cache and tells a format error only on
// the first read: `fresh` says whether this is the first read of the file.)
bool ReferenceLoad(const QString& path, Options& out, bool fresh = true) {
  out = Options{};
  if (!QFileInfo::exists(path)) return true;
  const QSettings s(path, QSettings::IniFormat);
  bool clean = s.status() == QSettings::NoError && fresh;
  auto text = [&](const char* key) { return s.value(key).toString().trimmed().toLower(); };
  auto readBool = [&](const char* key, bool& b) {
    if (!s.contains(key)) return true;
    const QString v = text(key);
    if (v == "true" || v == "1" || v == "yes" || v == "on") return b = true, true;
    if (v == "false" || v == "0" || v == "no" || v == "off") return b = false, true;
    return false;
  };
  clean &= readBool("options/reconnect", out.reconnect);
  clean &= readBool("options/log_timestamps", out.logTimestamps);
  if (s.contains("options/history_lines")) {
    bool ok = false;
    const int v = s.value("options/history_lines").toString().trimmed().toInt(&ok);
    if (ok && v >= 0 && v <= kHistoryLinesMax) out.historyLines = v;
    else clean = false;
  }
  clean &= readBool("options/implicit_cr", out.implicitCr);
  clean &= readBool("options/implicit_lf", out.implicitLf);
  if (s.contains("options/enter_sends")) {
    const QString v = text("options/enter_sends");
    if (v == "cr") out.enterSends = 0;
    else if (v == "lf") out.enterSends = 1;
    else if (v == "crlf") out.enterSends = 2;
    else clean = false;
  }
  clean &= readBool("options/xmodem_keep_padding", out.xmodemKeepPadding);
  if (s.contains("options/emulation")) {
    const auto e = ParseEmulation(text("options/emulation").toStdString());
    if (e) out.emulation = *e;
    else clean = false;
  }
  return clean;
}

// The file as the earlier versions wrote it: the old file's keys copied,
// ours set, written by QSettings.
QByteArray ReferenceSave(const QString& old, const Options& o) {
  QTemporaryFile tmp;
  EXPECT_TRUE(tmp.open());
  const QString path = tmp.fileName();
  tmp.close();
  {
    QSettings s(path, QSettings::IniFormat);
    if (QFileInfo::exists(old)) {
      const QSettings before(old, QSettings::IniFormat);
      for (const QString& key : before.allKeys()) s.setValue(key, before.value(key));
    }
    s.setValue("options/reconnect", o.reconnect);
    s.setValue("options/log_timestamps", o.logTimestamps);
    s.setValue("options/history_lines", o.historyLines);
    s.setValue("options/implicit_cr", o.implicitCr);
    s.setValue("options/implicit_lf", o.implicitLf);
    s.setValue("options/enter_sends", QString::fromStdString(EnterSendsWord(o.enterSends)));
    s.setValue("options/emulation", QString(EmulationName(o.emulation)));
  }
  return ReadAll(path);
}

// Files a user or an earlier version may have left: sections, comments,
// blanks, line ends, quotes, escapes, lists, odd keys.
const std::vector<QByteArray> kFiles = {
    "",
    "[options]\nreconnect=true\n",
    "[options]\r\nreconnect = true\r\nhistory_lines = 500\r\n",
    "[options]\rreconnect=true\rlog_timestamps=yes\r",
    "\xEF\xBB\xBF[options]\nreconnect=on\n",
    "; a comment\n[options]\n; another\nreconnect=1 ; after the value\nhistory_lines=7\n",
    "# not a comment here\n[options]\n#reconnect=true\nimplicit_cr=true\n",
    "[options]\n  reconnect\t=\t true  \n\n\n  history_lines=  42\n",
    "[options]\nemulation=\"xterm\"\nenter_sends=\" crlf \"\n",
    "[options]\nenter_sends=cr, lf\nreconnect=true,\n",
    "[options]\nhistory_lines=1\\\n2\nreconnect=\"tr\nue\"\n",
    "[options]\nlog_timestamps=\\x74rue\nimplicit_lf=\\164rue\nreconnect=t\\rue\n",
    "[Options]\nreconnect=true\n[options]\nhistory_lines=5\n",
    "[options]\nreconnect=true\n[other]\nx=1\n[options]\nreconnect=false\n",
    "[options\nreconnect=true\n",
    "[options]\nreconnect\nhistory_lines=9\n=lonely\n",
    "top=1\n[General]\nalso=2\n[%General]\nreal=3\n[options]\nreconnect=true\n",
    "[options]\nhistory_lines=+50\nimplicit_cr=TRUE\nimplicit_lf=Off\n",
    "[options]\nhistory_lines=0x10\n",
    "[options]\nhistory_lines=100001\nreconnect=maybe\n",
    "[options]\nreconnect=@ByteArray(true)\nimplicit_cr=@Invalid()\nemulation=@String(xterm)\n",
    "[options]\nfuture=@@at\nother=@at\nlist=@a, @@b, c\n",
    "[options]\nsp%20ace=1\nsl\\ash=2\nuni%U00e9=3\nweird key!=4\nUpper=5\n",
    "[my%20section]\nk=v\n[sec\\sub]\nk=v\n",
    "[options]\ntext=caf\xC3\xA9 \xE2\x82\xAC\ncontrol=a\\tb\\x01c\nquote=\"a;b\"\nlead=\"  x  \"\n",
    "[options]\nbad=\xFF\xFEz\nempty=\nonly_quotes=\"\"\n",
    "[zeta]\nb=2\na=1\n[alpha]\nz=9\n[options]\nreconnect=true\n",
};

// The toolkit keeps the files it read in a cache and reads one again only
// when its size or time changed: each case gets a file of its own.
class AgainstQSettings : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  int n = 0;
  QString file;
  QString path() const { return file; }
  QString next() { return file = dir.filePath(QString("case%1/Skelbo64.ini").arg(++n)); }
  void SetUp() override { QDir().mkpath(QFileInfo(next()).path()); }
};

// Every key and text the toolkit reads from a file, we read the same.
TEST_F(AgainstQSettings, FilesReadTheSame) {
  for (const QByteArray& file : kFiles) {
    SCOPED_TRACE(file.toStdString());
    QDir().mkpath(QFileInfo(next()).path());
    WriteAll(path(), file);
    const QSettings ref(path(), QSettings::IniFormat);
    const bool clean = ref.status() == QSettings::NoError;
    IniMap ours;
    EXPECT_EQ(ParseIniText(file.toStdString(), ours), clean);
    QStringList refKeys = ref.allKeys();
    refKeys.sort();
    std::vector<std::string> want, got;
    for (const QString& k : refKeys) want.push_back(k.toStdString());
    for (const auto& [k, v] : ours) got.push_back(k);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    for (const QString& k : refKeys) {
      const auto it = ours.find(k.toStdString());
      // A key that is not in its looked-up form cannot be asked for.
      if (it == ours.end() || NormalIniKey(it->first) != it->first) continue;
      EXPECT_EQ(IniValueText(it->second), ref.value(k).toString().toStdString()) << k.toStdString();
    }

    Options a, b;
    EXPECT_EQ(LoadOptions(path().toStdString(), a), ReferenceLoad(path(), b, clean));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.xmodemKeepPadding, b.xmodemKeepPadding);
  }
}

// Saving over each of those files gives the bytes the toolkit wrote.
TEST_F(AgainstQSettings, SavesWriteTheSameBytes) {
  const Options choices[] = {Options{}, Options{true, true, 123, true, false, 2, false, Emulation::Xterm}};
  for (const QByteArray& file : kFiles) {
    for (const Options& o : choices) {
      SCOPED_TRACE(file.toStdString());
      QDir().mkpath(QFileInfo(next()).path());
      WriteAll(path(), file);
      const QByteArray want = ReferenceSave(path(), o);
      ASSERT_TRUE(SaveOptions(path().toStdString(), o));
      EXPECT_EQ(ReadAll(path()).toStdString(), want.toStdString());
    }
  }
  // And with no file before.
  QDir().mkpath(QFileInfo(next()).path());
  const QByteArray want = ReferenceSave(path(), Options{});
  ASSERT_TRUE(SaveOptions(path().toStdString(), Options{}));
  EXPECT_EQ(ReadAll(path()).toStdString(), want.toStdString());
}

// Tricky texts: what we write the toolkit reads as the same text, what it
// writes we read as the same text, and both write the same bytes.
TEST_F(AgainstQSettings, TextsBothWays) {
  const std::vector<std::string> texts = {
      "plain", "", " lead", "trail ", "  both  ", "a;b", "a,b", "a=b", "quote\"in", "back\\slash",
      "tab\there", "line\nbreak", "cr\rhere", "ctl\x01" "5", "bell\a", "\x7F" "del", "caf\xC3\xA9",
      "\xE2\x82\xAC euro", "\xF0\x9F\x98\x80 face", "@at", "@@twice", "@String(x)", "#hash", "[br]", "%pc",
      "a, b", "\"", "x\\", "0", "true", "-1",
  };
  const std::vector<std::string> keys = {"options/k", "k", "sec/deep/key", "s p/k y", "options/caf\xC3\xA9"};
  for (const std::string& key : keys) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(key + " = [" + text + "]");
      QDir().mkpath(QFileInfo(next()).path());
      // Ours, read by the toolkit.
      IniMap map;
      map[key] = IniValue::Of(text);
      const std::string ours = IniText(map);
      WriteAll(path(), QByteArray::fromStdString(ours));
      {
        const QSettings ref(path(), QSettings::IniFormat);
        EXPECT_EQ(ref.status(), QSettings::NoError);
        EXPECT_EQ(ref.allKeys(), QStringList{QString::fromStdString(key)});
        EXPECT_EQ(ref.value(QString::fromStdString(key)).toString().toStdString(), text);
      }
      // The toolkit's, read by us, and its bytes.
      QDir().mkpath(QFileInfo(next()).path());
      {
        QSettings ref(path(), QSettings::IniFormat);
        ref.setValue(QString::fromStdString(key), QString::fromStdString(text));
      }
      const QByteArray theirs = ReadAll(path());
      EXPECT_EQ(theirs.toStdString(), ours);
      IniMap back;
      EXPECT_TRUE(ParseIniText(theirs.toStdString(), back));
      ASSERT_EQ(back.size(), 1u);
      EXPECT_EQ(back.begin()->first, key);
      EXPECT_EQ(IniValueText(back.begin()->second), text);
    }
  }
}

// A folder that takes no new files: the error names the system's reason as
// the toolkit's temporary file did.
TEST_F(AgainstQSettings, ErrorForAFolderWithoutRoom) {
  WriteAll(path(), "[options]\nreconnect=true\n");
  const QString folder = QFileInfo(path()).path();
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                        QFile::ExeOther);
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::ExeOther);
  QTemporaryFile tmp(path() + ".XXXXXX");
  bool made = true, saved = true;
  std::string why;
  AsOrdinaryUser([&] {
    made = tmp.open();
    saved = SaveOptions(path().toStdString(), Options{}, &why);
  });
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  if (made || saved) GTEST_SKIP() << "the folder's permissions do not hold for this user";
  EXPECT_EQ(why, tmp.errorString().toStdString());
}

}  // namespace
