// SPDX-License-Identifier: MIT
// The screen picture: the PNG holds the composed screen pixel for pixel, the
// clipboard gets the same image, and a failed write leaves no cut file and
// names the file and the reason.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>


#include "as_ordinary_user.h"
#include "file_size_limit.h"
#include "serial/clock.h"
#include "ui/mainwindow.h"
#include "ui/screen_picture.h"

namespace {

QImage asRgb(const QImage& img) { return img.convertToFormat(QImage::Format_RGB32); }

QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

struct ScreenPictureWindow : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<MainWindow> form;
  void SetUp() override {
    form = std::make_unique<MainWindow>(dir.filePath("Skelbo64.cfg"), dir.filePath("none.pal"));
    form->show();
    // Text in colours and a drawing over it.
    const std::string_view bytes = "\x1b[33;44mSkelbo\x1b[0m picture\x10INK 0,255,0,3\r\x10LINE 10,10,300,150\r";
    term().link.PushRx(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    term().st.IdleStamp = TickMs();
    form->onReceiveTick();
  }
  Terminal& term() { return form->terminal(); }
};

TEST_F(ScreenPictureWindow, SavedPngIsTheComposedScreenPixelForPixel) {
  ASSERT_TRUE(term().gfx.visible());
  const QString path = dir.filePath("shot.png");
  ASSERT_TRUE(form->saveScreenPictureTo(path));
  const QImage saved(path);
  const QImage shown = form->composedScreen();
  ASSERT_EQ(saved.size(), QSize(80 * term().screen.CellWidth(), 24 * term().screen.CellHeight()));
  EXPECT_EQ(asRgb(saved), asRgb(shown));
  EXPECT_EQ(QColor(saved.pixel(10, 10)), QColor(0, 255, 0));  // the drawing is in it
  EXPECT_EQ(filesIn(dir.path()).filter("shot").size(), 1);   // no temporary file left
}

TEST_F(ScreenPictureWindow, ShiftAltSCopiesThePictureToTheClipboard) {
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(form.get(), Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_EQ(asRgb(QGuiApplication::clipboard()->image()), asRgb(form->composedScreen()));
  EXPECT_EQ(term().link.TxWaiting(), 0);
}

TEST_F(ScreenPictureWindow, AFailedWriteNamesTheFileAndTheReasonAndLeavesNothing) {
  const QString folder = dir.filePath("locked");
  ASSERT_TRUE(QDir().mkdir(folder));
  const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
  ASSERT_TRUE(QFile::setPermissions(dir.path(), open));  // an ordinary user may look inside
  ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
  const QString path = folder + "/shot.png";
  QString message;
  QTimer closer;  // answers the message box; gone with the test
  closer.setSingleShot(true);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      message = box->text();
      box->accept();
    } else {
      closer.start(10);
    }
  });
  closer.start(0);
  bool saved = true;
  if (!AsOrdinaryUser([&] { saved = form->saveScreenPictureTo(path); }))
    GTEST_SKIP() << "cannot take an ordinary user's file-system id";
  EXPECT_FALSE(saved);
  EXPECT_TRUE(message.contains(path)) << message.toStdString();
  EXPECT_TRUE(message.contains("Could not save the screen picture")) << message.toStdString();
  EXPECT_TRUE(message.contains("ermission")) << message.toStdString();  // the reason
  EXPECT_TRUE(filesIn(folder).isEmpty());
}

// A write that meets a full disk keeps the old picture and says why: a
// large picture fails half way through its writes; one small enough to sit
// whole in the file's write buffer fails only in the flush of the final
// commit, where the toolkit does not see it.
struct FullDiskCase {
  const char* name;
  int width, height;  // of a noise picture, which does not compress
  uint32_t seed;
};

class PictureOnAFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(PictureOnAFullDisk, IsReportedAndKeepsTheOldFile) {
  const FullDiskCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath("shot.png");
  QImage small(8, 8, QImage::Format_RGB32);
  small.fill(Qt::red);
  ASSERT_EQ(SaveScreenPicture(small, path), "");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray before = f.readAll();
  f.close();

  QImage noise(c.width, c.height, QImage::Format_RGB32);
  uint32_t v = c.seed;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, (v = v * 1103515245u + 12345u) >> 8);
  QString error;
  {
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    error = SaveScreenPicture(noise, path);
  }

  EXPECT_FALSE(error.isEmpty());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  EXPECT_EQ(filesIn(dir.path()), QStringList{"shot.png"});
  const QString text = ScreenPictureFailedText(path, error);
  EXPECT_TRUE(text.startsWith("\r      ") && text.endsWith("      \r"));
  EXPECT_TRUE(text.contains(path) && text.contains(error));
}

// Both over a 4 KiB file-size limit: about 360 KiB of PNG, and about 8 KiB,
// under the write buffer.
INSTANTIATE_TEST_SUITE_P(Sizes, PictureOnAFullDisk,
                         ::testing::Values(FullDiskCase{"FailingHalfWay", 400, 300, 12345},
                                           FullDiskCase{"FailingInTheFinalFlush", 48, 48, 777}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
