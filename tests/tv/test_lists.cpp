/*
** List boxes and collections: the sorted string collection's order and
** refusal of duplicates, and a sorted list box whose focus moves by keys,
** the mouse, the scroll bar and typing, always through focusItemNum, with
** an override that clamps the numbers as an application does.
*/
#include "fixture.h"

#include <cstring>

namespace {

class TvLists : public TvTest {};

TEST(TvStringCollection, KeepsByteOrderWithoutDuplicates)
{
    TStringCollection c(10, 5);
    EXPECT_EQ(c.limit(), 10);
    EXPECT_EQ(c.delta(), 5);
    const char *in[] = {"beta", "Alpha", "alpha", "beta", "b", "Zulu", "a - 10",
                        "a - 9", "", "beta"};
    int refused = 0;
    for (const char *s : in)
        refused += c.insert(newStr(s)) < 0;
    EXPECT_EQ(refused, 2);
    std::vector<std::string> got;
    for (int i = 0; i < c.getCount(); i++)
        got.push_back(c.at(i));
    EXPECT_EQ(got, (std::vector<std::string>{"", "Alpha", "Zulu", "a - 10", "a - 9",
                                             "alpha", "b", "beta"}));
    /* Past the first limit it has grown by its delta. */
    for (int i = 0; i < 20; i++)
        c.insert(newStr(("x" + std::to_string(i)).c_str()));
    EXPECT_EQ(c.getCount(), 28);
    EXPECT_EQ(c.limit(), 30);

    ccIndex at;
    EXPECT_TRUE(c.search("b", at));
    EXPECT_EQ(at, 6);
    EXPECT_FALSE(c.search("ba", at));
    EXPECT_EQ(at, 7);                   /* where it would go */
    EXPECT_EQ(c.indexOf("nope"), -1);

    char *taken = c.remove("Zulu");
    ASSERT_NE(taken, nullptr);
    EXPECT_STREQ(taken, "Zulu");
    delete[] taken;
    EXPECT_TRUE(c.free("alpha"));
    EXPECT_FALSE(c.free("alpha"));
    EXPECT_EQ(c.getCount(), 26);
    EXPECT_EQ(c.at(26), nullptr);
    c.freeAll();
    EXPECT_EQ(c.getCount(), 0);
}

/* The application's kind of list: clamps the number, notes the text of
** the item focused, then lets the framework move the focus. */
class TClampedList : public TSortedListBox {
public:
    using TSortedListBox::TSortedListBox;
    void focusItemNum(int item) override
    {
        calls.push_back(item);
        if (item < 0)
            item = 0;
        else if (item >= range)
            item = range - 1;
        if (range > 0)
            selection = list()->at(item);
        TSortedListBox::focusItemNum(item);
    }
    std::vector<int> calls;
    std::string selection;
};

struct ListFixture {
    TTestApp app;
    TClampedList *list;
    TScrollBar *bar;
    TStringCollection *items;

    ListFixture()
    {
        TDialog *d = new TDialog(TRect(2, 1, 40, 14), "Schemas");
        bar = new TScrollBar(TRect(27, 3, 28, 11));
        d->insert(bar);
        list = new TClampedList(TRect(2, 3, 27, 11), 1, bar);
        d->insert(list);
        d->insert(new TLabel(TRect(2, 2, 12, 3), "~I~tems", list));
        d->insert(new TButton(TRect(29, 3, 37, 5), "~D~elete", 123, bfNormal));
        items = new TStringCollection(10, 5);
        for (int i = 1; i <= 12; i++) {
            char s[32];
            snprintf(s, sizeof s, "%s - %d", i % 2 ? "Sales" : "Orders", i);
            items->insert(newStr(s));
        }
        list->newList(items);
        app.deskTop->insert(d);
    }
    ~ListFixture() { delete items; }
};

TEST_F(TvLists, NewListFocusesTheFirstItemThroughFocusItemNum)
{
    ListFixture f;
    EXPECT_EQ(f.list->calls, std::vector<int>{0});
    EXPECT_EQ(f.list->selection, "Orders - 10");
    EXPECT_EQ(f.list->range, 12);
}

TEST_F(TvLists, KeysMoveTheFocusAndClampAtBothEnds)
{
    struct Case {
        const char *name;
        std::vector<ushort> keys;
        std::vector<int> calls;       /* after the initial 0 */
        int focused;
    } cases[] = {
        {"Up on the first", {kbUp}, {-1}, 0},
        {"Down, Down", {kbDown, kbDown}, {1, 2}, 2},
        {"End, Down on the last", {kbEnd, kbDown}, {11, 12}, 11},
        {"PgDn past the end", {kbPgDn, kbPgDn}, {8, 16}, 11},
        {"PgUp before the start", {kbDown, kbPgUp}, {1, -7}, 0},
        {"Home", {kbEnd, kbHome}, {11, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListFixture f;
        f.list->calls.clear();
        for (ushort k : c.keys)
            term->key(k);
        f.app.runPending();
        EXPECT_EQ(f.list->calls, c.calls);
        EXPECT_EQ(f.list->focused, c.focused);
        EXPECT_EQ(f.list->selection, f.items->at(c.focused));
        EXPECT_EQ(f.bar->value, c.focused);
    }
}

TEST_F(TvLists, ScreenShowsTheFocusedItemAndScrolls)
{
    ListFixture f;
    f.app.runPending();
    TPoint first = term->find("Orders - 10");
    TPoint second = term->find("Orders - 12");
    ASSERT_EQ(first.y, 5);
    EXPECT_NE(term->attrAt(first.x, first.y), term->attrAt(second.x, second.y));
    EXPECT_TRUE(rowHas(12, "Sales - 11"));         /* the eighth and last row */
    EXPECT_EQ(term->find("Sales - 3").y, -1);

    term->key(kbEnd);
    f.app.runPending();
    EXPECT_EQ(term->find("Sales - 9").y, 12);       /* the last item at the bottom */
    EXPECT_EQ(term->find("Orders - 10").y, -1);
    TColorAttr focusedAttr = term->attrAt(term->find("Sales - 9").x, 12);
    EXPECT_NE(focusedAttr, term->attrAt(term->find("Sales - 7").x, 11));
}

TEST_F(TvLists, MouseClicksFocusAndBelowTheLastPassesItsNumber)
{
    ListFixture f;
    f.app.runPending();
    f.list->calls.clear();
    TPoint origin = f.list->makeGlobal({0, 0});
    term->click(origin.x + 3, origin.y + 2);
    f.app.runPending();
    EXPECT_EQ(f.list->calls, std::vector<int>{2});
    EXPECT_EQ(f.list->selection, "Orders - 2");

    /* A short list: a click below its last item. */
    TStringCollection *few = new TStringCollection(10, 5);
    for (const char *s : {"a - 1", "b - 2", "c - 3"})
        few->insert(newStr(s));
    f.list->newList(few);
    f.items = few;            /* newList destroyed the old collection */
    f.list->calls.clear();
    term->click(origin.x + 3, origin.y + 6);
    f.app.runPending();
    EXPECT_EQ(f.list->calls, std::vector<int>{6});
    EXPECT_EQ(f.list->focused, 2);
    EXPECT_EQ(f.list->selection, "c - 3");

    /* The scroll bar's arrows step the focus, through the same call. */
    f.list->calls.clear();
    TPoint up = f.bar->makeGlobal({0, 0});
    term->click(up.x, up.y);
    f.app.runPending();
    EXPECT_EQ(f.list->calls, std::vector<int>{1});
    EXPECT_EQ(f.list->selection, "b - 2");
}

TEST_F(TvLists, TypingSearchesThroughFocusItemNum)
{
    struct Case {
        const char *typed;
        const char *selection;
    } cases[] = {
        {"S", "Sales - 1"},
        {"Sales - 5", "Sales - 5"},
        {"sales - 7", "Sales - 7"},        /* any case when no exact match */
        {"Ordx", "Orders - 10"},           /* a letter that matches nothing stays out */
        {"O\bS", "Sales - 1"},             /* Backspace takes a letter back */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        ListFixture f;
        f.list->calls.clear();
        for (const char *p = c.typed; *p; p++)
            term->key(*p == '\b' ? (ushort)kbBack : (ushort)(unsigned char)*p);
        f.app.runPending();
        EXPECT_EQ(f.list->selection, c.selection);
        EXPECT_FALSE(f.list->calls.empty());
        EXPECT_TRUE(f.app.commands.empty());      /* the button's letter was typed */
    }
}

TEST_F(TvLists, EmptyListShowsItAndFocusesNothing)
{
    ListFixture f;
    f.list->newList(new TStringCollection(10, 5));
    f.items = f.list->list();
    f.list->calls.clear();
    term->keys({kbDown, 'x'});
    f.app.runPending();
    EXPECT_EQ(f.list->range, 0);
    EXPECT_EQ(f.list->selection, "Orders - 10");   /* untouched: no item to take */
    EXPECT_TRUE(rowHas(5, "<empty>"));
}

} // namespace
