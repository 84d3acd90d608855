// SPDX-License-Identifier: MIT
// The model against the hand-written tables that the core and the plug-ins
// are held to: if the two disagree, one of them misreads the rules.
#include "model.h"

#include <gtest/gtest.h>

#include <string_view>

#include "cases.h"
#include "checks.h"

namespace pelkam::test {
namespace {

TEST(Model, FixedOrderTables) {
  CheckUtf16ToUtf8Table(&model::Utf16BEToUtf8, Order::BigEndian);
  CheckUtf16ToUtf8Table(&model::Utf16LEToUtf8, Order::LittleEndian);
  CheckUtf8ToUtf16Table(&model::Utf8ToUtf16BE, Order::BigEndian);
  CheckUtf8ToUtf16Table(&model::Utf8ToUtf16LE, Order::LittleEndian);
}

TEST(Model, ByteOrderMarkTables) {
  for (const Case& c : kUtf16WithMarkToUtf8Cases) CheckCase(&model::Utf16ToUtf8, c);
  for (const Case& c : kUtf8ToUtf16WithMarkCases) CheckCase(&model::Utf8ToUtf16, c);
}

TEST(Model, ReadsOnlyTheCountWhenNothingCanBeConverted) {
  for (const model::Export& e : model::kExports) {
    CheckReadsOnlyTheCount(e.model, 0);
    if (e.toUtf8) CheckReadsOnlyTheCount(e.model, 1);
  }
}

TEST(Model, TableListsEachExportOnce) {
  ASSERT_EQ(model::kExports.size(), 6u);
  for (size_t i = 0; i < model::kExports.size(); ++i) {
    for (size_t j = i + 1; j < model::kExports.size(); ++j) {
      const model::Export& a = model::kExports[i];
      const model::Export& b = model::kExports[j];
      EXPECT_FALSE(std::string_view(a.charset) == b.charset && a.toUtf8 == b.toUtf8);
      EXPECT_NE(a.model, b.model);
    }
  }
}

}  // namespace
}  // namespace pelkam::test
