#include "client/chat/smile_images.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

namespace talvenor::chat {
namespace {

TEST(SmileImages, EverySlotHasATwentyPixelPng) {
  for (int i = 0; i < 36; ++i) {
    const QByteArray png = SmilePng(QString::number(i));
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n")) << i;
    QImage image;
    ASSERT_TRUE(image.loadFromData(png, "PNG")) << i;
    EXPECT_EQ(image.size(), QSize(20, 20)) << i;
    EXPECT_EQ(SmileImage(i).size(), QSize(20, 20)) << i;
  }
}

TEST(SmileImages, OnlyDecimalSlotNumbersAreAnswered) {
  for (const char* name : {"36", "", "-1", "1a", " 1", "+1", "100", "http://x/0", "../0", "0.png"})
    EXPECT_TRUE(SmilePng(QString::fromUtf8(name)).isEmpty()) << name;
  EXPECT_EQ(SmilePng(u"07"), SmilePng(u"7"));
  EXPECT_TRUE(SmileImage(36).isNull());
  EXPECT_TRUE(SmileImage(-1).isNull());
}

}  // namespace
}  // namespace talvenor::chat
