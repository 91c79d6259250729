// Writes the sheet merge benchmark workload with libxlsxwriter (independent of our writer):
// N workbooks (default 300) of 3-5 sheets holding about 10,000 data rows per workbook, one
// header row, columns drawn from eight headers in an order that changes per sheet, some sheets
// lacking a column, numbers, texts and dates.
//
//   merge_workload DIR [N]
//
// Fixed seed: two runs write the same cells. Prints "books=N rows=R cells=C" on success.

#include "WorkloadRandom.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char *const KHeaders[] = {"编号", "姓名", "城市", "金额", "日期", "数量", "状态", "备注"};
const char *const KNames[] = {"王伟", "李芳", "张娜", "刘敏", "陈静", "杨丽", "黄强", "赵磊", "吴军", "周洋"};
const char *const KCities[] = {"北京", "上海", "广州", "深圳", "杭州", "南京", "成都", "武汉"};
const char *const KStates[] = {"已完成", "待处理", "已取消", "审核中"};

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: merge_workload DIR [N]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int books = argc > 2 ? std::atoi(argv[2]) : 300;
  TWorkloadRandom random(20261212);
  long long rows = 0, cells = 0;
  for (int b = 0; b < books; ++b) {
    char name[64];
    std::snprintf(name, sizeof name, "/book%03d.xlsx", b);
    lxw_workbook *book = workbook_new((dir + name).c_str());
    if (!book)
      return 1;
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_format *money = workbook_add_format(book);
    format_set_num_format(money, "#,##0.00");
    const int sheets = 3 + random.Below(3);
    const int perSheet = 10000 / sheets;
    for (int s = 0; s < sheets; ++s) {
      char sheetName[32];
      std::snprintf(sheetName, sizeof sheetName, "%d月", s + 1);
      lxw_worksheet *ws = workbook_add_worksheet(book, sheetName);
      std::vector<int> cols = {0, 1, 2, 3, 4, 5, 6, 7};
      for (int i = 7; i > 0; --i)
        std::swap(cols[size_t(i)], cols[size_t(random.Below(i + 1))]);
      if (random.Below(3) == 0)
        cols.pop_back(); // a sheet without one of the columns
      for (size_t c = 0; c < cols.size(); ++c, ++cells)
        worksheet_write_string(ws, 0, lxw_col_t(c), KHeaders[cols[c]], nullptr);
      for (int r = 1; r <= perSheet; ++r, ++rows) {
        for (size_t c = 0; c < cols.size(); ++c) {
          const lxw_row_t row = lxw_row_t(r);
          const lxw_col_t col = lxw_col_t(c);
          ++cells;
          switch (cols[c]) {
          case 0: worksheet_write_number(ws, row, col, b * 100000 + s * 10000 + r, nullptr); break;
          case 1: worksheet_write_string(ws, row, col, KNames[random.Below(10)], nullptr); break;
          case 2: worksheet_write_string(ws, row, col, KCities[random.Below(8)], nullptr); break;
          case 3: worksheet_write_number(ws, row, col, random.Below(1000000) / 100.0, money); break;
          case 4: worksheet_write_number(ws, row, col, 44000 + random.Below(1500), date); break;
          case 5: worksheet_write_number(ws, row, col, 1 + random.Below(500), nullptr); break;
          case 6: worksheet_write_string(ws, row, col, KStates[random.Below(4)], nullptr); break;
          default:
            if (random.Below(4) == 0)
              worksheet_write_string(ws, row, col, "加急", nullptr);
            else
              --cells;
          }
        }
      }
    }
    if (workbook_close(book) != LXW_NO_ERROR)
      return 1;
  }
  std::printf("books=%d rows=%lld cells=%lld\n", books, rows, cells);
  return 0;
}
