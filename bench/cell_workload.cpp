// Writes the cell-operation benchmark workload with libxlsxwriter (a writer independent of ours):
// N workbooks of ROWS data rows x 10 columns under one header row, with the texts cleaning is for
// (blanks around and doubled, full-width digits and letters, numbers stored as text with
// thousands separators and currency signs) and a comma-separated "Addr" column to split.
//
//   cell_workload DIR N ROWS      -> DIR/book_001.xlsx ...
//
// Fixed seed: two runs write the same cells. Prints "cells=N" on success.

#include "WorkloadRandom.h"

#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char *const KNames[] = {"王伟", "李娜", "张敏", "刘洋", "陈静", "杨磊", "黄丽", "赵强", "吴军", "周杰"};
const char *const KCities[] = {"北京", "上海", "广州", "深圳", "杭州", "成都", "武汉", "西安"};
const char *const KWords[] = {"alpha", "beta", "gamma", "delta", "omega", "sigma"};
const char *const KWide[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: cell_workload DIR N ROWS\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int books = std::atoi(argv[2]);
  const int rows = std::atoi(argv[3]);
  TWorkloadRandom random(20261212);
  long long cells = 0;
  const char *headers[] = {"Name", "Addr", "Amount", "City", "Code", "Note", "Qty", "Price", "Tag", "Memo"};
  for (int b = 1; b <= books; ++b) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/book_%03d.xlsx", dir.c_str(), b);
    lxw_workbook *book = workbook_new(path);
    lxw_worksheet *ws = workbook_add_worksheet(book, "Data");
    for (int c = 0; c < 10; ++c)
      worksheet_write_string(ws, 0, lxw_col_t(c), headers[c], nullptr);
    for (int r = 1; r <= rows; ++r) {
      std::string name = "  ";
      name += KNames[random.Below(10)];
      name += "  ";
      std::string addr = std::string(KCities[random.Below(8)]) + "," + KWords[random.Below(6)] + "," + std::to_string(random.Below(999));
      std::string amount = (random.Below(2) ? "¥" : "$") + std::to_string(random.Below(9) + 1) + "," +
                           std::to_string(100 + random.Below(900)) + "." + std::to_string(10 + random.Below(90));
      std::string code = std::string(KWide[random.Below(10)]) + KWide[random.Below(10)] + KWide[random.Below(10)];
      std::string note = std::string(KWords[random.Below(6)]) + "   " + KWords[random.Below(6)] + " ";
      worksheet_write_string(ws, lxw_row_t(r), 0, name.c_str(), nullptr);
      worksheet_write_string(ws, lxw_row_t(r), 1, addr.c_str(), nullptr);
      worksheet_write_string(ws, lxw_row_t(r), 2, amount.c_str(), nullptr);
      worksheet_write_string(ws, lxw_row_t(r), 3, KCities[random.Below(8)], nullptr);
      worksheet_write_string(ws, lxw_row_t(r), 4, code.c_str(), nullptr);
      worksheet_write_string(ws, lxw_row_t(r), 5, note.c_str(), nullptr);
      worksheet_write_number(ws, lxw_row_t(r), 6, random.Below(1000), nullptr);
      worksheet_write_string(ws, lxw_row_t(r), 7, (" " + std::to_string(random.Below(100000))).c_str(), nullptr);
      worksheet_write_string(ws, lxw_row_t(r), 8, KWords[random.Below(6)], nullptr);
      worksheet_write_number(ws, lxw_row_t(r), 9, random.Unit() * 1000, nullptr);
      cells += 10;
    }
    if (workbook_close(book) != LXW_NO_ERROR) {
      std::fprintf(stderr, "cannot write %s\n", path);
      return 1;
    }
  }
  std::printf("cells=%lld\n", cells + 10LL * books);
  return 0;
}
