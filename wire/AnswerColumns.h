#pragma once

#include "DataPacket.h"

#include <QStringList>

#include <array>
#include <span>

// The columns of the production reports' remote answers, declared once: the application server
// builds its answers from them, the screen declares its client data sets from them, and the
// reports and the tests read them from here. Names are the platform's, fixed by the screen.
struct AnswerColumn {
  const char* name;
  FieldKind kind;
  int size;  // characters, for strings; 0 elsewhere
};

namespace AnswerColumns {

// GetCurvaQtde: one row per branch and product of the ABC curve (cdsCurvaQtde).
inline constexpr std::array<AnswerColumn, 12> curve{{
    {"CDFILIAL", FieldKind::String, 4},
    {"NMFILIAL", FieldKind::String, 30},
    {"NMPRODUTO", FieldKind::String, 50},
    {"CDARVPROD", FieldKind::String, 20},
    {"TOTAL", FieldKind::Float, 0},
    {"TOTALGERAL", FieldKind::Float, 0},
    {"PERCENTUAL", FieldKind::Float, 0},
    {"DTOPINI", FieldKind::DateTime, 0},
    {"DTOPFIM", FieldKind::DateTime, 0},
    {"SGUNIDADE", FieldKind::String, 10},
    {"CUSTO", FieldKind::Float, 0},
    {"NMCURVA", FieldKind::String, 50},
}};

// GetLote: one row per stock lot and sub-lot of the chosen branches (cdsLote).
inline constexpr std::array<AnswerColumn, 3> lot{{
    {"NRLOTEESTQ", FieldKind::String, 20},
    {"NRSUBLOTE", FieldKind::String, 4},
    {"CDFILIAL", FieldKind::String, 4},
}};

// A packet with these columns and no row.
DataPacket emptyPacket(std::span<const AnswerColumn> columns);

// The column names in order.
QStringList names(std::span<const AnswerColumn> columns);

}  // namespace AnswerColumns
