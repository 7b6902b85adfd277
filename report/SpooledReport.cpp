/*
 * Reads a report's rows once into a spool while counting its pages, then draws page ranges or
 * writes files from that spool as often as asked. The calls have an order: compile() builds the
 * layout and the counter, append() takes each row, and finishReading() closes the spool and turns
 * the counter into the page index that drawPages() needs. PDF output goes through drawPages(),
 * while CSV and XLSX walk the spooled rows straight into a sink.
 */
#include "SpooledReport.h"

#include "AtomicOutputFile.h"
#include "CsvSink.h"
#include "PageTarget.h"
#include "PdfWriter.h"
#include "ReportError.h"
#include "RunProgress.h"
#include "XlsxSink.h"

namespace {

// Passes on only the pages from..to of a composition resumed after `pagesBefore` pages; the
// others are laid out on nothing.
class PageRangeTarget : public PageTarget {
 public:
  // page_ counts the pages begun, skipped ones included. Resumed after 4 pages for the range 6 to
  // 7, page 5 goes to a NullCanvas, pages 6 and 7 go to inner_, and done_ is set when page 7 ends.
  PageRangeTarget(PageTarget& inner, int pagesBefore, int from, int to)
      : inner_(inner), page_(pagesBefore), from_(from), to_(to) {}
  std::unique_ptr<PageCanvas> beginPage() override {
    ++page_;
    if (!inRange()) return std::make_unique<NullCanvas>();
    return inner_.beginPage();
  }
  void endPage() override {
    if (!inRange()) return;
    inner_.endPage();
    if (page_ == to_) done_ = true;
  }
  bool done() const { return done_; }

 private:
  // With to_ at 0 the range has no end, so done_ stays false and the report is drawn to its last
  // row.
  bool inRange() const { return page_ >= from_ && (to_ <= 0 || page_ <= to_); }
  PageTarget& inner_;
  int page_;
  int from_;
  int to_;
  bool done_ = false;
};

}  // namespace

SpooledReport::SpooledReport(const ReportDefinition& definition, PageIndex::Marks marks)
    : definition_(std::make_unique<const ReportDefinition>(definition)), marks_(marks) {}

SpooledReport::~SpooledReport() = default;

void SpooledReport::compile(const QStringList& fieldNames) {
  layout_ = std::make_unique<CompiledLayout>(*definition_, fieldNames);
  counter_ = std::make_unique<PageCounter>(*layout_, marks_);
}

void SpooledReport::append(Row& row) {
  // Completed first, so that the kept first row, the page counter and the spool all get the
  // computed fields.
  layout_->complete(row);
  if (!first_) first_ = row;
  // Both are taken before the row is spooled, so they tell where this very row will start.
  const qint64 ordinal = spool_.rowCount();
  const qint64 offset = spool_.position();
  // A mark made at this row is a place to read on from: the row then refers to none before it.
  const size_t marks = counter_->marksMade();
  counter_->row(row, ordinal, offset);
  if (counter_->marksMade() != marks) spool_.startAfresh();
  spool_.append(row);
}

void SpooledReport::finishReading() {
  spool_.finishWriting();
  index_ = counter_->finish(spool_.rowCount(), spool_.position());
  // append() needs the counter, so no row can be added from here on.
  counter_.reset();
}

void SpooledReport::drawPages(PageTarget& target, int from, int to, RunProgress* progress) const {
  if (index_.pageCount() == 0) return;  // not read yet
  from = std::max(1, from);
  const PageIndex::Mark& mark = index_.markFor(from);
  const PageContext context{heading, index_.pageCount()};
  PageRangeTarget range(target, mark.composer.page, from, to);
  PageComposer composer(*layout_, context, range);
  // Composer, walker and reader all resume from the same mark. If one started elsewhere, the rows
  // would no longer match the pages being laid out.
  composer.restore(mark.composer);
  ReportWalker walker(*layout_, composer);
  walker.restore(PageIndex::walkAt(mark, *layout_));
  auto reader = spool_.readerAt(mark.row, mark.offset);
  Row row;
  // Counts the rows read since the mark, not their ordinals in the report.
  qint64 done = 0;
  while (!range.done() && reader->next(row)) {
    walker.row(row);
    if (progress) progress->advance(++done);
  }
  // Pages past the range need no layout. If the rows ran out first, the two finish() calls below
  // still lay out what closes the report.
  if (range.done()) return;
  walker.finish();
  composer.finish();
}

void SpooledReport::write(ReportOutput output, const QString& path, RunProgress* progress) const {
  const auto phase = [progress, this](const QString& text) {
    if (progress) progress->phase(text, spool_.rowCount());
  };
  AtomicOutputFile file(path);
  int systemError = 0;  // errno of a writer that opens the file by name
  try {
    switch (output) {
      case ReportOutput::Csv: {
        CsvSink sink(*layout_, heading, file.device());
        phase(QStringLiteral("Gravando o CSV"));
        ReportWalker::walk(*layout_, spool_, sink, progress);
        sink.finish();
        break;
      }
      case ReportOutput::Xlsx: {
        XlsxSink sink(*layout_, heading, file.temporaryPath());
        // The sink opens the file by its path, so it alone holds the system error. That has to be
        // copied here, before unwinding destroys the sink.
        try {
          phase(QStringLiteral("Gravando a planilha"));
          ReportWalker::walk(*layout_, spool_, sink, progress);
          sink.finish();
        } catch (const ReportError&) {
          systemError = sink.systemError();
          throw;
        }
        break;
      }
      case ReportOutput::Pdf: {
        PdfWriter writer(file.device(), definition_->title, issuedAt);
        PdfTarget target(writer, PageComposer::pageSize(orientation()));
        phase(QStringLiteral("Gerando o PDF"));
        // From page 1 with no last page: the whole report.
        drawPages(target, 1, 0, progress);
        writer.finish();
        break;
      }
      case ReportOutput::Preview:
      // These outputs write no file, so they leave before commit().
      case ReportOutput::Print: return;
    }
  } catch (const ReportError&) {
    // A failure the file system caused is named as such.
    file.throwIfFileFault(systemError);
    throw;
  }
  file.commit();
}
