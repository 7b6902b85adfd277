// Opens, uses and closes the screen MAV71400 again and again, and loads and unloads its module
// (the forms are destroyed with it) between rounds, so that a memory checker run over it sees whether anything a screen or the
// module takes is left behind. Each opening fills in the filters as a person would and writes a
// report; the ABC report asks the application server named in the host settings for its curve.
//
//   screen_cycle --settings host.ini --modules modules.ini --output DIR
//                [--loads N] [--opens N] [--products FIRST,LAST] [--lot LOT]

#include "BatchMode.h"
#include "HostSettings.h"
#include "HostShell.h"
#include "ModuleCatalog.h"
#include "ReportEngine.h"
#include "ShellApplication.h"
#include "TForm.h"
#include "THostApplication.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

namespace {

struct Options {
  QString settings;
  QString modules;
  QString output;
  int loads = 2;
  int opens = 3;
  QString firstProduct = QStringLiteral("1.01.001");
  QString lastProduct = QStringLiteral("9.99.999");
  QString lot;
};

bool parse(const QStringList& arguments, Options* options, QString* error) {
  QCommandLineParser parser;
  parser.addOptions({{QStringLiteral("settings"), QStringLiteral("host settings"), QStringLiteral("file")},
                     {QStringLiteral("modules"), QStringLiteral("module registry"), QStringLiteral("file")},
                     {QStringLiteral("output"), QStringLiteral("folder for the reports"), QStringLiteral("dir")},
                     {QStringLiteral("loads"), QStringLiteral("module loads"), QStringLiteral("n")},
                     {QStringLiteral("opens"), QStringLiteral("screen openings per load"), QStringLiteral("n")},
                     {QStringLiteral("products"), QStringLiteral("product range"), QStringLiteral("first,last")},
                     {QStringLiteral("lot"), QStringLiteral("a lot of branch 0001"), QStringLiteral("lot")}});
  if (!parser.parse(arguments)) {
    *error = parser.errorText();
    return false;
  }
  options->settings = parser.value(QStringLiteral("settings"));
  options->modules = parser.value(QStringLiteral("modules"));
  options->output = parser.value(QStringLiteral("output"));
  if (options->settings.isEmpty() || options->modules.isEmpty() || options->output.isEmpty()) {
    *error = QStringLiteral("--settings, --modules and --output are required");
    return false;
  }
  bool ok = true;
  if (parser.isSet(QStringLiteral("loads"))) options->loads = parser.value(QStringLiteral("loads")).toInt(&ok);
  if (ok && parser.isSet(QStringLiteral("opens"))) options->opens = parser.value(QStringLiteral("opens")).toInt(&ok);
  if (!ok || options->loads < 1 || options->opens < 1) {
    *error = QStringLiteral("--loads and --opens take a positive number");
    return false;
  }
  if (parser.isSet(QStringLiteral("products"))) {
    const QStringList range = parser.value(QStringLiteral("products")).split(u',');
    if (range.size() != 2) {
      *error = QStringLiteral("--products takes FIRST,LAST");
      return false;
    }
    options->firstProduct = range.at(0);
    options->lastProduct = range.at(1);
  }
  options->lot = parser.value(QStringLiteral("lot"));
  return true;
}

// Every report of the screen once per round, each with the filters it asks for.
std::vector<BatchJob> jobsOf(const Options& o, int round) {
  using Setting = QPair<QString, QString>;
  const QList<Setting> products{{QStringLiteral("rbtLista"), QStringLiteral("1")},
                                {QStringLiteral("btnFilial"), QStringLiteral("0001")},
                                {QStringLiteral("medProdIni"), o.firstProduct},
                                {QStringLiteral("medProdFin"), o.lastProduct}};
  const QList<Setting> period{{QStringLiteral("depDtIni"), QStringLiteral("01/01/2020")},
                              {QStringLiteral("depDtFin"), QStringLiteral("31/12/2030")}};
  QList<Setting> loss = products;
  if (!o.lot.isEmpty()) loss.append({QStringLiteral("medNrLoteEstq"), o.lot});
  QList<Setting> abc = period + products;
  abc.append(
      {{QStringLiteral("depConIni"), QStringLiteral("01/01/2020")}, {QStringLiteral("depConFin"), QStringLiteral("31/12/2030")}});

  const QString out = QDir(o.output).filePath(QStringLiteral("round%1-").arg(round));
  return {
      {QStringLiteral("MAV71400"), loss, QStringLiteral("Consumo x Perda na Produção"), out + QStringLiteral("perda.pdf")},
      {QStringLiteral("MAV71400"), period + products, QStringLiteral("Consumo de Matéria Prima por Filial"),
       out + QStringLiteral("filial.csv")},
      {QStringLiteral("MAV71400"), period + products, QStringLiteral("Consumo de Matéria Prima por Ordem de Produção"),
       out + QStringLiteral("op.xlsx")},
      {QStringLiteral("MAV71400"), abc, QStringLiteral("Curva ABC de Consumo na Produção"), out + QStringLiteral("abc.pdf")},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ShellApplication app(argc, argv);
  Options options;
  QString error;
  if (!parse(app.arguments(), &options, &error)) {
    QTextStream(stderr) << "screen_cycle: " << error << "\n";
    return 2;
  }
  HostSettings::setPath(options.settings);
  ReportEngine::install();

  int round = 0;
  for (int load = 0; load < options.loads; ++load) {
    HostShell shell(ModuleCatalog::read(options.modules));
    for (int open = 0; open < options.opens; ++open, ++round) {
      for (const BatchJob& job : jobsOf(options, round)) {
        const int rc = job.run(shell);
        // Closed as a person closes it: the host keeps the instance, and the next IniProc shows
        // it again. The forms go for good when the module is unloaded.
        for (TForm* form : Application().forms()) form->close();
        QCoreApplication::processEvents();
        if (rc != 0) {
          QTextStream(stderr) << "screen_cycle: \"" << job.report << "\" failed in round " << round << " (exit " << rc << ")\n";
          return 1;
        }
      }
    }
    shell.shutdown();  // finalizes and unloads the module
  }
  QTextStream(stdout) << "screen_cycle: " << round << " rounds over " << options.loads << " module loads\n";
  return 0;
}
