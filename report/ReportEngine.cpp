/*
 * Carries out one report run from the request to the finished output. The destination is settled
 * first, then the rows are read into a spooled report, from a data set of the screen or from a
 * query on a background thread, and the heading is completed from what was read. A run without
 * rows ends there with a message and EReportNoRows. Otherwise the spooled report is written,
 * printed or handed to a preview window that lives on after the run. The outside world, meaning
 * connection, clock, progress and dialogs, is reached through the services the engine was built
 * with.
 */
#include "ReportEngine.h"

#include "AppliedFilters.h"
#include "AtomicOutputFile.h"
#include "BackgroundQuery.h"
#include "CellFormat.h"
#include "DataSetRowSource.h"
#include "Database.h"
#include "EAbort.h"
#include "PageTarget.h"
#include "Prompts.h"
#include "ReportConnection.h"
#include "ReportDialogs.h"
#include "ReportError.h"
#include "ReportOutputDevices.h"
#include "ReportPreview.h"
#include "RunProgress.h"
#include "SpooledReport.h"
#include "SqlRowSource.h"
#include "SqlStatement.h"
#include "SqliteRowSource.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>

#include <optional>

namespace {

// The output's name for the log lines, kept apart from the Portuguese texts the user sees.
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

// The state of a single run, made for one call of execute(). It holds references to the services,
// the request, the definition and the parameters, so all four must outlive it, and the request's
// definition and params must not be null because the constructor dereferences both.
class Run {
 public:
  Run(const ReportEngine::Services& services, const ReportRunRequest& request)
      : services_(services), request_(request), definition_(*request.definition), params_(*request.params) {}

  void execute() {
    QElapsedTimer timer;
    timer.start();
    // Giving up in the file or printer dialog ends the run here, with no progress shown, no query
    // sent and no message.
    if (!prepareDestination()) return;
    progress_ = services_.progress ? services_.progress(request_.parent) : nullptr;

    // Only the preview draws pages out of order; every other output goes from the first page on.
    report_ =
        std::make_shared<SpooledReport>(definition_, request_.output == ReportOutput::Preview ? PageIndex::Marks::EveryFewPages
                                                                                              : PageIndex::Marks::FirstPageOnly);
    ReportHeading& heading = report_->heading;
    heading.title = definition_.title;
    heading.reportCode = definition_.code;
    report_->issuedAt = services_.now ? services_.now() : QDateTime::currentDateTime();
    heading.issued = QStringLiteral("Emitido em ") + CellFormat::dateTime(report_->issuedAt);
    // Reading comes before the filters are described, because the layout's schema is compiled from
    // the source's field names and the first row exists only afterwards.
    read();
    const std::optional<Row>& first = report_->firstRow();
    heading.filters = AppliedFilters::describe(definition_, params_, report_->layout().schema(), first ? &*first : nullptr,
                                               request_.filterValues);

    // An older file at the chosen path is removed before the message is shown, so the message can
    // say so; if that removal fails, its error takes the place of the message and of
    // EReportNoRows.
    if (report_->rowCount() == 0) {
      QStringList lines;
      for (const auto& [label, value] : std::as_const(heading.filters)) lines << QStringLiteral("%1: %2").arg(label, value);
      QString text = QStringLiteral("Nenhum registro encontrado para os filtros:\n") + lines.join(u'\n');
      text += removeOlderOutput();
      Prompts::current().showInformation(definition_.title, text);
      qInfo("report \"%s\" (%s): no rows", qUtf8Printable(definition_.title), outputName(request_.output));
      throw EReportNoRows();
    }
    // Both counts are taken now because a preview moves report_ away, and the log line below would
    // then go through a null pointer.
    const qint64 rows = report_->rowCount();
    const int pages = report_->pageCount();
    write();  // the preview takes the report with it
    qInfo("report \"%s\" (%s): %lld rows, %d pages, %lld ms", qUtf8Printable(definition_.title), outputName(request_.output),
          static_cast<long long>(rows), pages, static_cast<long long>(timer.elapsed()));
  }

 private:
  // Asks where the output goes before any work starts; false when the user gave up.
  bool prepareDestination() {
    switch (request_.output) {
      case ReportOutput::Preview: return true;
      case ReportOutput::Print:
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // The page setup goes in before the dialog opens, so the user starts from the report's
        // orientation and the choices made in the dialog are the ones kept for write().
        ReportOutputDevices::setUp(*printer_, definition_.layout.orientation, definition_.title);
        return services_.dialogs->setUpPrinter(request_.parent, *printer_);
      case ReportOutput::Pdf:
      case ReportOutput::Xlsx:
      case ReportOutput::Csv:
        path_ = request_.outputPath;
        // A path given in the request is used as it is; the dialog is asked only without one, and
        // pathChosen_ records that for the message after writing.
        if (path_.isEmpty()) {
          path_ = services_.dialogs->chooseOutputFile(request_.parent, request_.output,
                                                      ReportDialogs::suggestedFileName(definition_.title, request_.output));
          pathChosen_ = true;
        }
        return !path_.isEmpty();
    }
    return false;
  }

  void read() {
    const ReportSource& source = definition_.source;
    if (source.kind == ReportSource::Kind::DataSet) {
      // The screen looks the data set up by name. Without a lookup function, or when it returns
      // null, the run fails with a text naming the data set.
      TDataSet* dataSet = request_.dataSetByName ? request_.dataSetByName(source.dataSetName) : nullptr;
      if (!dataSet)
        throw ReportError(QStringLiteral("report \"%1\" reads its data from %2, which the screen does not offer")
                              .arg(definition_.title, source.dataSetName),
                          QStringLiteral("O relatório \"%1\" lê os dados de %2, que a tela não oferece.")
                              .arg(definition_.title, source.dataSetName));
      DataSetRowSource rows(*dataSet);
      // The order matters: compile() takes the field names, the hints come from the compiled
      // layout, and next() needs the hints to fill each row. finishReading() closes the sequence
      // after the last append.
      report_->compile(rows.fieldNames());
      // A negative size hint is passed on as 0 steps.
      phase(QStringLiteral("Lendo os registros"), std::max<qint64>(0, rows.sizeHint()));
      const std::vector<FieldHint> hints = report_->layout().sourceHints();
      Row row;
      qint64 done = 0;
      while (rows.next(row, hints)) {
        report_->append(row);
        // This source is read on the calling thread, so progress advances here row by row; the
        // query below reports through a shared counter instead.
        if (progress_) progress_->advance(++done);
      }
      report_->finishReading();
      return;
    }
    const QSqlDatabase db = services_.connection ? services_.connection() : QSqlDatabase();
    if (!db.isValid() || !db.isOpen())
      throw ReportError(QStringLiteral("no database connection for report \"%1\"").arg(definition_.title),
                        QStringLiteral("Sem conexão com o banco de dados para o relatório \"%1\".").arg(definition_.title));
    const PreparedSql statement = SqlStatement::prepare(definition_, params_, Database::dialect(db));
    phase(QStringLiteral("Consultando o banco de dados..."), 0);
    // The query runs on a thread of its own, so the progress shows and a cancel is taken while
    // the engine is still executing it; nothing else touches the spooled report meanwhile.
    SpooledReport& report = *report_;
    BackgroundQuery::Work work;
    work.readingText = QStringLiteral("Lendo os registros");
    // The work holds report and statement by reference, so both must stay alive until it has
    // ended; the title is copied. The connection used is the one handed in as a parameter, not db
    // from outside.
    work.run = [&report, &statement, title = definition_.title](QSqlDatabase& connection, std::atomic<qint64>& done,
                                                                const std::atomic<bool>& cancelled) {
      // On SQLite the rows come through the engine's own statement on the same connection.
      std::unique_ptr<RowSource> rows;
      if (sqlite3* engine = SqliteRowSource::handleOf(connection))
        rows = std::make_unique<SqliteRowSource>(engine, statement, title);
      else
        rows = std::make_unique<SqlRowSource>(connection, statement, title);
      // A cancel that arrived while the statement was being opened is taken here, before the
      // layout is compiled; from then on it is looked at once per row.
      if (cancelled) throw EAbort();
      report.compile(rows->fieldNames());
      const std::vector<FieldHint> hints = report.layout().sourceHints();
      Row row;
      while (rows->next(row, hints)) {
        if (cancelled) throw EAbort();
        report.append(row);
        ++done;
      }
      report.finishReading();
    };
    BackgroundQuery::run(db, work, progress_.get());
  }

  // A file left at the path of a run that found nothing would pass for its result.
  QString removeOlderOutput() const {
    // Preview and print leave path_ empty, so they have nothing to remove and add nothing to the
    // message.
    if (path_.isEmpty() || !QFileInfo(path_).isFile()) return {};
    const QString older = QFileInfo(path_).absoluteFilePath();
    if (!QFile::remove(older)) {
      qWarning("report output: cannot remove the older %s", qUtf8Printable(older));
      throw EReportOutput(
          QStringLiteral("no rows found, and the older file \"%1\" could not be removed").arg(older),
          QStringLiteral("Nenhum registro encontrado, e o arquivo anterior \"%1\" não pôde ser removido.").arg(older));
    }
    return QStringLiteral("\nO arquivo anterior \"%1\" foi removido.").arg(older);
  }

  void write() {
    switch (request_.output) {
      case ReportOutput::Csv:
      case ReportOutput::Xlsx:
      case ReportOutput::Pdf:
        report_->write(request_.output, path_, progress_.get());
        // A path the user chose is named back; a script that gave the path knows it.
        if (pathChosen_) ReportDialogs::announceSaved(definition_.title, path_);
        return;
      case ReportOutput::Print: {
        // The printer's page range goes to the target here, while drawPages() gets the fixed range
        // 1, 0. The preview's own print does it differently and passes the range to drawPages().
        PagedDeviceTarget target(*printer_, printer_->fromPage(), printer_->toPage());
        phase(QStringLiteral("Imprimindo"), report_->rowCount());
        report_->drawPages(target, 1, 0, progress_.get());
        target.finish();
        return;
      }
      case ReportOutput::Preview: {
        // The progress is ended before the window appears; the preview makes its own from the
        // factory whenever it has long work to do.
        progress_.reset();
        // The window deletes itself when the user closes it, and the spooled rows with it; until
        // then its parent, the screen, owns it.
        auto* preview = new ReportPreview(std::move(report_), services_.dialogs, services_.progress, request_.parent);
        preview->setAttribute(Qt::WA_DeleteOnClose);
        preview->setLineOpened(request_.lineOpened);
        preview->setOpenedFromLine(request_.openedFromLine);
        preview->show();
        return;
      }
    }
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
  // Stays empty for a preview and for printing.
  QString path_;
  bool pathChosen_ = false;
  std::shared_ptr<SpooledReport> report_;
};

}  // namespace

ReportEngine::ReportEngine(Services services) : services_(std::move(services)) {}

ReportEngine::~ReportEngine() = default;

void ReportEngine::run(const ReportRunRequest& request) {
  if (!request.definition)
    throw ReportError(QStringLiteral("no report was chosen"), QStringLiteral("Nenhum relatório foi escolhido."));
  // Stands in for missing parameters. It is declared before the copy that points to it and lives
  // until execute() returns. The request is copied so that the caller's own stays unchanged.
  const TReportParams none;
  ReportRunRequest complete = request;
  if (!complete.params) complete.params = &none;
  AtomicOutputFile::ignoreFileSizeSignal();
  Run(services_, complete).execute();
}

// Connection, clock and progress are functions called anew in each run. The dialogs are one shared
// object, also handed to the previews, so a folder chosen in one save is offered in the next.
ReportEngine::Services ReportEngine::defaultServices() {
  Services services;
  // A standby of the company database, when the host names one that keeps up, else the host's own.
  services.connection = [] { return ReportConnection::database(); };
  services.now = [] { return QDateTime::currentDateTime(); };
  services.progress = [](QWidget* parent) { return std::make_unique<DialogRunProgress>(parent); };
  services.dialogs = std::make_shared<QtReportDialogs>();
  return services;
}

void ReportEngine::install() { ReportRunnerRegistry::install(std::make_unique<ReportEngine>(defaultServices())); }
