#pragma once
// Errors of the editing operations on a workbook: a sheet name Excel would refuse, and an edit that
// cannot be done (content pushed off the grid, a protected sheet, part of an array formula).

#include "core/Errors.h"

class TSheetNameError : public TTabulyxError {
public:
  using TTabulyxError::TTabulyxError;
  const char *ClassName() const override { return "TSheetNameError"; }
};

class TSheetEditError : public TTabulyxError {
public:
  using TTabulyxError::TTabulyxError;
  const char *ClassName() const override { return "TSheetEditError"; }
};
