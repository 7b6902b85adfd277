/*
 * Asks the user where a report goes and proposes a name for the file. A save goes through the
 * title turned into a file name, the dialog opened in a start folder, the extension added where it
 * is missing, and the folder kept for the next save. That folder lives in the dialogs object, so
 * it lasts as long as the object does. An empty path means the user gave up, and nothing is
 * remembered then.
 */
#include "ReportDialogs.h"

#include "Prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardPaths>

QString ReportDialogs::extensionOf(ReportOutput output) {
  switch (output) {
    case ReportOutput::Pdf: return QStringLiteral("pdf");
    case ReportOutput::Xlsx: return QStringLiteral("xlsx");
    case ReportOutput::Csv: return QStringLiteral("csv");
    case ReportOutput::Preview:
    case ReportOutput::Print: return {};
  }
  return {};
}

QString ReportDialogs::suggestedFileName(const QString& title, ReportOutput output) {
  QString name = title;
  // Path separators, wildcards and control characters each become an underscore: "Perda 01/02" as
  // CSV gives "Perda 01_02.csv".
  name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]")), QStringLiteral("_"));
  name = name.trimmed();
  // A title that is blank or starts with a dot gets a prefix: ".x" as PDF gives "relatorio.x.pdf".
  if (name.isEmpty() || name.startsWith(u'.')) name.prepend(QStringLiteral("relatorio"));
  return name + u'.' + extensionOf(output);
}

QString QtReportDialogs::chooseOutputFile(QWidget* parent, ReportOutput output, const QString& suggestedName) {
  QString filter;
  switch (output) {
    case ReportOutput::Pdf: filter = QStringLiteral("Documento PDF (*.pdf)"); break;
    case ReportOutput::Xlsx: filter = QStringLiteral("Planilha Excel (*.xlsx)"); break;
    case ReportOutput::Csv: filter = QStringLiteral("Texto CSV (*.csv)"); break;
    case ReportOutput::Preview:
    case ReportOutput::Print: return {};
  }
  QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Salvar relatório"),
                                              QDir(startFolder()).filePath(suggestedName), filter);
  const QString extension = u'.' + extensionOf(output);
  // Compared without case, so "A.PDF" stays as typed, while "dados.txt" saved as CSV becomes
  // "dados.txt.csv".
  if (!path.isEmpty() && !path.endsWith(extension, Qt::CaseInsensitive)) path += extension;
  if (!path.isEmpty()) remember(path);
  return path;
}

QString QtReportDialogs::startFolder() const {
  // Checked at each call, since the folder may have been removed or unmounted since the last save.
  if (!lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir()) return lastFolder_;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

void QtReportDialogs::remember(const QString& savedPath) { lastFolder_ = QFileInfo(savedPath).absolutePath(); }

void ReportDialogs::announceSaved(const QString& title, const QString& path) {
  qInfo("report \"%s\" written to %s", qUtf8Printable(title), qUtf8Printable(path));
  Prompts::current().showInformation(title, QStringLiteral("Relatório gravado em:\n%1").arg(QDir::toNativeSeparators(path)));
}

bool QtReportDialogs::setUpPrinter(QWidget* parent, QPrinter& printer) {
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle(QStringLiteral("Imprimir relatório"));
  return dialog.exec() == QDialog::Accepted;
}
