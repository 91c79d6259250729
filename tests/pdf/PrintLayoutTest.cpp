#include "pdf/PrintLayout.h"
#include "sheet/Workbook.h"

#include <gtest/gtest.h>
