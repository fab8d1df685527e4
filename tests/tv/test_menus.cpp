/*
** Menus and the status line through the in-memory terminal: opening
** submenus by Alt letters, F10 and the mouse, moving with the arrows,
** choosing with Enter, hot letters and clicks, closing with Esc, greyed
** disabled items that cannot be chosen, shortcut keys and status keys.
*/
#include "fixture.h"

namespace {

class TvMenu : public TvTest {};

/* A row of the open Database box, e.g. " Flush ", is on row 3. */
const int flushRow = 3;

TEST_F(TvMenu, KeyboardPathsChooseTheirItem)
{
    struct Case {
        const char *name;
        std::vector<ushort> keys;
        ushort expected;
    } cases[] = {
        {"Alt letter, Down, Enter", {kbAltD, kbDown, kbEnter}, cmFlush},
        {"Alt letter, hot letter", {kbAltD, 'g'}, cmGenerate},
        {"Alt letter of the box's item", {kbAltD, kbAltA}, cmAbout},
        {"F10, Enter, Enter", {kbF10, kbEnter, kbEnter}, cmDelete},
        {"F10, Right, Down, Enter", {kbF10, kbRight, kbDown, kbEnter}, cmSchema},
        {"F10, Left wraps to the last", {kbF10, kbLeft, kbEnter, kbEnter}, cmExport},
        {"Right in an open box", {kbAltD, kbRight, kbEnter}, cmSchema},
        {"Left in an open box", {kbAltI, kbLeft, kbEnter}, cmDelete},
        {"Up wraps to Exit's neighbour", {kbAltD, kbUp, kbUp, kbEnter}, cmAbout},
        {"Another submenu's Alt letter", {kbAltD, kbAltE, kbEnter}, cmExport},
        {"Esc twice leaves", {kbAltD, kbEsc, kbEsc}, 0},
        {"F10 while open closes", {kbAltD, kbF10}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTestApp app;
        for (ushort k : c.keys)
            term->key(k);
        app.runPending();
        std::vector<ushort> want;
        if (c.expected)
            want.push_back(c.expected);
        EXPECT_EQ(app.commands, want);
        EXPECT_FALSE(app.menuBar->active());
        EXPECT_FALSE(rowHas(flushRow, "Flush"));
    }
}

TEST_F(TvMenu, OpenSubmenuShowsItemsSeparatorsAndShortcut)
{
    TTestApp app;
    term->key(kbAltD);
    term->then([&] {
        EXPECT_TRUE(rowHas(2, "Delete"));
        EXPECT_TRUE(rowHas(flushRow, "Flush"));
        EXPECT_TRUE(rowHas(5, "├"));
        TPoint exitAt = term->find("Exit");
        ASSERT_EQ(exitAt.y, 8);
        EXPECT_TRUE(rowHas(8, "Alt-X"));
        EXPECT_TRUE(rowHas(9, "└"));
        /* The hot letter stands out from the rest of its item. */
        TPoint d = term->find("Delete");
        EXPECT_NE(term->attrAt(d.x, d.y), term->attrAt(d.x + 1, d.y));
        /* The first item is the highlighted one. */
        TPoint f = term->find("Flush");
        EXPECT_NE(term->attrAt(d.x + 1, d.y), term->attrAt(f.x + 1, f.y));
    });
    term->keys({kbEsc, kbEsc});
    app.runPending();
    EXPECT_TRUE(app.commands.empty());
}

TEST_F(TvMenu, DisabledItemsAreGreyedAndCannotBeChosen)
{
    TTestApp app;
    TCommandSet off;
    off += cmFlush;
    TView::disableCommands(off);
    EXPECT_FALSE(TView::commandEnabled(cmFlush));

    term->key(kbAltD);
    term->then([&] {
        TPoint f = term->find("Flush");
        TPoint g = term->find("Generate");
        ASSERT_EQ(f.y, flushRow);
        /* Greyed: its letters, the hot one too, differ from an enabled item. */
        EXPECT_NE(term->attrAt(f.x + 1, f.y), term->attrAt(g.x + 1, g.y));
        EXPECT_EQ(term->attrAt(f.x, f.y), term->attrAt(f.x + 1, f.y));
    });
    term->key('f');                             /* its hot letter highlights it */
    term->key(kbEnter);                         /* Enter on it */
    term->click(4, flushRow);                   /* and a click */
    term->then([&] { EXPECT_TRUE(rowHas(flushRow, "Flush")); });
    term->keys({kbEsc, kbEsc});
    app.runPending();
    EXPECT_TRUE(app.commands.empty());

    /* Enabled again, the same keys choose it. */
    TView::enableCommands(off);
    term->keys({kbAltD, 'f'});
    app.runPending();
    EXPECT_EQ(app.commands, std::vector<ushort>{cmFlush});
}

TEST_F(TvMenu, MouseOpensSubmenusAndChoosesItems)
{
    TTestApp app;
    app.runPending();
    TPoint import = term->find("Import");
    ASSERT_EQ(import.y, 0);
    term->click(import.x, 0);
    term->then([&] { EXPECT_TRUE(rowHas(2, "Schema")); });
    term->click(import.x + 2, 2);
    app.runPending();
    EXPECT_EQ(app.commands, std::vector<ushort>{cmSchema});

    /* A click on another bar item switches, one outside closes. */
    term->click(3, 0);
    term->click(import.x, 0);
    term->then([&] { EXPECT_TRUE(rowHas(2, "Schema")); });
    term->click(60, 15);
    app.runPending();
    EXPECT_EQ(app.commands.size(), 1u);
    EXPECT_FALSE(rowHas(2, "Schema"));
}

TEST_F(TvMenu, ShortcutAndStatusLineKeysQuit)
{
    struct Case {
        const char *name;
        std::function<void(TMemoryBackend &)> input;
    } cases[] = {
        {"Alt-X", [](TMemoryBackend &t) { t.key(kbAltX); }},
        {"Exit item", [](TMemoryBackend &t) { t.keys({kbAltD, 'x'}); }},
        {"status line click", [](TMemoryBackend &t) {
             TPoint p = t.find("Alt-X Exit");
             t.click(p.x + 2, p.y);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTestApp app;
        app.runPending();
        ASSERT_EQ(term->find("Alt-X Exit").y, 24);
        c.input(*term);
        app.run();
        EXPECT_EQ(app.endState, cmQuit);
    }
}

TEST_F(TvMenu, DisabledStatusCommandIsGreyedAndIgnored)
{
    TTestApp app;
    TView::disableCommand(cmQuit);
    term->key(kbAltX);
    app.runPending();
    EXPECT_EQ(app.endState, 0);
    TPoint f10 = term->find("F10 Menu");
    TPoint altx = term->find("Alt-X Exit");
    EXPECT_NE(term->attrAt(f10.x + 4, 24), term->attrAt(altx.x + 6, 24));
}

TEST_F(TvMenu, F10HighlightsTheBarWithoutOpening)
{
    TTestApp app;
    app.runPending();
    TPoint db = term->find("Database");
    TColorAttr rest = term->attrAt(db.x + 1, 0);
    term->key(kbF10);
    term->then([&] {
        EXPECT_TRUE(app.menuBar->active());
        EXPECT_NE(term->attrAt(db.x + 1, 0), rest);
        EXPECT_FALSE(rowHas(2, "Delete"));
    });
    term->key(kbEsc);
    app.runPending();
    EXPECT_EQ(term->attrAt(db.x + 1, 0), rest);
}

} // namespace
