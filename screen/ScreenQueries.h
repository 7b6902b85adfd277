#pragma once

#include "TADOIBQuery.h"
#include "TDataSource.h"

#include <QString>

#include <memory>

// The three look-up queries of the production raw-material screen, declared once: their texts
// line by line as the screen's definition holds them, one per dialect, and their fields. The
// screen builds its queries from here, and so do the tests and the benchmarks that run them.
namespace ScreenQueries {

// Fills a query with the screen's texts and fields; the fields are named after the query
// (qryFilialCDFILIAL), and a list query shows its rows through the given data source.
void declareFilial(TADOIBQuery& q, TDataSource* shownThrough);
void declarePesqProd(TADOIBQuery& q, TDataSource* shownThrough);
void declareValidProd(TADOIBQuery& q);

// Free-standing queries on a connection, each with its data source (dtsFilial, dtsPesqProd) as
// a child, as the tests and the benchmarks use them. mask is the product tree's edit mask.
std::unique_ptr<TADOIBQuery> qryFilial(const QString& connection);
std::unique_ptr<TADOIBQuery> qryPesqProd(const QString& connection, const QString& mask);
std::unique_ptr<TADOIBQuery> qryValidProd(const QString& connection);

}  // namespace ScreenQueries
