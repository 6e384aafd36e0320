#pragma once
// The options file beside the configuration file: <dir of Skelbo64.cfg>/Skelbo64.ini,
// one "[options]" section of key = value lines.
#include <QString>

struct Options {
  bool reconnect = false;
  bool logTimestamps = false;
  int historyLines = 10000;  // 0..100000
};

// The options file beside the configuration file: <dir of Skelbo64.cfg>/Skelbo64.ini
QString OptionsPath(const QString& configPath);
// Missing file: defaults, true. Bad or out-of-range values fall back one by one.
bool LoadOptions(const QString& path, Options& out);
// Atomic write (temporary file + rename); false on failure.
bool SaveOptions(const QString& path, const Options& opts);
