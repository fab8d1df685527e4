/*
** Event routing and modal execution: commands reach the focused view
** chain and broadcasts every view; message() names the view that took an
** event; Tab moves the focus; buttons press by click, key and hot key;
** modal dialogs return their ending command and their data; modeless
** dialogs live beside the menus; view validation, suspend and resume, and
** a terminal that changes size.
*/
#include "fixture.h"

#include <cstdlib>
#include <cstring>

namespace {

class TvEvents : public TvTest {};

/* A view that notes the events it sees and takes the ones it is told to. */
class TRecorder : public TView {
public:
    TRecorder(const TRect &r, std::vector<std::string> &log, std::string name,
              ushort takes = 0)
        : TView(r), log(log), name(std::move(name)), takes(takes)
    {
        options |= ofSelectable;
    }
    void handleEvent(TEvent &event) override
    {
        TView::handleEvent(event);
        if (event.what & (evCommand | evBroadcast)) {
            log.push_back(name + ":" + std::to_string(event.message.command));
            if (event.message.command == takes)
                clearEvent(event);
        }
    }
    std::vector<std::string> &log;
    std::string name;
    ushort takes;
};

TEST_F(TvEvents, CommandsFollowTheFocusAndBroadcastsReachEveryView)
{
    TTestApp app;
    std::vector<std::string> log;
    TDialog *a = new TDialog(TRect(1, 1, 30, 10), "A");
    TRecorder *a1 = new TRecorder(TRect(2, 2, 10, 3), log, "a1");
    TRecorder *a2 = new TRecorder(TRect(2, 4, 10, 5), log, "a2", 200);
    a->insert(a1);
    a->insert(a2);
    TDialog *b = new TDialog(TRect(40, 1, 70, 10), "B");
    b->insert(new TRecorder(TRect(2, 2, 10, 3), log, "b1", 201));
    app.deskTop->insert(a);
    app.deskTop->insert(b);          /* the last window inserted is current */

    TEvent e = TEvent::command(200);
    term->post(e);
    app.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"b1:200"}));
    EXPECT_EQ(app.commands, std::vector<ushort>{200});   /* nobody took it */

    log.clear();
    a->select();
    a2->select();
    term->post(TEvent::command(200));
    app.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"a2:200"}));
    EXPECT_EQ(app.commands.size(), 1u);                  /* a2 took it */

    /* A broadcast goes to every view until one clears it. */
    log.clear();
    EXPECT_EQ(message(app.deskTop, evBroadcast, 150, nullptr), nullptr);
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"a1:150", "a2:150", "b1:150"}));
    log.clear();
    EXPECT_EQ(message(app.deskTop, evBroadcast, 201, nullptr), b->children()[1]);
}

TEST_F(TvEvents, TabAndShiftTabMoveBetweenSelectableViews)
{
    TTestApp app;
    std::vector<std::string> log;
    TDialog *d = new TDialog(TRect(1, 1, 40, 12), "Tabs");
    TInputLine *in = new TInputLine(TRect(2, 2, 20, 3), 20);
    d->insert(in);
    d->insert(new TStaticText(TRect(2, 3, 20, 4), "not selectable"));
    TButton *ok = new TButton(TRect(2, 5, 12, 7), "O~K~", cmOK, bfDefault);
    TButton *no = new TButton(TRect(14, 5, 24, 7), "~N~o", cmNo, bfNormal);
    d->insert(ok);
    d->insert(no);
    app.deskTop->insert(d);
    EXPECT_EQ(d->current, in);
    struct Step { ushort key; TView *focus; } steps[] = {
        {kbTab, ok}, {kbTab, no}, {kbTab, in}, {kbShiftTab, no}, {kbShiftTab, ok},
    };
    for (const Step &s : steps) {
        term->key(s.key);
        app.runPending();
        EXPECT_EQ(d->current, s.focus);
        EXPECT_TRUE(s.focus->isFocused());
    }
}

TEST_F(TvEvents, ButtonsPressByClickKeysAndHotKeys)
{
    struct Case {
        const char *name;
        std::vector<ushort> keys;
        bool click;
        ushort expected;
    } cases[] = {
        {"click", {}, true, 120},
        {"Alt hot key", {kbAltR}, false, 120},
        {"plain hot key, focus on a button", {kbShiftTab, 'r'}, false, 120},
        {"Space on the focused one", {kbTab, kbTab, ' '}, false, 121},
        {"Enter on the focused one", {kbTab, kbTab, kbEnter}, false, 121},
        {"Enter presses the default", {kbEnter}, false, 121},
        {"typed into the input line", {kbTab, kbTab, kbTab, 'x'}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTestApp app;
        TDialog *d = new TDialog(TRect(1, 1, 50, 12), "Buttons");
        TButton *run = new TButton(TRect(2, 2, 14, 4), "~R~un", 120, bfNormal);
        d->insert(run);
        d->insert(new TButton(TRect(16, 2, 28, 4), "~S~top", 121, bfDefault));
        d->insert(new TInputLine(TRect(2, 6, 20, 7), 20));
        app.deskTop->insert(d);
        d->setCurrent(d->children().back(), normalSelect);   /* the input line */
        if (c.click) {
            TPoint p = run->makeGlobal({3, 0});
            term->click(p.x, p.y);
        }
        for (ushort k : c.keys)
            term->key(k);
        app.runPending();
        std::vector<ushort> want;
        if (c.expected)
            want.push_back(c.expected);
        EXPECT_EQ(app.commands, want);
    }
}

/* The record a dialog of one input line and a list box fills: the data of
** the views one after the other, without gaps. */
#pragma pack(push, 1)
struct TRecord {
    char name[21];
    TListBoxRec list;
};
#pragma pack(pop)

TEST_F(TvEvents, ModalDialogReturnsItsCommandAndData)
{
    struct Case {
        const char *name;
        std::vector<ushort> keys;
        ushort result;
        const char *text;
    } cases[] = {
        {"OK by Enter", {kbEnd, 'X', kbEnter}, cmOK, "firstX"},
        {"typing replaces the selected text", {'n', 'e', 'w', kbEnter}, cmOK, "new"},
        {"Backspace", {kbEnd, kbBack, kbBack, kbEnter}, cmOK, "fir"},
        {"Esc cancels", {'z', kbEsc}, cmCancel, "z"},
        {"close icon cancels", {}, cmCancel, "first"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTestApp app;
        TDialog *d = new TDialog(TRect(0, 0, 40, 12), "Data");
        d->options |= ofCentered;
        TInputLine *in = new TInputLine(TRect(2, 2, 24, 3), 20);
        d->insert(in);
        TScrollBar *sb = new TScrollBar(TRect(22, 4, 23, 8));
        d->insert(sb);
        d->insert(new TListBox(TRect(2, 4, 22, 8), 1, sb));
        d->insert(new TButton(TRect(26, 2, 36, 4), "O~K~", cmOK, bfDefault));
        EXPECT_EQ(d->dataSize(), sizeof(TRecord));

        TStringCollection *items = new TStringCollection(10, 5);
        for (const char *s : {"one", "two", "three"})
            items->insert(newStr(s));
        TRecord rec{};
        strcpy(rec.name, "first");
        rec.list = {items, 2};
        d->setData(&rec);
        if (!strcmp(c.name, "close icon cancels")) {
            term->then([&] {
                TPoint icon = term->find("[■]");
                ASSERT_GE(icon.x, 0);
                term->click(icon.x + 1, icon.y);
            });
        }
        for (ushort k : c.keys)
            term->key(k);
        ushort r = app.deskTop->execView(d);
        EXPECT_EQ(r, c.result);
        TRecord out{};
        d->getData(&out);
        EXPECT_STREQ(out.name, c.text);
        /* Copied out: fields of a packed record are not aligned. */
        TStringCollection *outItems = out.list.items;
        int outSelection = out.list.selection;
        EXPECT_EQ(outItems, items);
        EXPECT_EQ(outSelection, 2);           /* "two", sorted after "three" */
        EXPECT_STREQ(items->at(outSelection), "two");
        TObject::destroy(d);
        delete items;
    }
}

/* A modeless dialog that handles the application's own commands while
** it has the focus, the way a selection dialog does. */
class TSideDialog : public TDialog {
public:
    TSideDialog(std::vector<ushort> &seen) : TDialog(TRect(40, 2, 70, 10), "Side"), seen(seen)
    {
        insert(new TButton(TRect(2, 2, 14, 4), "~G~o", 121, bfNormal));
    }
    void handleEvent(TEvent &event) override
    {
        if (event.what == evKeyDown && event.keyDown.keyCode == kbEsc) {
            clearEvent(event);
            close();
            return;
        }
        TDialog::handleEvent(event);
        if (event.what == evCommand && event.message.command >= 100) {
            seen.push_back(event.message.command);
            clearEvent(event);
        }
    }
    std::vector<ushort> &seen;
};

TEST_F(TvEvents, ModelessDialogWorksBesideTheMenus)
{
    TTestApp app;
    std::vector<ushort> seen;
    TSideDialog *d = new TSideDialog(seen);
    app.deskTop->insert(d);
    app.runPending();
    EXPECT_TRUE(rowHas(3, "Side"));        /* the desktop starts on row 1 */

    term->keys({kbAltI, kbEnter});          /* a menu command while it is open */
    term->key('g');                         /* its own button */
    app.runPending();
    EXPECT_EQ(seen, (std::vector<ushort>{cmSchema, 121}));
    EXPECT_TRUE(app.commands.empty());
    EXPECT_TRUE(app.deskTop->owns(d));

    term->key(kbEsc);
    app.runPending();
    EXPECT_EQ(app.deskTop->children().size(), 1u);      /* the background */
    EXPECT_FALSE(rowHas(3, "Side"));
    term->keys({kbAltI, kbEnter});
    app.runPending();
    EXPECT_EQ(app.commands, std::vector<ushort>{cmSchema});
}

/* A dialog that closes itself on the broadcast of its own button. Its
** memory is kept, filled with a pattern, once it is destroyed, so a test
** sees whether anything still wrote into it afterwards. */
enum : ushort { cmSelfClose = 140 };
class TSelfClosingDialog : public TDialog {
public:
    TSelfClosingDialog() : TDialog(TRect(10, 2, 50, 12), "Self")
    {
        insert(new TButton(TRect(2, 2, 14, 4), "~O~ther", 141, bfNormal));
        insert(new TButton(TRect(2, 5, 14, 7), "~Q~uit", cmSelfClose, bfBroadcast));
    }
    void handleEvent(TEvent &event) override
    {
        TDialog::handleEvent(event);
        if (event.what == evBroadcast && event.message.command == cmSelfClose)
            close();
    }
    static void *operator new(std::size_t n) { return std::malloc(n); }
    static void operator delete(void *p, std::size_t n)
    {
        memset(p, 0xA5, n);
        kept = static_cast<unsigned char *>(p);
        keptSize = n;
    }
    static bool keptUntouched()
    {
        for (std::size_t i = 0; i < keptSize; i++)
            if (kept[i] != 0xA5)
                return false;
        return true;
    }
    static unsigned char *kept;
    static std::size_t keptSize;
};
unsigned char *TSelfClosingDialog::kept = nullptr;
std::size_t TSelfClosingDialog::keptSize = 0;

TEST_F(TvEvents, DialogClosedByItsOwnButtonIsLeftAlone)
{
    struct Case {
        const char *how;
        std::vector<ushort> keys;
        bool click;
    } cases[] = {
        {"hot key from another button", {kbAltQ}, false},
        {"Tab and space on the button", {kbTab, ' '}, false},
        {"click", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        TTestApp app;
        app.deskTop->insert(new TSelfClosingDialog);
        app.runPending();
        ASSERT_TRUE(rowHas(3, "Self"));
        for (ushort k : c.keys)
            term->key(k);
        if (c.click)
            term->click(15, 8);        /* the Quit button's face */
        app.runPending();
        EXPECT_EQ(app.deskTop->children().size(), 1u);
        EXPECT_FALSE(rowHas(3, "Self"));
        ASSERT_NE(TSelfClosingDialog::kept, nullptr);
        EXPECT_TRUE(TSelfClosingDialog::keptUntouched());
        std::free(TSelfClosingDialog::kept);
        TSelfClosingDialog::kept = nullptr;
        term->keys({kbAltI, kbEnter});  /* the program goes on */
        app.runPending();
        EXPECT_EQ(app.commands, std::vector<ushort>{cmSchema});
    }
}

TEST_F(TvEvents, CommandSetChangesReachButtonsAndMenus)
{
    TTestApp app;
    TDialog *d = new TDialog(TRect(1, 1, 40, 10), "Cmds");
    TButton *b = new TButton(TRect(2, 2, 14, 4), "~G~o", 130, bfNormal);
    d->insert(b);
    app.deskTop->insert(d);
    TView::disableCommand(130);
    term->key(kbAltG);
    app.runPending();
    EXPECT_TRUE(b->getState(sfDisabled));
    EXPECT_TRUE(app.commands.empty());
    TView::enableCommand(130);
    term->key(kbAltG);
    app.runPending();
    EXPECT_FALSE(b->getState(sfDisabled));
    EXPECT_EQ(app.commands, std::vector<ushort>{130});
}

TEST_F(TvEvents, ValidViewRefusesWhenMemoryIsLow)
{
    TTestApp app;
    TView *ok = app.validView(new TDialog(TRect(0, 0, 20, 8), "ok"));
    EXPECT_NE(ok, nullptr);
    EXPECT_EQ(app.outOfMemoryCalls, 0);
    TObject::destroy(ok);
    app.low = true;
    EXPECT_EQ(app.validView(new TDialog(TRect(0, 0, 20, 8), "low")), nullptr);
    EXPECT_EQ(app.outOfMemoryCalls, 1);
    EXPECT_EQ(app.validView(nullptr), nullptr);
    EXPECT_EQ(app.outOfMemoryCalls, 1);
}

TEST_F(TvEvents, SuspendGivesTheTerminalBackAndResumeRedraws)
{
    TTestApp app;
    app.runPending();
    EXPECT_TRUE(term->started());
    int starts = term->startCount();
    app.suspend();
    EXPECT_FALSE(term->started());
    app.resume();
    EXPECT_TRUE(term->started());
    EXPECT_EQ(term->startCount(), starts + 1);
    EXPECT_TRUE(rowHas(0, "Database"));
    EXPECT_TRUE(rowHas(24, "Alt-X Exit"));
}

TEST_F(TvEvents, ResizeLaysTheProgramOutAgain)
{
    TTestApp app;
    app.deskTop->insert(new TDialog(TRect(10, 3, 40, 12), "Stays"));
    term->resize(132, 43);
    app.runPending();
    EXPECT_EQ(term->width(), 132);
    EXPECT_EQ(app.size, TPoint(132, 43));
    EXPECT_TRUE(rowHas(42, "Alt-X Exit"));
    EXPECT_TRUE(rowHas(0, "Database"));
    EXPECT_EQ(term->charAt(131, 41), U'░');           /* desktop reaches the edge */
    EXPECT_EQ(term->find("Stays").y, 4);

    term->resize(60, 20);
    term->keys({kbAltE});
    term->then([&] { EXPECT_TRUE(rowHas(2, "Schema")); });
    term->key(kbEsc);
    app.runPending();
    EXPECT_TRUE(rowHas(19, "Alt-X Exit"));
    EXPECT_EQ(term->charAt(59, 18), U'░');
}

/* A window left near the bottom right corner moves back in when the
** terminal shrinks, whole while it fits and with its top left corner
** showing once it does not; growing again takes it back towards its own
** place, as far as the desktop allows, and to that place at the old size. */
TEST_F(TvEvents, ShrinkingKeepsWindowsOnTheDesktop)
{
    TTestApp app;
    app.deskTop->insert(new TDialog(TRect(45, 14, 75, 21), "Corner"));
    app.runPending();
    EXPECT_EQ(term->find("╔").y, 15);
    EXPECT_EQ(term->charAt(45, 15), U'╔');

    term->resize(40, 12);                  /* the desktop is rows 1 to 10 */
    app.runPending();
    EXPECT_EQ(term->charAt(10, 4), U'╔');
    EXPECT_EQ(term->charAt(39, 10), U'╝');
    EXPECT_TRUE(rowHas(4, " Corner "));

    term->resize(20, 6);
    app.runPending();
    EXPECT_EQ(term->charAt(0, 1), U'╔');
    EXPECT_TRUE(rowHas(1, "Cor"));

    term->resize(60, 20);                  /* the desktop is rows 1 to 18 */
    app.runPending();
    EXPECT_EQ(term->charAt(30, 12), U'╔');
    EXPECT_EQ(term->charAt(59, 18), U'╝');

    term->resize(80, 25);
    app.runPending();
    EXPECT_EQ(term->charAt(45, 15), U'╔');
    EXPECT_EQ(term->charAt(74, 21), U'╝');
    EXPECT_EQ(term->charAt(0, 1), U'░');
}

TEST_F(TvEvents, AsciiTerminalGetsPlainCharacters)
{
    TScreen::useBackend(std::make_unique<TMemoryBackend>(80, 25, false));
    term = TScreen::memory();
    TTestApp app;
    app.deskTop->insert(new TDialog(TRect(10, 3, 40, 12), "Plain"));
    app.runPending();
    std::string all = term->screenText();
    for (unsigned char c : all)
        EXPECT_LT(c, 0x80);
    EXPECT_TRUE(rowHas(4, "+-[#]"));
    EXPECT_EQ(term->charAt(10, 12), U'+');
    EXPECT_EQ(term->charAt(10, 7), U'|');
}

} // namespace
