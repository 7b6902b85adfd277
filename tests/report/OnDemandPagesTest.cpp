#include "PageTarget.h"
#include "ReportDefinitionParser.h"
#include "SpooledReport.h"

#include <gtest/gtest.h>

namespace {

// Writes down every drawing call with its figures, so two drawings of a page compare exactly.
class DumpCanvas final : public PageCanvas {
 public:
  QString out;
  void text(const QRectF& box, Qt::Alignment align, const QString& text, Font font, const QColor& color) override {
    out += QStringLiteral("T %1 %2 %3 %4\n").arg(rect(box)).arg(int(align)).arg(int(font)).arg(text + color.name());
  }
  void labelled(const QRectF& box, const QString& label, Font labelFont, const QString& value, Font valueFont,
                double maxLabelWidth) override {
    out += QStringLiteral("L %1 %2 %3 %4 %5 %6\n")
               .arg(rect(box), label)
               .arg(int(labelFont))
               .arg(value)
               .arg(int(valueFont))
               .arg(maxLabelWidth);
  }
  void line(QPointF from, QPointF to, double widthPt, const QColor& color) override {
    out += QStringLiteral("- %1 %2 %3 %4 %5 %6\n")
               .arg(from.x())
               .arg(from.y())
               .arg(to.x())
               .arg(to.y())
               .arg(widthPt)
               .arg(color.name());
  }
  void fill(const QRectF& box, const QColor& color) override { out += QStringLiteral("F %1 %2\n").arg(rect(box), color.name()); }
  void polyline(const QPolygonF& points, double widthPt, const QColor& color) override {
    out += QStringLiteral("P %1 %2 %3\n").arg(points.size()).arg(widthPt).arg(color.name());
    for (const QPointF& p : points) out += QStringLiteral(" %1,%2").arg(p.x()).arg(p.y());
    out += u'\n';
  }
  using PageCanvas::text;

 private:
  static QString rect(const QRectF& r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
  }
};

QStringList dumped(std::vector<RecordedPage> pages) {
  QStringList out;
  for (const RecordedPage& page : pages) {
    DumpCanvas canvas;
    page.replay(canvas);
    out << canvas.out;
  }
  return out;
}

// Groups longer than a page, a breakdown and a chart after every group, so that marks fall in
// the middle of groups whose totals and chart points must be carried over.
ReportDefinition groupedWithChart() {
  auto result = ReportDefinitionParser::parse(
      "[Report]\nTitle = Marcas\n[SQL]\nSELECT 1\n"
      "[Columns]\nI | Número | 10 | Integer | Count\nV | Valor | 10 | Number 1 | Sum\nC | Classe | 6 | Text\n"
      "[Group G]\nKey = G\nHeader = Grupo {G}\nFooter = Total do grupo {G}\nBreakdown = C\n"
      "BreakdownLabel = Classe {C}: {count} item(ns)\n"
      "[Summary]\nLabel = Total geral\nBreakdown = C\nBreakdownLabel = Classe {C}: {count} item(ns)\n"
      "[Chart]\nKind = Pareto\nGroup = G\nValue = V\nClass = C\nTitle = Curva do grupo {G}\n",
      QStringLiteral("marcas.rpt"), QStringLiteral("MAV714"));
  if (auto* e = std::get_if<ReportLoadError>(&result)) throw std::runtime_error(e->toString().toStdString());
  return std::get<ReportDefinition>(result);
}

std::unique_ptr<SpooledReport> spooled(int rows, PageIndex::Marks marks = PageIndex::Marks::EveryFewPages) {
  auto report = std::make_unique<SpooledReport>(groupedWithChart(), marks);
  report->heading.title = QStringLiteral("Marcas");
  report->heading.issued = QStringLiteral("Emitido em 18/12/2026 14:05");
  report->compile({QStringLiteral("G"), QStringLiteral("I"), QStringLiteral("V"), QStringLiteral("C")});
  for (int i = 1; i <= rows; ++i) {
    Row row{Cell::ofNumber(i / 700), Cell::ofNumber(i), Cell::ofNumber((i * 37) % 101),
            Cell::ofText(QString(QChar(u'A' + i % 3)))};
    report->append(row);
  }
  report->finishReading();
  return report;
}

TEST(PagesDrawnOnDemand, AreThePagesOfTheWholeRunOneByOneAndInRanges) {
  const auto report = spooled(4000);
  RecordingTarget whole;
  report->drawPages(whole, 1, 0, nullptr);
  const QStringList all = dumped(whole.takePages());
  ASSERT_EQ(all.size(), report->pageCount());
  ASSERT_GT(report->pageCount(), 3 * PageIndex::kPagesPerMark);
  for (int page = 1; page <= report->pageCount(); ++page) {
    SCOPED_TRACE(page);
    RecordingTarget one;
    report->drawPages(one, page, page, nullptr);
    const QStringList drawn = dumped(one.takePages());
    ASSERT_EQ(drawn.size(), 1);
    EXPECT_EQ(drawn[0], all[page - 1]);
  }
  // A range across two marks, and the last pages up to the end.
  RecordingTarget range;
  report->drawPages(range, 14, 35, nullptr);
  EXPECT_EQ(dumped(range.takePages()), all.mid(13, 22));
  RecordingTarget tail;
  report->drawPages(tail, report->pageCount() - 1, 0, nullptr);
  EXPECT_EQ(dumped(tail.takePages()), all.mid(report->pageCount() - 2));
  EXPECT_TRUE(all.last().contains(QStringLiteral("Total geral")));
  EXPECT_TRUE(all.last().contains(QStringLiteral("Página %1 de %1").arg(report->pageCount())));
}

// A run that writes its output from the first page on keeps one mark however long it is, so
// what it holds does not grow with its rows; its pages, from the first or from any other, are
// those of the run marked for the preview.
TEST(PagesDrawnOnDemand, FromTheFirstPageOnlyHoldOneMarkAtAnyLength) {
  const auto marked = spooled(4000);
  RecordingTarget whole;
  marked->drawPages(whole, 1, 0, nullptr);
  const QStringList all = dumped(whole.takePages());

  const auto firstOnly = spooled(4000, PageIndex::Marks::FirstPageOnly);
  EXPECT_EQ(firstOnly->pageIndex().markCount(), 1u);
  RecordingTarget drawn;
  firstOnly->drawPages(drawn, 1, 0, nullptr);
  EXPECT_EQ(dumped(drawn.takePages()), all);
  RecordingTarget middle;
  firstOnly->drawPages(middle, 40, 41, nullptr);
  EXPECT_EQ(dumped(middle.takePages()), all.mid(39, 2));

  // Ten times the rows: about ten times the marks for the preview, still one for a file.
  EXPECT_GT(spooled(40000)->pageIndex().markCount(), 9 * marked->pageIndex().markCount());
  EXPECT_EQ(spooled(40000, PageIndex::Marks::FirstPageOnly)->pageIndex().markCount(), 1u);
}

}  // namespace
