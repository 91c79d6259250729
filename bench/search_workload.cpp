// Writes the search benchmark workload with libxlsxwriter, a writer independent of ours: COUNT
// workbooks of one sheet with 10,000 rows x 10 columns (a header row on top) of names, cities,
// order texts, amounts, quantities, dates and codes. The keyword "KW7391" sits in about 1 % of
// the cells: in the remark column of one row in ten, as part of a longer text.
//
//   search_workload DIR [COUNT]      COUNT defaults to 100
//
// Everything is derived from a fixed seed, so two runs write the same cells. Prints
// "cells=N hits=M" (non-empty cells written, cells holding the keyword).

#include "WorkloadRandom.h"

#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

const char *const KSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周"};
const char *const KGiven[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "建华", "桂英"};
const char *const KCities[] = {"北京", "上海", "广州", "深圳", "杭州", "南京", "成都", "武汉", "Dalian", "Harbin"};
const char *const KWords[] = {"订单", "发货", "退款", "审核", "已完成", "待处理", "客户", "供应商",
                              "合同", "付款", "invoice", "shipment", "pending", "approved"};
constexpr int KRows = 10000, KCols = 10;

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: search_workload DIR [COUNT]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int count = argc > 2 ? std::atoi(argv[2]) : 100;
  TWorkloadRandom rnd(7391);
  long long cells = 0, hits = 0;
  const char *const headers[KCols] = {"编号", "客户", "城市", "摘要", "金额", "数量", "日期", "单号", "状态", "备注"};
  for (int b = 0; b < count; ++b) {
    char name[64];
    std::snprintf(name, sizeof name, "/book%03d.xlsx", b);
    lxw_workbook *wb = workbook_new((dir + name).c_str());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "订单");
    lxw_format *money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy/m/d");
    for (int c = 0; c < KCols; ++c) worksheet_write_string(ws, 0, lxw_col_t(c), headers[c], nullptr);
    cells += KCols;
    for (int r = 1; r <= KRows; ++r) {
      std::string person = std::string(KSurnames[rnd.Below(int(std::size(KSurnames)))]) +
                           KGiven[rnd.Below(int(std::size(KGiven)))];
      std::string summary = std::string(KWords[rnd.Below(int(std::size(KWords)))]) + " " +
                            KWords[rnd.Below(int(std::size(KWords)))];
      char code[32];
      std::snprintf(code, sizeof code, "P-%06d", rnd.Below(1000000));
      std::string remark = std::string(KWords[rnd.Below(int(std::size(KWords)))]) + " 第" +
                           std::to_string(rnd.Below(500)) + "批";
      if (rnd.Below(10) == 0) {
        remark += " KW7391 跟进";
        ++hits;
      }
      worksheet_write_number(ws, lxw_row_t(r), 0, r, nullptr);
      worksheet_write_string(ws, lxw_row_t(r), 1, person.c_str(), nullptr);
      worksheet_write_string(ws, lxw_row_t(r), 2, KCities[rnd.Below(int(std::size(KCities)))], nullptr);
      worksheet_write_string(ws, lxw_row_t(r), 3, summary.c_str(), nullptr);
      worksheet_write_number(ws, lxw_row_t(r), 4, rnd.Below(10000000) / 100.0, money);
      worksheet_write_number(ws, lxw_row_t(r), 5, rnd.Below(1000), nullptr);
      worksheet_write_number(ws, lxw_row_t(r), 6, 43831 + rnd.Below(1500), date);
      worksheet_write_string(ws, lxw_row_t(r), 7, code, nullptr);
      worksheet_write_string(ws, lxw_row_t(r), 8, rnd.Below(3) ? "已完成" : "待处理", nullptr);
      worksheet_write_string(ws, lxw_row_t(r), 9, remark.c_str(), nullptr);
      cells += KCols;
    }
    if (workbook_close(wb) != LXW_NO_ERROR) {
      std::fprintf(stderr, "cannot write %s%s\n", dir.c_str(), name);
      return 1;
    }
  }
  std::printf("cells=%lld hits=%lld\n", cells, hits);
  return 0;
}
