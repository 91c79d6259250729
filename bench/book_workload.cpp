// Writes the workbook-operation benchmark workload with libxlsxwriter (a writer independent of
// ours): formatted sheets as people make them — a bold filled header row with borders, a title
// merged over the columns, column widths, number and date formats, a formula column.
//
//   book_workload books DIR COUNT SHEETS ROWS    COUNT workbooks of SHEETS sheets x ROWS data rows
//   book_workload template OUT.xlsx              a small formatted template (two sheets)
//
// Everything is derived from a fixed seed. Prints "cells=N" on success.

#include "WorkloadRandom.h"

#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

const char *const KNames[] = {"王伟", "李芳", "张娜", "刘敏", "陈静", "杨丽", "黄强", "赵磊", "吴军", "周洋"};
const char *const KCities[] = {"北京", "上海", "广州", "深圳", "杭州", "南京", "成都", "武汉"};
const char *const KHeaders[] = {"编号", "姓名", "城市", "日期", "数量", "单价", "金额", "备注"};
// KCols has to equal the length of KHeaders, because FillSheet reads KHeaders[c] for each c below
// it and gives the last column, 7, the wider width.
constexpr int KCols = 8;

// Format handles are made once per workbook by MakeFormats and shared by every sheet of that
// workbook.
struct TFormats {
  lxw_format *Title, *Header, *Date, *Money, *Plain;
};

TFormats MakeFormats(lxw_workbook *AWb) {
  TFormats f{};
  f.Title = workbook_add_format(AWb);
  format_set_bold(f.Title);
  format_set_font_size(f.Title, 16);
  format_set_align(f.Title, LXW_ALIGN_CENTER);
  f.Header = workbook_add_format(AWb);
  format_set_bold(f.Header);
  format_set_font_color(f.Header, LXW_COLOR_WHITE);
  format_set_bg_color(f.Header, 0x4472C4);
  format_set_border(f.Header, LXW_BORDER_THIN);
  f.Date = workbook_add_format(AWb);
  format_set_num_format(f.Date, "yyyy-mm-dd");
  f.Money = workbook_add_format(AWb);
  format_set_num_format(f.Money, "#,##0.00");
  format_set_italic(f.Money);
  f.Plain = workbook_add_format(AWb);
  format_set_border(f.Plain, LXW_BORDER_HAIR);
  return f;
}

// The sheet gets a title merged over row 0, headers in row 1 and data from row 2. It returns the
// title plus KCols header cells plus 7 cells per data row, and the optional note is not counted.
// ARandom is drawn in a fixed order, so the same seed and call sequence write the same cells.
long long FillSheet(lxw_worksheet *AWs, const TFormats &AF, TWorkloadRandom &ARandom, int ARows, const char *ATitle) {
  long long cells = 0;
  worksheet_merge_range(AWs, 0, 0, 0, KCols - 1, ATitle, AF.Title);
  worksheet_set_row(AWs, 0, 28, nullptr);
  for (int c = 0; c < KCols; ++c) {
    worksheet_write_string(AWs, 1, lxw_col_t(c), KHeaders[c], AF.Header);
    worksheet_set_column(AWs, lxw_col_t(c), lxw_col_t(c), c == 7 ? 24 : 12, nullptr);
  }
  // The merged title counts as one cell.
  cells += 1 + KCols;
  for (int r = 0; r < ARows; ++r) {
    const lxw_row_t row = lxw_row_t(r + 2);
    worksheet_write_number(AWs, row, 0, r + 1, AF.Plain);
    worksheet_write_string(AWs, row, 1, KNames[ARandom.Below(int(std::size(KNames)))], AF.Plain);
    worksheet_write_string(AWs, row, 2, KCities[ARandom.Below(int(std::size(KCities)))], AF.Plain);
    // Dates are serial numbers drawn from a 700-day span starting at 44927, shown through the
    // yyyy-mm-dd format.
    worksheet_write_number(AWs, row, 3, 44927 + ARandom.Below(700), AF.Date);
    const int qty = 1 + ARandom.Below(500);
    // A whole number of cents from 0 to 99999, giving prices from 0.00 to 999.99.
    const double price = double(ARandom.Below(100000)) / 100.0;
    worksheet_write_number(AWs, row, 4, qty, AF.Plain);
    worksheet_write_number(AWs, row, 5, price, AF.Money);
    // Data row r sits at zero-based row r+2, which is sheet row r+3 in A1 terms, so r=0 gives
    // "=E3*F3".
    const std::string formula = "=E" + std::to_string(r + 3) + "*F" + std::to_string(r + 3);
    // The computed qty*price is stored as the cached result, so a reader sees the amount without
    // recalculating.
    worksheet_write_formula_num(AWs, row, 6, formula.c_str(), AF.Money, qty * price);
    // About one row in four gets a note.
    if (ARandom.Below(4) == 0)
      worksheet_write_string(AWs, row, 7, "加急处理", nullptr);
    cells += 7;
  }
  return cells;
}

} // namespace

int main(int argc, char **argv) {
  // One generator serves the whole run, so each book's cells depend on the books and sheets
  // generated before it.
  TWorkloadRandom random(20261212);
  long long cells = 0;
  if (argc == 6 && std::strcmp(argv[1], "books") == 0) {
    // atoi yields 0 for non-numeric text, so a COUNT of 0 writes nothing and prints cells=0.
    const int count = std::atoi(argv[3]), sheets = std::atoi(argv[4]), rows = std::atoi(argv[5]);
    for (int b = 0; b < count; ++b) {
      char path[4096];
      std::snprintf(path, sizeof path, "%s/book%03d.xlsx", argv[2], b + 1);
      lxw_workbook *wb = workbook_new(path);
      const TFormats f = MakeFormats(wb);
      for (int s = 0; s < sheets; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "区域%d", s + 1);
        cells += FillSheet(workbook_add_worksheet(wb, name), f, random, rows, name);
      }
      // A failure stops the run at that book, and books already written stay on disk.
      if (workbook_close(wb) != LXW_NO_ERROR) {
        std::fprintf(stderr, "book_workload: writing %s failed\n", path);
        return 1;
      }
    }
  } else if (argc == 3 && std::strcmp(argv[1], "template") == 0) {
    lxw_workbook *wb = workbook_new(argv[2]);
    const TFormats f = MakeFormats(wb);
    // The template has two sheets, with 20 and 3 data rows.
    cells += FillSheet(workbook_add_worksheet(wb, "填报"), f, random, 20, "月度填报表");
    cells += FillSheet(workbook_add_worksheet(wb, "说明"), f, random, 3, "填写说明");
    if (workbook_close(wb) != LXW_NO_ERROR)
      return 1;
  } else {
    std::fprintf(stderr, "usage: %s books DIR COUNT SHEETS ROWS | template OUT.xlsx\n", argv[0]);
    return 2;
  }
  std::printf("cells=%lld\n", cells);
  return 0;
}
