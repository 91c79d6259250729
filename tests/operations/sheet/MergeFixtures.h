#pragma once
// Workbooks for the sheet merge tests, built with the engine's own writer: sheets as grids of
// cell texts ("" = no cell, "12" = a number, "=1+2|3" = a formula with its cached number).

#include "sheet/Sheet.h"
#include "sheet/Workbook.h"

#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << '"' << AText.toStdString() << '"'; }

struct TSheetFixture {
  QString Name;
  std::vector<QStringList> Rows;
  bool Hidden = false;
};

inline void FillSheet(TSheet &ASheet, const std::vector<QStringList> &ARows) {
  for (int r = 0; r < static_cast<int>(ARows.size()); ++r)
    for (int c = 0; c < ARows[r].size(); ++c) {
      const QString text = ARows[r].at(c);
      if (text.isEmpty())
        continue;
      bool number = false;
      const double value = text.toDouble(&number);
      if (text.startsWith(u'=')) {
        const QStringList parts = text.mid(1).split(u'|');
        ASheet.SetFormula(r, c, parts.at(0), TCellValue::FromNumber(parts.value(1).toDouble()));
      } else if (number) {
        ASheet.SetNumber(r, c, value);
      } else {
        ASheet.SetString(r, c, text);
      }
    }
}

inline void WriteBook(const QString &APath, const std::vector<TSheetFixture> &ASheets) {
  TWorkbook book;
  book.CreateNew();
  for (size_t i = 0; i < ASheets.size(); ++i) {
    TSheet &sheet = i == 0 ? book.Sheet(0) : book.AddSheet(ASheets[i].Name);
    sheet.SetName(ASheets[i].Name);
    if (ASheets[i].Hidden)
      sheet.SetState(TSheetState::ssHidden);
    FillSheet(sheet, ASheets[i].Rows);
  }
  book.SaveToFile(APath);
}

// The used area of a sheet as texts (display texts; "" for empty cells).
inline std::vector<QStringList> ReadGrid(const TSheet &ASheet) {
  std::vector<QStringList> rows;
  const TCellRange area = ASheet.UsedArea();
  for (int r = 0; r <= area.Bottom; ++r) {
    QStringList row;
    for (int c = 0; c <= area.Right; ++c)
      row << (ASheet.IsCellEmpty(r, c) ? QString() : ASheet.DisplayText(r, c));
    rows.push_back(row);
  }
  return rows;
}
