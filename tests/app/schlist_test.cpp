/*
** The schema selection dialogs: their layout to the cell, the cascade of
** places, one dialog per title, the broadcasts that keep open lists in
** step, the focus that makes the selection, and the width rule.
*/
#include "scenario.h"

/* The text of n cells from (x, y). */
static std::string cells(int x, int y, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += char(term().charAt(x + i, y));
  return s;
}

/* The application with schema SALES stored and the Export Schema dialog
** open on it. */
static std::unique_ptr<TRepositoryApp> exportDialogOnSales() {
  auto app = startApp();
  generate(*app);
  importSmallSchema(*app, "SALES");
  pick(kbAltE, 's');
  app->runPending();
  return app;
}

APP_SCENARIO(SelectionViews, LayoutCascadeAndOnePerTitle) {
  auto app = exportDialogOnSales();
  /* w = 25 (the item needs 11): the dialog is 43 by 13 at column
  ** 80 - 43 - 1 and desktop row 2, screen row 3. */
  EXPECT_EQ(term().charAt(36, 3), U'╔');
  EXPECT_EQ(term().charAt(78, 3), U'╗');
  EXPECT_EQ(term().charAt(36, 15), U'╚');
  EXPECT_NE(term().rowText(3).find(" Export Schema "), std::string::npos);
  EXPECT_EQ(cells(38, 5, 6), " Items");   /* a label draws from a blank */
  EXPECT_EQ(cells(39, 6, 9), "SALES - 1");
  for (int y = 6; y < 14; y++) EXPECT_NE(term().charAt(63, y), U' ') << "scroll bar row " << y;
  EXPECT_NE(cells(65, 6, 11).find("Source"), std::string::npos) << cells(65, 6, 11);
  EXPECT_NE(cells(65, 8, 11).find("Runtime"), std::string::npos) << cells(65, 8, 11);
  EXPECT_EQ(cells(65, 10, 11).find_first_not_of(' '), std::string::npos);
  EXPECT_STREQ(schemaSelection, "SALES - 1");
  EXPECT_EQ(dialogCascade, 2);

  /* The second dialog one column left and one row lower. */
  pick(kbAltM, 'd');
  app->runPending();
  EXPECT_EQ(term().charAt(35, 4), U'╔');
  EXPECT_EQ(term().charAt(77, 4), U'╗');
  EXPECT_NE(term().rowText(4).find(" Delete Schema "), std::string::npos);
  EXPECT_NE(cells(64, 7, 11).find("Delete"), std::string::npos) << cells(64, 7, 11);
  EXPECT_EQ(cells(64, 9, 11).find_first_not_of(' '), std::string::npos);
  ASSERT_EQ(listDialogs().size(), 2u);
  EXPECT_EQ(dialogCascade, 3);

  /* Asking again for an open one changes nothing. */
  pick(kbAltE, 's');
  pick(kbAltM, 'd');
  app->runPending();
  ASSERT_EQ(listDialogs().size(), 2u);
  EXPECT_EQ(dialogCascade, 3);
  EXPECT_EQ(listDialogs()[0]->origin, TPoint(36, 2));

  /* Esc closes the top one; a new one takes its place. */
  term().key(kbEsc);
  app->runPending();
  ASSERT_EQ(listDialogs().size(), 1u);
  EXPECT_EQ(listDialogs()[0]->title, "Export Schema");
  EXPECT_EQ(dialogCascade, 2);
  pick(kbAltM, 'd');
  app->runPending();
  ASSERT_EQ(listDialogs().size(), 2u);
  EXPECT_EQ(listDialogs()[1]->origin, TPoint(35, 3));
  term().keys({kbEsc, kbEsc});
  app->runPending();
  EXPECT_TRUE(listDialogs().empty());
  EXPECT_EQ(dialogCascade, 1);

  /* The close icon closes one the same way, giving its place back. */
  pick(kbAltE, 's');
  pick(kbAltM, 'd');
  app->runPending();
  TPoint icon = listDialogs()[1]->makeGlobal(TPoint(3, 0));
  term().click(icon.x, icon.y);
  app->runPending();
  ASSERT_EQ(listDialogs().size(), 1u);
  EXPECT_EQ(listDialogs()[0]->title, "Export Schema");
  EXPECT_EQ(dialogCascade, 2);
}

APP_SCENARIO(SelectionViews, BroadcastsReachEveryOpenList) {
  auto app = startApp();
  generate(*app);
  EXPECT_EQ(dbm_commit(), 1); /* so the rollback below keeps the tables */
  importSmallSchema(*app, "BETA");
  pick(kbAltE, 's');
  pick(kbAltM, 'd');
  app->runPending();
  importSmallSchema(*app, "ALPHA");
  for (TSchemaListDialog *d : listDialogs())
    EXPECT_EQ(listItems(d), (std::vector<std::string>{"ALPHA - 2", "BETA - 1"})) << d->title;
  EXPECT_STREQ(schemaSelection, "ALPHA - 2");

  /* Delete the selection from the Delete Schema dialog (on top). */
  TSchemaListDialog *del = listDialogs()[1];
  TPoint button = del->makeGlobal(TPoint(del->size.x - 10, 3));
  term().click(button.x, button.y);
  expectBox("Warning", {" Are you sure you want to DELETE ", " the selected SCHEMA?"}, 'y');
  expectBox("Information", {" Schema '2' has been DELETED"});
  app->runPending();
  for (TSchemaListDialog *d : listDialogs())
    EXPECT_EQ(listItems(d), std::vector<std::string>{"BETA - 1"}) << d->title;
  EXPECT_STREQ(schemaSelection, "");

  /* Rolling back closes them all; the next opens at the first place. */
  pick(kbAltM, 'r');
  expectBox("Confirm", {" Rollback Changes to Database ?"}, 'y');
  expectBox("Information", {" ROLLBACK action has been performed"});
  app->runPending();
  EXPECT_TRUE(listDialogs().empty());
  EXPECT_EQ(dialogCascade, 1);
  pick(kbAltM, 'd');
  app->runPending();
  ASSERT_EQ(listDialogs().size(), 1u);
  EXPECT_EQ(listDialogs()[0]->origin, TPoint(80 - 43 - 1, 2));
}

APP_SCENARIO(SelectionViews, FocusMakesTheSelection) {
  auto app = startApp();
  generate(*app);
  for (const char *name : {"ONE", "TWO", "THREE"}) importSmallSchema(*app, name);
  pick(kbAltE, 's');
  app->runPending();
  EXPECT_STREQ(schemaSelection, "ONE - 1");
  /* Sorted: ONE - 1, THREE - 3, TWO - 2. */
  const struct {
    std::vector<ushort> keys;
    const char *selection;
  } steps[] = {
      {{kbUp}, "ONE - 1"},          {{kbDown}, "THREE - 3"}, {{kbDown, kbDown}, "TWO - 2"},
      {{kbHome}, "ONE - 1"},        {{kbEnd}, "TWO - 2"},    {{kbPgUp}, "ONE - 1"},
      {{'T', 'W'}, "TWO - 2"},
  };
  for (const auto &s : steps) {
    for (ushort k : s.keys) term().key(k);
    app->runPending();
    EXPECT_STREQ(schemaSelection, s.selection);
  }
  term().key(kbHome);
  /* A click below the last item focuses the last item. */
  TSchemaListDialog *d = listDialogs()[0];
  TPoint below = d->list->makeGlobal(TPoint(3, 6));
  term().click(below.x, below.y);
  app->runPending();
  EXPECT_STREQ(schemaSelection, "TWO - 2");
}

APP_SCENARIO(SelectionViews, EmptyRepositoryGivesEmptySelection) {
  auto app = startApp();
  generate(*app);
  strcpy(schemaSelection, "left over");
  pick(kbAltE, 's');
  app->runPending();
  EXPECT_STREQ(schemaSelection, "");
  EXPECT_TRUE(listItems(listDialogs()[0]).empty());
  term().key(kbAltS);
  expectBox("Information", {" Unable to complete opetation", " SCHEMA ID = ''"});
  app->runPending();
  /* Delete finds nothing and says nothing after the question. */
  bool boxShown = false;
  pick(kbAltM, 'd');
  app->runPending();
  TSchemaListDialog *del = listDialogs()[1];
  TPoint button = del->makeGlobal(TPoint(del->size.x - 10, 3));
  term().click(button.x, button.y);
  expectBox("Warning", {" the selected SCHEMA?"}, 'y');
  term().onIdle = [&] { boxShown = boxShown || onScreen(" Information "); };
  app->runPending();
  EXPECT_FALSE(boxShown);
}

/* The list is as wide as its longest item ("name - 1") plus 2, within 25
** and 60. */
TEST(SelectionViews, WidthRule) {
  const struct {
    size_t nameLength;
    int w;
  } cases[] = {{5, 25}, {19, 25}, {20, 26}, {30, 36}, {54, 60}, {55, 60}, {60, 60}};
  for (const auto &c : cases) {
    Scenario scenario;
    EXPECT_EQ(scenario.run([&c] {
      auto app = startApp();
      generate(*app);
      importSmallSchema(*app, std::string(c.nameLength, 'N'));
      pick(kbAltE, 's');
      app->runPending();
      ASSERT_EQ(listDialogs().size(), 1u);
      TSchemaListDialog *d = listDialogs()[0];
      EXPECT_EQ(d->size, TPoint(c.w + 18, 13));
      EXPECT_EQ(d->origin, TPoint(80 - (c.w + 18) - 1, 2));
      EXPECT_EQ(d->list->size.x, c.w);
    }), 0) << "name of " << c.nameLength;
  }
}

/* A screen too small for the Export Schema dialog moves it in; once the
** screen has its size back, so has the dialog its place beside the menus,
** and the desktop beneath shows through where it stood meanwhile. */
APP_SCENARIO(SelectionViews, ExportDialogReturnsToItsPlaceAfterAResizeBack) {
  auto app = exportDialogOnSales();
  ASSERT_EQ(term().charAt(36, 3), U'╔');
  const struct {
    int width, height;
    TPoint corner; /* the dialog's top left corner on the screen */
  } sizes[] = {{40, 12, {0, 1}}, {60, 20, {17, 3}}, {80, 25, {36, 3}}};
  for (const auto &s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + " by " + std::to_string(s.height));
    term().resize(s.width, s.height);
    app->runPending();
    EXPECT_EQ(term().charAt(s.corner.x, s.corner.y), U'╔') << term().screenText();
    EXPECT_NE(term().rowText(s.corner.y).find(" Export Schema "), std::string::npos);
  }
  EXPECT_EQ(term().charAt(0, 1), U'░');
  EXPECT_EQ(cells(39, 6, 9), "SALES - 1");
}
