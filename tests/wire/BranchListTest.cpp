/*
 * Checks that a comma-separated list of branch codes is split into its texts and joined again,
 * with stray blanks, commas and repeats among the inputs.
 */
#include "BranchList.h"

#include <gtest/gtest.h>

TEST(BranchList, ParsesTheListDialogFormat) {
  struct Case {
    QString text;
    QStringList codes;
  };
  const std::vector<Case> cases{
      {"", {}},
      {"0001", {"0001"}},
      {"0001,0003", {"0001", "0003"}},
      {" 0001 , 0003 ", {"0001", "0003"}},
      {",0001,,0002,", {"0001", "0002"}},
      {" , ", {}},
      {"0001,0001", {"0001", "0001"}},
  };
  // Blank items vanish but repeats stay: ",0001,,0002," gives two codes.
  for (const Case& c : cases) EXPECT_EQ(BranchList::parse(c.text), c.codes) << c.text.toStdString();
  EXPECT_EQ(BranchList::format({"0001", "0003"}), QStringLiteral("0001,0003"));
  EXPECT_EQ(BranchList::parse(BranchList::format({"0002", "0004"})), QStringList({"0002", "0004"}));
}
