#include "ReportPreview.h"
#include "ReportTestKit.h"
#include "TClientDataSet.h"
#include "TestPaths.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace ReportTestKit;

namespace {

ReportPreview* openPreview() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* preview = qobject_cast<ReportPreview*>(w); preview && preview->isVisible()) return preview;
  return nullptr;
}

class PreviewOfTheAbcCurve : public ::testing::Test {
 protected:
  void SetUp() override {
    const ReportDefinition& definition = report(QStringLiteral("Curva ABC de Consumo na Produção"));
    const TReportParams params(definition.params);
    engine_.run(definition, params, ReportOutput::Preview, {}, curve_.get());
    preview_ = openPreview();
    ASSERT_NE(preview_, nullptr);
  }
  void TearDown() override {
    if (preview_) preview_->close();
    QApplication::processEvents();
  }

  template <class T>
  T* child(const char* name) const {
    return preview_->findChild<T*>(QString::fromLatin1(name));
  }

  std::unique_ptr<TClientDataSet> curve_ = abcCurve();
  Engine engine_;
  ReportPreview* preview_ = nullptr;
  QTemporaryDir out_;
};

TEST_F(PreviewOfTheAbcCurve, NavigatesItsPages) {
  EXPECT_EQ(preview_->windowTitle(), QStringLiteral("Visualização - Curva ABC de Consumo na Produção"));
  ASSERT_EQ(preview_->pageCount(), 2);
  auto* label = child<QLabel>("lblPagina");
  EXPECT_EQ(label->text(), QStringLiteral("Página 1 de 2"));
  EXPECT_FALSE(child<QToolButton>("btnAnterior")->isEnabled());
  child<QToolButton>("btnProxima")->click();
  EXPECT_EQ(label->text(), QStringLiteral("Página 2 de 2"));
  EXPECT_FALSE(child<QToolButton>("btnProxima")->isEnabled());
  EXPECT_FALSE(child<QToolButton>("btnUltima")->isEnabled());
  child<QToolButton>("btnPrimeira")->click();
  EXPECT_EQ(preview_->currentPage(), 1);
  preview_->showPage(9);
  EXPECT_EQ(preview_->currentPage(), 2);
}

TEST_F(PreviewOfTheAbcCurve, ZoomsAndDrawsThePage) {
  auto* zoom = child<QComboBox>("cbbZoom");
  zoom->setCurrentIndex(zoom->findText(QStringLiteral("200%")));
  emit zoom->activated(zoom->currentIndex());
  EXPECT_DOUBLE_EQ(preview_->zoom(), 2.0);
  auto* page = child<QWidget>("pagPreview");
  const QSize large = page->size();
  zoom->setCurrentIndex(zoom->findText(QStringLiteral("50%")));
  emit zoom->activated(zoom->currentIndex());
  EXPECT_LT(page->width() * 3, large.width());

  preview_->resize(1100, 800);
  zoom->setCurrentIndex(zoom->findText(QStringLiteral("Largura da página")));
  emit zoom->activated(zoom->currentIndex());
  const QImage image = preview_->grab().toImage();
  // The page is drawn: the blue bars of the chart are somewhere on it.
  bool bar = false;
  for (int y = 0; y < image.height() && !bar; y += 2)
    for (int x = 0; x < image.width() && !bar; x += 2) bar = image.pixelColor(x, y) == QColor(0x3f, 0x6f, 0xa8);
  EXPECT_TRUE(bar);
  if (updatingPictures()) image.save(TestPaths::sourceDir() + QStringLiteral("/docs/report-preview.png"));
}

TEST_F(PreviewOfTheAbcCurve, PrintsAndSavesWhatItShows) {
  engine_.dialogs->printerPdfPath = out_.filePath(QStringLiteral("impresso.pdf"));
  preview_->print();
  engine_.dialogs->savePath = out_.filePath(QStringLiteral("salvo.pdf"));
  preview_->savePdf();
  const QString exported = out_.filePath(QStringLiteral("exportado.pdf"));
  const ReportDefinition& definition = report(QStringLiteral("Curva ABC de Consumo na Produção"));
  engine_.run(definition, TReportParams(definition.params), ReportOutput::Pdf, exported, curve_.get());
  const QString expected = pdfWords(exported);
  EXPECT_TRUE(expected.endsWith(QStringLiteral("Página\n2\nde\n2")));
  expectSameText(expected, pdfWords(out_.filePath(QStringLiteral("impresso.pdf"))));
  // Saved from the preview at the export's resolution, the layout is the very same.
  expectSameText(pdfText(exported), pdfText(out_.filePath(QStringLiteral("salvo.pdf"))));
}

}  // namespace
