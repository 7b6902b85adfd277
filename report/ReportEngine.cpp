#include "ReportEngine.h"

#include "AppliedFilters.h"
#include "AtomicOutputFile.h"
#include "CellFormat.h"
#include "CompiledLayout.h"
#include "CsvSink.h"
#include "DataSetRowSource.h"
#include "Database.h"
#include "PageComposer.h"
#include "Prompts.h"
#include "ReportDialogs.h"
#include "ReportError.h"
#include "ReportOutputDevices.h"
#include "ReportPreview.h"
#include "ReportWalker.h"
#include "RowSpool.h"
#include "RunProgress.h"
#include "SqlRowSource.h"
#include "SqlStatement.h"
#include "TdtmDBGeral.h"
#include "XlsxSink.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>

#include <functional>
#include <optional>

namespace {

const char* outputName(ReportOutput output) {
  switch (output) {
    case ReportOutput::Preview: return "preview";
    case ReportOutput::Print: return "print";
    case ReportOutput::Pdf: return "pdf";
    case ReportOutput::Xlsx: return "xlsx";
    case ReportOutput::Csv: return "csv";
  }
  return "?";
}

bool isPaged(ReportOutput output) {
  return output == ReportOutput::Preview || output == ReportOutput::Print || output == ReportOutput::Pdf;
}

// The rows read once into the spool, with what the outputs need to know before drawing.
struct ReadRows {
  std::unique_ptr<CompiledLayout> layout;
  RowSpool spool;
  std::optional<Row> first;
  int pages = 0;  // counted while reading, for paged outputs
};

class Run {
 public:
  Run(const ReportEngine::Services& services, const ReportRunRequest& request)
      : services_(services), request_(request), definition_(*request.definition), params_(*request.params) {}

  void execute() {
    QElapsedTimer timer;
    timer.start();
    if (!prepareDestination()) return;
    progress_ = services_.progress ? services_.progress(request_.parent) : nullptr;

    std::unique_ptr<RowSource> source = openSource();
    ReadRows rows;
    rows.layout = std::make_unique<CompiledLayout>(definition_, source->fieldNames());
    heading_.title = definition_.title;
    heading_.reportCode = definition_.code;
    issuedAt_ = services_.now ? services_.now() : QDateTime::currentDateTime();
    heading_.issued = QStringLiteral("Emitido em ") + CellFormat::dateTime(issuedAt_);
    read(*source, rows);
    heading_.filters = AppliedFilters::describe(definition_, params_, rows.layout->schema(), rows.first ? &*rows.first : nullptr,
                                               request_.filterValues);

    if (rows.spool.rowCount() == 0) {
      QStringList lines;
      for (const auto& [label, value] : std::as_const(heading_.filters)) lines << QStringLiteral("%1: %2").arg(label, value);
      QString text = QStringLiteral("Nenhum registro encontrado para os filtros:\n") + lines.join(u'\n');
      text += removeOlderOutput();
      Prompts::current().showInformation(definition_.title, text);
      qInfo("report \"%s\" (%s): no rows", qUtf8Printable(definition_.title), outputName(request_.output));
      throw EReportNoRows();
    }
    write(rows);
    qInfo("report \"%s\" (%s): %lld rows, %d pages, %lld ms", qUtf8Printable(definition_.title), outputName(request_.output),
          static_cast<long long>(rows.spool.rowCount()), rows.pages, static_cast<long long>(timer.elapsed()));
  }

 private:
  // Asks where the output goes before any work starts; false when the user gave up.
  bool prepareDestination() {
    switch (request_.output) {
      case ReportOutput::Preview: return true;
      case ReportOutput::Print:
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        ReportOutputDevices::setUp(*printer_, definition_.layout.orientation, definition_.title);
        return services_.dialogs->setUpPrinter(request_.parent, *printer_);
      case ReportOutput::Pdf:
      case ReportOutput::Xlsx:
      case ReportOutput::Csv:
        path_ = request_.outputPath;
        if (path_.isEmpty())
          path_ = services_.dialogs->chooseOutputFile(request_.parent, request_.output,
                                                      ReportDialogs::suggestedFileName(definition_.title, request_.output));
        return !path_.isEmpty();
    }
    return false;
  }

  std::unique_ptr<RowSource> openSource() {
    const ReportSource& source = definition_.source;
    if (source.kind == ReportSource::Kind::DataSet) {
      TDataSet* dataSet = request_.dataSetByName ? request_.dataSetByName(source.dataSetName) : nullptr;
      if (!dataSet)
        throw ReportError(QStringLiteral("O relatório \"%1\" lê os dados de %2, que a tela não oferece.")
                              .arg(definition_.title, source.dataSetName));
      return std::make_unique<DataSetRowSource>(*dataSet);
    }
    const QSqlDatabase db = services_.connection ? services_.connection() : QSqlDatabase();
    if (!db.isValid() || !db.isOpen())
      throw ReportError(QStringLiteral("Sem conexão com o banco de dados para o relatório \"%1\".").arg(definition_.title));
    const PreparedSql statement = SqlStatement::prepare(definition_, params_, Database::dialect(db));
    if (progress_) progress_->phase(QStringLiteral("Consultando o banco de dados..."), 0);
    return std::make_unique<SqlRowSource>(db, statement, definition_.title);
  }

  void read(RowSource& source, ReadRows& rows) {
    const CompiledLayout& layout = *rows.layout;
    // Paged outputs count their pages while the rows come in, so "Página 1 de N" needs no extra pass.
    CountingTarget counting;
    PageContext countingContext{heading_, 0};
    std::optional<PageComposer> counter;
    std::optional<ReportWalker> counterWalk;
    if (isPaged(request_.output)) {
      counter.emplace(layout, countingContext, counting);
      counterWalk.emplace(layout, *counter);
    }
    if (progress_) progress_->phase(QStringLiteral("Lendo os registros"), std::max<qint64>(0, source.sizeHint()));
    const std::vector<FieldHint> hints = layout.sourceHints();
    Row row;
    qint64 done = 0;
    while (source.next(row, hints)) {
      layout.complete(row);
      if (!rows.first) rows.first = row;
      rows.spool.append(row);
      if (counterWalk) counterWalk->row(row);
      if (progress_) progress_->advance(++done);
    }
    rows.spool.finishWriting();
    if (counter) {
      counterWalk->finish();
      counter->finish();
      rows.pages = counter->pageCount();
    }
  }

  // A file left at the path of a run that found nothing would pass for its result.
  QString removeOlderOutput() const {
    if (path_.isEmpty() || !QFileInfo(path_).isFile()) return {};
    const QString older = QFileInfo(path_).absoluteFilePath();
    if (!QFile::remove(older)) {
      qWarning("report output: cannot remove the older %s", qUtf8Printable(older));
      throw EReportOutput(QStringLiteral("Nenhum registro encontrado, e o arquivo anterior \"%1\" não pôde ser removido.").arg(older));
    }
    return QStringLiteral("\nO arquivo anterior \"%1\" foi removido.").arg(older);
  }

  // Runs a writer into the output file; a failure the file system caused is named as such.
  void writeFile(const std::function<void(AtomicOutputFile&)>& writer) {
    AtomicOutputFile file(path_);
    try {
      writer(file);
    } catch (const ReportError&) {
      file.throwIfFileFault(lastSystemError_);
      throw;
    }
    file.commit();
  }

  void write(ReadRows& rows) {
    const CompiledLayout& layout = *rows.layout;
    const qint64 count = rows.spool.rowCount();
    switch (request_.output) {
      case ReportOutput::Csv:
        writeFile([&](AtomicOutputFile& file) {
          CsvSink sink(layout, heading_, file.device());
          phase(QStringLiteral("Gravando o CSV"), count);
          ReportWalker::walk(layout, rows.spool, sink, progress_.get());
          sink.finish();
        });
        return;
      case ReportOutput::Xlsx:
        writeFile([&](AtomicOutputFile& file) {
          XlsxSink sink(layout, heading_, file.temporaryPath());
          try {
            phase(QStringLiteral("Gravando a planilha"), count);
            ReportWalker::walk(layout, rows.spool, sink, progress_.get());
            sink.finish();
          } catch (const ReportError&) {
            lastSystemError_ = sink.systemError();
            throw;
          }
        });
        return;
      case ReportOutput::Pdf:
        writeFile([&](AtomicOutputFile& file) {
          PdfWriter writer(file.device(), definition_.title, issuedAt_);
          PdfTarget target(writer, PageComposer::pageSize(definition_.layout.orientation));
          drawPages(rows, target, QStringLiteral("Gerando o PDF"));
          writer.finish();
        });
        return;
      case ReportOutput::Print: {
        PagedDeviceTarget target(*printer_, printer_->fromPage(), printer_->toPage());
        drawPages(rows, target, QStringLiteral("Imprimindo"));
        target.finish();
        return;
      }
      case ReportOutput::Preview: {
        RecordingTarget target;
        drawPages(rows, target, QStringLiteral("Montando as páginas"));
        // The window deletes itself when the user closes it; until then its parent, the screen, owns it.
        auto* preview = new ReportPreview(definition_.title, target.takePages(), definition_.layout.orientation,
                                          services_.dialogs, request_.parent, issuedAt_);
        preview->setAttribute(Qt::WA_DeleteOnClose);
        preview->show();
        return;
      }
    }
  }

  void drawPages(ReadRows& rows, PageTarget& target, const QString& text) {
    const PageContext context{heading_, rows.pages};
    PageComposer composer(*rows.layout, context, target);
    phase(text, rows.spool.rowCount());
    ReportWalker::walk(*rows.layout, rows.spool, composer, progress_.get());
    composer.finish();
  }

  void phase(const QString& text, qint64 steps) {
    if (progress_) progress_->phase(text, steps);
  }

  const ReportEngine::Services& services_;
  const ReportRunRequest& request_;
  const ReportDefinition& definition_;
  const TReportParams& params_;
  std::unique_ptr<RunProgress> progress_;
  std::unique_ptr<QPrinter> printer_;
  QString path_;
  int lastSystemError_ = 0;  // errno of a writer that opens the file by name
  ReportHeading heading_;
  QDateTime issuedAt_;
};

}  // namespace

ReportEngine::ReportEngine(Services services) : services_(std::move(services)) {}

ReportEngine::~ReportEngine() = default;

void ReportEngine::run(const ReportRunRequest& request) {
  AtomicOutputFile::ignoreFileSizeSignal();
  if (!request.definition) throw ReportError(QStringLiteral("Nenhum relatório foi escolhido."));
  const TReportParams none;
  ReportRunRequest complete = request;
  if (!complete.params) complete.params = &none;
  Run(services_, complete).execute();
}

ReportEngine::Services ReportEngine::defaultServices() {
  Services services;
  services.connection = [] { return dtmDBGeral().database(); };
  services.now = [] { return QDateTime::currentDateTime(); };
  services.progress = [](QWidget* parent) { return std::make_unique<DialogRunProgress>(parent); };
  services.dialogs = std::make_shared<QtReportDialogs>();
  return services;
}

void ReportEngine::install() { ReportRunnerRegistry::install(std::make_unique<ReportEngine>(defaultServices())); }
