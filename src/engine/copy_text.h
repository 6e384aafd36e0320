// SPDX-License-Identifier: MIT
#pragma once
// The text the copy view shows: what scrolled off the top, then the screen.
#include <string>
#include <string_view>

class History;
class Screen;
class XtermScreen;

// The copy view's text: the history's rows (when given), then the 24 rows of
// TextGrid, control bytes as spaces, trailing blanks (code 32 or below)
// removed, joined by LF without a final line break.
std::string CopyViewLine(std::string_view row);
std::string CopyViewText(const Screen& screen, const History* history = nullptr);
// The same for the xterm screen shown (main or alternate): its rows as
// UTF-8, wide characters once, combining marks after their base, line
// drawing as the box-drawing characters.
std::string CopyViewText(const XtermScreen& screen, const History* history = nullptr);
