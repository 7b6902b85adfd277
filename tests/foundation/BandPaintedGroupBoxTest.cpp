// The group box painted in bands draws what the plain group box draws, pixel for pixel: tall and
// short, with and without a caption, checkable, disabled.
#include "BandPaintedGroupBox.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct GroupBoxLook {
  const char* name;
  QSize size;
  QString title;
  bool checkable;
  bool enabled;
};

template <typename Box>
QImage pictureOf(const GroupBoxLook& look) {
  auto box = std::make_unique<Box>();
  box->setTitle(look.title);
  box->setCheckable(look.checkable);
  box->setEnabled(look.enabled);
  box->resize(look.size);
  return box->grab().toImage();
}

TEST(BandPaintedGroupBox, PaintsThePixelsOfAPlainGroupBox) {
  const GroupBoxLook looks[] = {
      {"the report screen's frame", {457, 275}, QString(), false, true},
      {"one row past a band", {200, 65}, QString(), false, true},
      {"shorter than a band", {441, 37}, QString(), false, true},
      {"tall, with a caption", {300, 400}, QStringLiteral("Produto"), false, true},
      {"tall, checkable", {300, 200}, QStringLiteral("Lote"), true, true},
      {"tall, disabled", {300, 200}, QString(), false, false},
  };
  for (const GroupBoxLook& look : looks) {
    SCOPED_TRACE(look.name);
    const QImage plain = pictureOf<QGroupBox>(look);
    const QImage banded = pictureOf<BandPaintedGroupBox>(look);
    ASSERT_EQ(banded.size(), plain.size());
    EXPECT_TRUE(banded == plain);
  }
}

}  // namespace
