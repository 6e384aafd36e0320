// The copy view's text over TextGrid and the widget's open and close.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>

#include "engine/screen.h"
#include "engine/term_state.h"
#include "transfer/log.h"
#include "ui/copy_view.h"

namespace {

TEST(CopyViewLine, ControlsBecomeSpacesAndTrailingBlanksGo) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  hello      ", "  hello"},
      {std::string(80, ' '), ""},
      {"a\tb\x01 ", "a b"},
      {"x?y ", "x?y"},
  };
  for (const auto& [row, line] : cases) EXPECT_EQ(CopyViewLine(row), line) << row;
}

class CopyViewScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.setFont(QFont("monospace"), 8, 16);
    screen.EraseRect(1, 1, 80, 24);
    screen.SetCursor(1, 1);
  }
  TermState st;
  Palette pal = DefaultPalette;
  Screen screen{st, pal};
};

TEST_F(CopyViewScreen, TwentyFourLinesWithoutTrailingBlanks) {
  screen.EmitText("  hello      \r\n\r\nlast\xb3" "col");
  screen.SetCursor(75, 24);
  screen.EmitText("END  ");
  const std::string text = CopyViewText(screen);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i; (i = text.find('\n', start)) != std::string::npos; start = i + 1)
    lines.push_back(text.substr(start, i - start));
  lines.push_back(text.substr(start));
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0], "  hello");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "last?col");  // line drawing reads back as '?'
  EXPECT_EQ(lines[23], std::string(74, ' ') + "END");
  EXPECT_NE(text.back(), '\n');
}

TEST_F(CopyViewScreen, WidgetOpensOverTheScreenAndClosesOnAnEnterOrEscStroke) {
  QWidget panel;
  panel.resize(800, 600);
  CopyView view(&panel);
  panel.show();
  EXPECT_FALSE(view.isVisible());
  EXPECT_FALSE(view.isEnabled());
  EXPECT_EQ(view.size(), QSize(94, 90));

  screen.EmitText("10 PRINT \"HI\"   ");
  QFont f("monospace");
  f.setBold(true);
  QSignalSpy spy(&view, &CopyView::closed);
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    view.openView(screen, f);
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(view.isEnabled());
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_EQ(view.lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(view.size(), QSize(80 * 8, 24 * 16));
    EXPECT_FALSE(view.font().bold());
    EXPECT_EQ(view.palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_EQ(view.palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(view.document()->blockCount(), 24);
    EXPECT_EQ(view.document()->firstBlock().text(), "10 PRINT \"HI\"");

    QTest::keyPress(&view, Qt::Key_A);  // other keys do nothing
    QTest::keyRelease(&view, Qt::Key_A);
    EXPECT_TRUE(view.isVisible());
    QTest::keyRelease(&view, key);  // pressed before the view opened
    EXPECT_TRUE(view.isVisible());
    QTest::keyClick(&view, key);
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(view.isEnabled());
    EXPECT_EQ(view.size(), QSize(94, 90));
    EXPECT_TRUE(view.toPlainText().isEmpty());
  }
  EXPECT_EQ(spy.count(), 2);
}

}  // namespace
